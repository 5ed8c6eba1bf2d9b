// The index commands' work, on a given pool: scans and chosen paths written
// into an index session, pages read back, single paths removed.
//
// Every writer follows the same road (index_store.h): its own checks, clear
// the session, produce rows in its own order through a BatchWriter, reply an
// IndexResult. File-system work is blocking and runs on the caller's thread.
// Errors are the texts the page sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/files_index/index_store.h"
#include "db/pool.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

struct ScanFolderInput {
  std::string session_id;
  std::string folder_path;
  bool recursive = false;
  std::optional<std::string> extension_filter;
};

struct ScanFoldersToIndexInput {
  std::string session_id;
  std::vector<std::string> folder_paths;
  bool recursive = false;
};

struct IndexPathsInput {
  std::string session_id;
  std::vector<std::string> paths;
};

struct ListPageInput {
  std::string session_id;
  std::int64_t offset = 0;
  std::int64_t limit = 0;
};

struct IndexPage {
  std::int64_t total_count = 0;
  std::vector<IndexEntry> items;
};

// Files of one folder (recursive walk or one level) into files_index.
// Errors: "Not a directory" (before any SQL), the file system's text (one
// level, listing not openable), the access layer's texts.
Result<IndexResult> scan_folder_to_index(db::DbPool& pool, const ScanFolderInput& input);

// The chosen folders (and, recursive, every folder below) into dirs_index.
// Errors: "No folders selected" (before any SQL), the access layer's texts.
Result<IndexResult> scan_folders_to_index(db::DbPool& pool, const ScanFoldersToIndexInput& input);

// Each distinct path at most once, in order: files and folders into
// files_index, or folders only into dirs_index.
Result<IndexResult> index_paths_into_index(db::DbPool& pool, IndexTable table, IndexPathsInput input);

// `paths` with every repeated string removed, first occurrences kept in
// order (exact byte equality).
void dedup_paths_keep_order(std::vector<std::string>& paths);

// The session's row count and the rows of one window in id order.
Result<IndexPage> list_index_page(db::DbPool& pool, IndexTable table, const ListPageInput& input);

// Every path of the session, in id order (the order of its pages).
Result<std::vector<std::string>> list_session_paths(db::DbPool& pool, IndexTable table, const std::string& session_id);

// Removes the session's rows carrying each path, one statement per path;
// returns the rows removed. The first failure ends the call.
Result<std::uint64_t> remove_paths_from_index(db::DbPool& pool, IndexTable table, const std::string& session_id,
                                              const std::vector<std::string>& paths);

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::ScanFolderInput> {
  static constexpr std::string_view name = "ScanFolderInput";
  static inline const auto fields = std::make_tuple(required("sessionId", &ScanFolderInput::session_id),
                                                    required("folderPath", &ScanFolderInput::folder_path),
                                                    required("recursive", &ScanFolderInput::recursive),
                                                    optional("extensionFilter", &ScanFolderInput::extension_filter));
};

template <>
struct tsl::de::Record<tsl::ScanFoldersToIndexInput> {
  static constexpr std::string_view name = "ScanFoldersToIndexInput";
  static inline const auto fields = std::make_tuple(required("sessionId", &ScanFoldersToIndexInput::session_id),
                                                    required("folderPaths", &ScanFoldersToIndexInput::folder_paths),
                                                    required("recursive", &ScanFoldersToIndexInput::recursive));
};

template <>
struct tsl::de::Record<tsl::IndexPathsInput> {
  static constexpr std::string_view name = "IndexPathsInput";
  static inline const auto fields = std::make_tuple(required("sessionId", &IndexPathsInput::session_id),
                                                    required("paths", &IndexPathsInput::paths));
};

// Written {"totalCount":..,"items":[..]}.
template <>
struct tsl::de::Record<tsl::IndexPage> {
  static constexpr std::string_view name = "IndexPage";
  static inline const auto fields =
      std::make_tuple(required("totalCount", &IndexPage::total_count), required("items", &IndexPage::items));
};

template <>
struct tsl::de::Record<tsl::ListPageInput> {
  static constexpr std::string_view name = "ListPageInput";
  static inline const auto fields = std::make_tuple(required("sessionId", &ListPageInput::session_id),
                                                    required("offset", &ListPageInput::offset),
                                                    required("limit", &ListPageInput::limit));
};
