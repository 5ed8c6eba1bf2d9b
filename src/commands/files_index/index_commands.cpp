#include "commands/files_index/index_commands.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "commands/files_index/extension_filter.h"
#include "commands/files_index/session_cache.h"
#include "fs/lossy_names.h"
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
    // An entry that cannot be read is passed over and the scan goes on. Links are left out, and
    // folders yield no row of their own in this scan.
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
    // The buffer is reused for each entry, so it is reset to the folder before the next name is
    // joined.
    path.assign(folder);
    path_text::append_joined(path, d->d_name);
    if (!is_existing_file(path)) continue;
    status = take_scanned_file(writer, path, filter);
    // Leaves the loop rather than the function, so that closedir still runs.
    if (!status) break;
  }
  closedir(dir);
  return status;
}

Status add_folder_tree(BatchWriter& writer, const std::string& folder, bool recursive) {
  // A folder that is gone or excluded counts as success with no rows, so one bad choice does not
  // stop the others.
  if (!is_existing_folder(folder) || is_system_or_trash_path(folder)) return ok_status();
  if (auto s = writer.add(dir_entry_from_path(folder)); !s) return s;
  if (!recursive) return ok_status();
  // The walk starts below the folder because its own row was added above; depth 0 would add it
  // twice.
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

Result<IndexResult> scan_folder_to_index(db::DbPool& pool, const ScanFolderInput& input) {
  auto folder = safe_fs::resolve_lossy_path(input.folder_path);
  if (!folder) return folder.err();
  // Both folder checks come before the writer exists, so a bad path is reported with the session's
  // earlier rows untouched.
  if (!is_existing_folder(*folder)) return Err("Not a directory");
  const ScanFilter filter = ScanFilter::from_text(input.extension_filter);
  BatchWriter writer(pool, IndexTable::kFiles, input.session_id);
  if (auto s = writer.clear(); !s) return s.err();
  Status s = input.recursive ? scan_walk(writer, *folder, filter) : scan_one_level(writer, *folder, filter);
  if (!s) return s.err();
  return finished(writer);
}

Result<IndexResult> scan_folders_to_index(db::DbPool& pool, const ScanFoldersToIndexInput& input) {
  if (input.folder_paths.empty()) return Err("No folders selected");
  BatchWriter writer(pool, IndexTable::kDirs, input.session_id);
  if (auto s = writer.clear(); !s) return s.err();
  for (const auto& text : input.folder_paths) {
    auto folder = safe_fs::resolve_lossy_path(text);
    // Here an unresolvable folder is skipped, while the single-folder scan reports it.
    if (!folder) continue;
    if (auto s = add_folder_tree(writer, *folder, input.recursive); !s) return s.err();
  }
  return finished(writer);
}

// Compacts in place: for a, b, a, c the second a is skipped, c moves to the third place, and the
// leftover tail is erased.
void dedup_paths_keep_order(std::vector<std::string>& paths) {
  std::unordered_set<std::string> seen;
  seen.reserve(paths.size());
  auto kept = paths.begin();
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    if (!seen.insert(*it).second) continue;
    // Until the first duplicate, both iterators are at the same element, and moving a string onto
    // itself could lose its text.
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  paths.erase(kept, paths.end());
}

Result<IndexResult> index_paths_into_index(db::DbPool& pool, IndexTable table, IndexPathsInput input) {
  dedup_paths_keep_order(input.paths);
  BatchWriter writer(pool, table, input.session_id);
  if (auto s = writer.clear(); !s) return s.err();
  for (const auto& text : input.paths) {
    auto on_disk = safe_fs::resolve_lossy_path(text);
    if (!on_disk) continue;
    const std::string& path = *on_disk;
    if (is_system_or_trash_path(path)) continue;
    Status s = ok_status();
    // In the files table a path may be a file or a folder, each with its own kind of row; in the
    // folders table a file adds nothing. A path that is neither leaves the status ok and is
    // skipped.
    if (table == IndexTable::kFiles && is_existing_file(path)) {
      s = writer.add(file_entry_from_path(path));
    } else if (is_existing_folder(path)) {
      s = writer.add(dir_entry_from_path(path));
    }
    if (!s) return s.err();
  }
  return finished(writer);
}

namespace {

struct PageSql {
  const char* count;
  const char* ids;
  const char* page;
  const char* page_from;
  const char* remove;
  const char* remove_named;  // the rows among the given ids whose path is given
  const char* largest_id;
};

constexpr PageSql kFilesSql{
    "SELECT COUNT(*) FROM files_index WHERE session_id = ?",
    "SELECT group_concat(id) FROM (SELECT id FROM files_index WHERE session_id = ? ORDER BY id)",
    "SELECT path, name, extension, dir FROM files_index WHERE session_id = ? ORDER BY id LIMIT ? OFFSET ?",
    "SELECT path, name, extension, dir FROM files_index WHERE session_id = ? AND id >= ? ORDER BY id LIMIT ?",
    "DELETE FROM files_index WHERE session_id = ? AND path IN (SELECT value FROM json_each(?)) RETURNING id",
    "DELETE FROM files_index WHERE id IN (SELECT value FROM json_each(?)) AND session_id = ? AND path IN "
    "(SELECT value FROM json_each(?)) RETURNING id",
    "SELECT max(id) FROM files_index WHERE session_id = ?",
};
constexpr PageSql kDirsSql{
    "SELECT COUNT(*) FROM dirs_index WHERE session_id = ?",
    "SELECT group_concat(id) FROM (SELECT id FROM dirs_index WHERE session_id = ? ORDER BY id)",
    "SELECT path, name, extension, dir FROM dirs_index WHERE session_id = ? ORDER BY id LIMIT ? OFFSET ?",
    "SELECT path, name, extension, dir FROM dirs_index WHERE session_id = ? AND id >= ? ORDER BY id LIMIT ?",
    "DELETE FROM dirs_index WHERE session_id = ? AND path IN (SELECT value FROM json_each(?)) RETURNING id",
    "DELETE FROM dirs_index WHERE id IN (SELECT value FROM json_each(?)) AND session_id = ? AND path IN "
    "(SELECT value FROM json_each(?)) RETURNING id",
    "SELECT max(id) FROM dirs_index WHERE session_id = ?",
};

const PageSql& sql_of(IndexTable table) { return table == IndexTable::kFiles ? kFilesSql : kDirsSql; }

// Returns the remembered count if there is one; otherwise it counts the rows and stores the result
// for later pages.
Result<std::int64_t> session_count(db::DbPool& pool, const PageSql& sql, IndexSessionCache::Seen& seen) {
  if (seen.count) return *seen.count;
  auto count = pool.fetch_optional(sql.count, {seen.session_id});
  if (!count) return count.err();
  if (!*count) return Err(db::kRowNotFoundText);
  auto total = (*count)->get_integer(0);
  if (!total) return total.err();
  IndexSessionCache::shared().keep_count(seen, *total);
  return *total;
}

// The positions of the session's rows: kept by its writer, or else read
// once after each write of the session. The ids come as one text (a row per
// id would cost more than the reading itself).
Result<std::shared_ptr<const RowPositions>> session_positions(db::DbPool& pool, const PageSql& sql,
                                                              IndexSessionCache::Seen& seen) {
  if (seen.positions) return seen.positions;
  auto row = pool.fetch_optional(sql.ids, {seen.session_id});
  if (!row) return row.err();
  std::vector<std::int64_t> ids;
  const std::string text = *row ? (*row)->text(0) : std::string();
  for (const char *p = text.data(), *end = p + text.size(); p < end; ++p) {
    std::int64_t id = 0;
    auto [next, ec] = std::from_chars(p, end, id);
    if (ec != std::errc()) return Err("error occurred while decoding column 0: mismatched types");
    ids.push_back(id);
    p = next;
  }
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  auto positions = std::make_shared<const RowPositions>(RowPositions::of_ids(ids));
  IndexSessionCache::shared().keep_positions(seen, positions);
  return std::shared_ptr<const RowPositions>(std::move(positions));
}

}  // namespace

// The count and the page are read as two statements (no transaction spans
// them), like the plain COUNT and LIMIT/OFFSET pair they stand for: the reply
// is the same, but the count is remembered and a page far into the session
// starts from the remembered id of its first row.
// A page this close to the start is read with a plain OFFSET.
constexpr std::int64_t kPlainOffsetBelow = 64;

Result<IndexPage> list_index_page(db::DbPool& pool, IndexTable table, const ListPageInput& input) {
  const PageSql& sql = sql_of(table);
  auto seen = IndexSessionCache::shared().look(pool, table, input.session_id);
  auto total = session_count(pool, sql, seen);
  if (!total) return total.err();
  Result<std::vector<db::Row>> rows = std::vector<db::Row>{};
  if (input.offset < kPlainOffsetBelow) {
    rows = pool.fetch_all(sql.page, {input.session_id, input.limit, input.offset});
  } else {
    auto positions = session_positions(pool, sql, seen);
    if (!positions) return positions.err();
    // Past the last row there is nothing to read.
    if (auto first = (*positions)->id_at(static_cast<std::uint64_t>(input.offset)))
      rows = pool.fetch_all(sql.page_from, {input.session_id, *first, input.limit});
  }
  if (!rows) return rows.err();
  IndexPage page;
  page.total_count = *total;
  page.items.reserve(rows->size());
  for (const auto& row : *rows) {
    auto t = row.get_texts(4);  // path, name, extension, dir
    if (!t) return t.err();
    page.items.push_back({std::move((*t)[0]), std::move((*t)[1]), std::move((*t)[2]), std::move((*t)[3])});
  }
  return page;
}

namespace {

// True when every path reads back from its JSON text as the same bytes
// (valid UTF-8 without a NUL), so that the hash of the text given is the
// hash of the text SQLite compares.
bool read_back_alike(const std::vector<std::string>& paths) {
  return std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
    return path.find('\0') == std::string::npos && path_text::is_valid_utf8(path);
  });
}

