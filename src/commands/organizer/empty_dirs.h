// Empty folders: finding the folders that hold no file at any depth, and
// removing folders one rmdir at a time.
//
//   list_empty_dirs({"/music"})            // {"/music/a/b", "/music/a"}
//   remove_empty_dirs({"/music/a", "/music/a/b"})
//   // rmdir("/music/a/b"), then rmdir("/music/a"): {removed 2, failed {}}
//
// Empty: a folder is empty when nothing but empty folders lies below it.
// Anything else below it (a file, a link, a device, a system or trash folder,
// a folder that cannot be read, an entry whose type cannot be learned) makes
// it and every folder above it not empty. Links are never followed.
//
// Listing: every empty folder strictly below the sources (a source itself is
// never listed, also when it lies inside another source), each once, deepest
// first (most path components first, then by path text). Sources that are not
// absolute folders, and system or trash paths, are passed over.
//
// Paths are the page's texts, resolved to their entries on disk first
// (fs/lossy_names.h), so that a folder listed as "empty\uFFFD" for the disk's
// "empty\xFD" is removed by that text; rows show the page's texts. A source
// or path that resolves to no single entry is passed over when listing, and
// fails its row ("Name not found: ..." or "Ambiguous name: ...") when removing.
//
// Removal, never a recursive delete:
//  1. The paths are taken once each, longest first (by bytes on disk, then
//     text), so that a folder comes after the folders inside it.
//  2. Each is removed with rmdir(2) alone, which removes a folder only when it
//     is empty at that moment; a folder that holds anything stays, with the
//     file system's text ("Directory not empty (os error 39)").
//  3. A path that is not absolute, holds a NUL, is a system or trash path, or
//     is not a folder (a link to one included) is not touched; its row says
//     why.
//
// Record rules of RemoveEmptyDirsResult (snake_case): removed, the folders
// removed; failed, {path, error} rows; both in removal order, lossy text.
// Thread-safe; touches only the paths given.
#pragma once

#include <string>
#include <vector>

#include "commands/organizer/organize_plan.h"
#include "lib/record.h"

namespace tsl {

std::vector<std::string> list_empty_dirs(const std::vector<std::string>& source_paths);

struct RemoveEmptyDirsResult {
  std::vector<std::string> removed;
  std::vector<PathError> failed;
};

RemoveEmptyDirsResult remove_empty_dirs(const std::vector<std::string>& paths);

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::RemoveEmptyDirsResult> {
  static constexpr std::string_view name = "RemoveEmptyDirsResult";
  static inline const auto fields = std::make_tuple(required("removed", &RemoveEmptyDirsResult::removed),
                                                    required("failed", &RemoveEmptyDirsResult::failed));
};
