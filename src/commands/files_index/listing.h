// The listing commands' work: chosen paths, or one folder's files, turned
// into IndexEntry rows at once, without an index session.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/files_index/index_entry.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

struct ListFilesFromFolderInput {
  std::string folder_path;
  bool recursive = false;
  std::optional<std::string> extension_filter;
};

// One row per path that is an existing file (file row) or folder (folder
// row) and not a system or trash path, in input order; the rest is dropped.
std::vector<IndexEntry> list_files_from_paths(const std::vector<std::string>& paths);

// The files of one folder, recursively (walk errors passed over) or one
// level deep (a listing error is the reply), optionally of one extension.
// Errors: "Not a directory"; in one-level mode the file system's error text.
Result<std::vector<IndexEntry>> list_files_from_folder(const ListFilesFromFolderInput& input);

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::ListFilesFromFolderInput> {
  static constexpr std::string_view name = "ListFilesFromFolderInput";
  static inline const auto fields =
      std::make_tuple(required("folderPath", &ListFilesFromFolderInput::folder_path),
                      required("recursive", &ListFilesFromFolderInput::recursive),
                      optional("extensionFilter", &ListFilesFromFolderInput::extension_filter));
};