// The rows with these paths, found through the path table's ids, in one
// transaction with a check that no row came after the table's largest id;
// when one did (a write the table does not hold yet), the one-pass statement
// removes what is left of the paths' rows.
Result<std::vector<db::Row>> remove_named(db::DbPool& pool, const PageSql& sql, const std::string& session_id,
                                          const std::string& list, const IndexSessionCache::Named& named) {
  Json ids = Json::array();
  for (std::int64_t id : named.ids) ids.push_back(id);
  auto tx = pool.begin();
  if (!tx) return tx.err();
  auto removed = (*tx)->fetch_all(sql.remove_named, {to_compact_json(ids), session_id, list});
  if (!removed) return removed.err();
  auto largest = (*tx)->fetch_optional(sql.largest_id, {session_id});
  if (!largest) return largest.err();
  // No row left (max is null): nothing came after.
  const bool none = !*largest || (**largest).is_null(0);
  auto id = none ? Result<std::int64_t>(std::int64_t{0}) : (**largest).get_integer(0);
  if (!id || *id > named.largest_id) {
    auto rest = (*tx)->fetch_all(sql.remove, {session_id, list});
    if (!rest) return rest.err();
    removed->insert(removed->end(), std::make_move_iterator(rest->begin()), std::make_move_iterator(rest->end()));
  }
  if (auto s = (*tx)->commit(); !s) return s.err();
  return removed;
}

}  // namespace

