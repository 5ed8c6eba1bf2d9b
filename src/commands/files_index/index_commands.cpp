#include "commands/files_index/index_commands.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "commands/files_index/extension_filter.h"
#include "lib/dir_walker.h"
#include "lib/fs_probe.h"
#include "lib/os_error.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

using ScanFilter = ScanExtensionFilter;

// Step 6 of the folder scan: path test, filter, row.
Status take_scanned_file(BatchWriter& writer, std::string_view path, const ScanFilter& filter) {
  if (is_system_or_trash_path(path) || !filter.passes(path)) return ok_status();
  return writer.add(file_entry_from_path(path));
}

Status scan_walk(BatchWriter& writer, const std::string& folder, const ScanFilter& filter) {
  DirWalker walker(folder);
  WalkItem item;
  while (walker.next(item)) {
    if (item.is_error || item.type == EntryType::kDirectory || item.type == EntryType::kSymlink) continue;
    if (auto s = take_scanned_file(writer, item.path, filter); !s) return s;
  }
  return ok_status();
}

Status scan_one_level(BatchWriter& writer, const std::string& folder, const ScanFilter& filter) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return Err(os_error_text(errno));
  std::string path;
  Status status = ok_status();
  // An entry that cannot be read ends the listing without a word.
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    path.assign(folder);
    path_text::append_joined(path, d->d_name);
    if (!is_existing_file(path)) continue;
    status = take_scanned_file(writer, path, filter);
    if (!status) break;
  }
  closedir(dir);
  return status;
}

Status add_folder_tree(BatchWriter& writer, const std::string& folder, bool recursive) {
  if (!is_existing_folder(folder) || is_system_or_trash_path(folder)) return ok_status();
  if (auto s = writer.add(dir_entry_from_path(folder)); !s) return s;
  if (!recursive) return ok_status();
  DirWalker walker(folder, {.min_depth = 1});
  WalkItem item;
  while (walker.next(item)) {
    if (item.is_error || item.type != EntryType::kDirectory || is_system_or_trash_path(item.path)) continue;
    if (auto s = writer.add(dir_entry_from_path(item.path)); !s) return s;
  }
  return ok_status();
}

Result<IndexResult> finished(BatchWriter& writer) {
  if (auto s = writer.finish(); !s) return s.err();
  return writer.result();
}

}  // namespace

Json to_json(const IndexPage& page) {
  Json j = Json::object();
  j["totalCount"] = page.total_count;
  j["items"] = to_json(page.items);
  return j;
}

Result<IndexResult> scan_folder_to_index(db::DbPool& pool, const ScanFolderInput& input) {
  if (!is_existing_folder(input.folder_path)) return Err("Not a directory");
  const ScanFilter filter = ScanFilter::from_text(input.extension_filter);
  BatchWriter writer(pool, IndexTable::kFiles, input.session_id);
  if (auto s = writer.clear(); !s) return s.err();
  Status s = input.recursive ? scan_walk(writer, input.folder_path, filter)
                             : scan_one_level(writer, input.folder_path, filter);
  if (!s) return s.err();
  return finished(writer);
}

Result<IndexResult> scan_folders_to_index(db::DbPool& pool, const ScanFoldersToIndexInput& input) {
  if (input.folder_paths.empty()) return Err("No folders selected");
  BatchWriter writer(pool, IndexTable::kDirs, input.session_id);
  if (auto s = writer.clear(); !s) return s.err();
  for (const auto& folder : input.folder_paths)
    if (auto s = add_folder_tree(writer, folder, input.recursive); !s) return s.err();
  return finished(writer);
}

void dedup_paths_keep_order(std::vector<std::string>& paths) {
  std::unordered_set<std::string> seen;
  seen.reserve(paths.size());
  auto kept = paths.begin();
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    if (!seen.insert(*it).second) continue;
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  paths.erase(kept, paths.end());
}

Result<IndexResult> index_paths_into_index(db::DbPool& pool, IndexTable table, IndexPathsInput input) {
  dedup_paths_keep_order(input.paths);
  BatchWriter writer(pool, table, input.session_id);
  if (auto s = writer.clear(); !s) return s.err();
  for (const auto& path : input.paths) {
    if (is_system_or_trash_path(path)) continue;
    Status s = ok_status();
    if (table == IndexTable::kFiles && is_existing_file(path)) {
      s = writer.add(file_entry_from_path(path));
    } else if (is_existing_folder(path)) {
      s = writer.add(dir_entry_from_path(path));
    }
    if (!s) return s.err();
  }
  return finished(writer);
}

Result<IndexPage> list_index_page(db::DbPool& pool, IndexTable table, const ListPageInput& input) {
  const bool files = table == IndexTable::kFiles;
  auto count = pool.fetch_optional(files ? "SELECT COUNT(*) FROM files_index WHERE session_id = ?"
                                         : "SELECT COUNT(*) FROM dirs_index WHERE session_id = ?",
                                   {input.session_id});
  if (!count) return count.err();
  if (!*count) return Err(db::kRowNotFoundText);
  auto total = (*count)->get_integer(0);
  if (!total) return total.err();
  auto rows = pool.fetch_all(
      files ? "SELECT path, name, extension, dir FROM files_index WHERE session_id = ? ORDER BY id LIMIT ? OFFSET ?"
            : "SELECT path, name, extension, dir FROM dirs_index WHERE session_id = ? ORDER BY id LIMIT ? OFFSET ?",
      {input.session_id, input.limit, input.offset});
  if (!rows) return rows.err();
  IndexPage page;
  page.total_count = *total;
  page.items.reserve(rows->size());
  for (const auto& row : *rows) page.items.push_back({row.text(0), row.text(1), row.text(2), row.text(3)});
  return page;
}

Result<std::uint64_t> remove_paths_from_index(db::DbPool& pool, IndexTable table, const std::string& session_id,
                                              const std::vector<std::string>& paths) {
  const char* sql = table == IndexTable::kFiles ? "DELETE FROM files_index WHERE session_id = ? AND path = ?"
                                                : "DELETE FROM dirs_index WHERE session_id = ? AND path = ?";
  std::uint64_t removed = 0;
  for (const auto& path : paths) {
    auto n = pool.execute(sql, {session_id, path});
    if (!n) return n.err();
    removed += static_cast<std::uint64_t>(*n);
  }
  return removed;
}

}  // namespace tsl
