// IndexEntry: the four-text description of one listed or indexed path, its
// two builders and the system-or-trash path test.
//
//   IndexEntry e = file_entry_from_path("/photos/IMG_0001.JPG");
//   // {path "/photos/IMG_0001.JPG", name "IMG_0001", extension "JPG", dir "/photos"}
//   IndexEntry d = dir_entry_from_path("/photos/Vol.3");
//   // {path "/photos/Vol.3", name "Vol.3", extension "3", dir "/photos"}
//   is_system_or_trash_path("/media/usb/.Trash-1000/a.jpg")   // true
//
// The builders and the test read the path's text only (lib/path_text.h): they
// touch no file system, cannot fail, and whether a path is a file or a folder
// is the caller's decision. `path` and `dir` are lossy text; `name` and
// `extension` are exact text (empty when not valid UTF-8). All functions are
// pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/path_text.h"
#include "lib/record.h"

namespace tsl {

struct IndexEntry {
  std::string path;       // the path as passed (lossy), separators unchanged
  std::string name;       // file: the stem; folder: the whole final name
  std::string extension;  // without the dot, case unchanged; empty when none
  std::string dir;        // the parent (lossy); empty when none

  bool operator==(const IndexEntry&) const = default;
};

// The row of a file: `name` is the stem of the final name.
IndexEntry file_entry_from_path(std::string_view path, path_text::Style style = path_text::kHostStyle);

// The row of a folder: `name` is the whole final name.
IndexEntry dir_entry_from_path(std::string_view path, path_text::Style style = path_text::kHostStyle);

// True iff a component of `path` (prefix and root included, each as one
// text), lower-cased with the full Unicode mapping, is "$recycle.bin",
// "recycle.bin" or "system volume information", or, exactly as written, is
// ".Trash" or begins with ".Trash-". The empty path is not.
bool is_system_or_trash_path(std::string_view path, path_text::Style style = path_text::kHostStyle);

}  // namespace tsl

// Written {"path":..,"name":..,"extension":..,"dir":..}, keys in this order.
template <>
struct tsl::de::Record<tsl::IndexEntry> {
  static constexpr std::string_view name = "IndexEntry";
  static inline const auto fields =
      std::make_tuple(required("path", &IndexEntry::path), required("name", &IndexEntry::name),
                      required("extension", &IndexEntry::extension), required("dir", &IndexEntry::dir));
};
