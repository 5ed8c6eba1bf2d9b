// Names that are not UTF-8: the page sees every path as lossy text (each
// ill-formed byte sequence shown as U+FFFD, path_text::lossy_text), so a path
// it sends back may not be the path on disk. Every command that reads or
// changes a file, or lists a folder, by a path the page sent calls
// resolve_lossy_path on that path at its edge, before anything else touches
// it, and hands only the path on disk to the layers below, which take it as
// it is (a name on disk may itself hold U+FFFD). Its rows and errors keep
// showing the page's text.
//
//   // the folder holds "a\xFF.txt" only
//   resolve_lossy_path("/in/a\uFFFD.txt")   -> "/in/a\xFF.txt"
//   // the folder holds "a\xFF.txt" and "a\uFFFD.txt": both read alike
//   resolve_lossy_path("/in/a\uFFFD.txt")   -> Err("Ambiguous name: ...")
//
// Rules:
//  1. A path without U+FFFD is returned unchanged, with no system call.
//  2. Each component holding U+FFFD is replaced by the one entry of its
//     folder (the components before it, already resolved) whose lossy text
//     equals it; an entry spelt exactly so counts like any other.
//  3. No such entry, or more than one, is an error naming the component, and
//     the path is not used: "Name not found: ..." or "Ambiguous name: ...",
//     the texts every command shows for such a path.
//
// Thread-safe; reads folder listings only.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace tsl::safe_fs {

// True iff `path` holds U+FFFD, the mark of a lossy text.
bool has_replacement_character(std::string_view path);

// The path on disk that the lossy text `path` stands for (rules above).
Result<std::string> resolve_lossy_path(std::string_view path);

// The edge of a command over one path: `act` applied to the path on disk
// that the page's `path` stands for, or the resolution's error as the
// Result `act` returns.
//
//   Result<ExifData> read_exif_command(const std::string& path) {
//     return with_path_on_disk(path, [](const std::string& p) { return media::read_exif(p); });
//   }
template <class Act>
auto with_path_on_disk(std::string_view path, Act&& act) -> decltype(act(std::string())) {
  auto on_disk = resolve_lossy_path(path);
  if (!on_disk) return on_disk.err();
  return act(*on_disk);
}

}  // namespace tsl::safe_fs