// The session's path table (session_cache.h) names the rows the paths may
// have, so a removal costs what it removes; without one, one statement for
// all the paths (their set matched through SQLite's json_each) makes one
// pass over the session. Either way the removal is atomic: it removes every
// named row or, when it fails, none.
Result<std::uint64_t> remove_paths_from_index(db::DbPool& pool, IndexTable table, const std::string& session_id,
                                              const std::vector<std::string>& paths) {
  if (paths.empty()) return std::uint64_t{0};
  Json list = Json::array();
  for (const auto& path : paths) list.push_back(path);
  const std::string list_text = to_compact_json(list);
  auto& cache = IndexSessionCache::shared();
  std::optional<IndexSessionCache::Named> named;
  if (read_back_alike(paths)) {
    std::vector<std::uint64_t> hashes;
    hashes.reserve(paths.size());
    for (const auto& path : paths) hashes.push_back(path_hash(path));
    named = cache.rows_named(pool, table, session_id, hashes);
  }
  const PageSql& sql = sql_of(table);
  // The removed rows' ids keep the session's positions (session_cache.h).
  auto removed = named ? remove_named(pool, sql, session_id, list_text, *named)
                       : pool.fetch_all(sql.remove, {session_id, list_text});
  if (!removed) {
    cache.forget(pool, table, session_id);
    return removed.err();
  }
  std::vector<std::int64_t> ids;
  ids.reserve(removed->size());
  for (const auto& row : *removed) {
    auto id = row.get_integer(0);
    if (!id) {
      cache.forget(pool, table, session_id);
      return static_cast<std::uint64_t>(removed->size());
    }
    ids.push_back(*id);
  }
  cache.remove_rows(pool, table, session_id, std::move(ids));
  return static_cast<std::uint64_t>(removed->size());
}

Result<std::vector<std::string>> list_session_paths(db::DbPool& pool, IndexTable table, const std::string& session_id) {
  const char* sql = table == IndexTable::kFiles ? "SELECT path FROM files_index WHERE session_id = ? ORDER BY id"
                                                : "SELECT path FROM dirs_index WHERE session_id = ? ORDER BY id";
  auto rows = pool.fetch_all(sql, {session_id});
  if (!rows) return rows.err();
  std::vector<std::string> paths;
  paths.reserve(rows->size());
  for (const auto& row : *rows) paths.push_back(row.text(0));
  return paths;
}

}  // namespace tsl
