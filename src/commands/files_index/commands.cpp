#include "commands/files_index/commands.h"

#include "commands/files_index/index_commands.h"
#include "commands/files_index/listing.h"
#include "commands/files_index/supported_extensions.h"
#include "db/pool.h"
#include "lib/registry.h"

namespace tsl {
namespace {

// ---- synchronous: no database ----

Reply list_files_from_paths_cmd(Invocation& inv) {
  auto paths = inv.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.err();
  return to_json(list_files_from_paths(*paths));
}

Reply list_files_from_folder_cmd(Invocation& inv) {
  auto input = inv.arg<ListFilesFromFolderInput>("input");
  if (!input) return input.err();
  auto rows = list_files_from_folder(*input);
  if (!rows) return rows.err();
  return to_json(*rows);
}

Reply get_supported_extensions(Invocation&) { return to_json(supported_extensions()); }

// ---- asynchronous: the pool first, then the arguments ----

template <class T>
Reply reply_of(const Result<T>& r) {
  if (!r) return r.err();
  return to_json(*r);
}

Reply scan_folder_to_index_cmd(Invocation& inv) {
  auto pool = inv.state<db::DbPool>();
  if (!pool) return Err(kStateNotManagedText);
  auto input = inv.arg<ScanFolderInput>("input");
  if (!input) return input.err();
  return reply_of(scan_folder_to_index(*pool, *input));
}

Reply scan_folders_to_index_cmd(Invocation& inv) {
  auto pool = inv.state<db::DbPool>();
  if (!pool) return Err(kStateNotManagedText);
  auto input = inv.arg<ScanFoldersToIndexInput>("input");
  if (!input) return input.err();
  return reply_of(scan_folders_to_index(*pool, *input));
}

template <IndexTable table>
Reply index_paths_cmd(Invocation& inv) {
  auto pool = inv.state<db::DbPool>();
  if (!pool) return Err(kStateNotManagedText);
  auto input = inv.arg<IndexPathsInput>("input");
  if (!input) return input.err();
  return reply_of(index_paths_into_index(*pool, table, std::move(*input)));
}

template <IndexTable table>
Reply list_page_cmd(Invocation& inv) {
  auto pool = inv.state<db::DbPool>();
  if (!pool) return Err(kStateNotManagedText);
  auto input = inv.arg<ListPageInput>("input");
  if (!input) return input.err();
  return reply_of(list_index_page(*pool, table, *input));
}

template <IndexTable table>
Reply remove_paths_cmd(Invocation& inv) {
  auto pool = inv.state<db::DbPool>();
  if (!pool) return Err(kStateNotManagedText);
  auto session_id = inv.arg<std::string>("sessionId");
  if (!session_id) return session_id.err();
  auto paths = inv.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.err();
  auto removed = remove_paths_from_index(*pool, table, *session_id, *paths);
  if (!removed) return removed.err();
  return Json(*removed);
}

const CommandSpec kCommands[] = {
    {"list_files_from_paths", RunKind::kSync, &list_files_from_paths_cmd},
    {"list_files_from_folder", RunKind::kSync, &list_files_from_folder_cmd},
    {"get_supported_extensions", RunKind::kSync, &get_supported_extensions},
    {"scan_folder_to_index", RunKind::kAsync, &scan_folder_to_index_cmd},
    {"scan_folders_to_index", RunKind::kAsync, &scan_folders_to_index_cmd},
    {"index_paths_into_files_index", RunKind::kAsync, &index_paths_cmd<IndexTable::kFiles>},
    {"index_paths_into_dirs_index", RunKind::kAsync, &index_paths_cmd<IndexTable::kDirs>},
    {"list_index_page", RunKind::kAsync, &list_page_cmd<IndexTable::kFiles>},
    {"list_dir_index_page", RunKind::kAsync, &list_page_cmd<IndexTable::kDirs>},
    {"remove_paths_from_index", RunKind::kAsync, &remove_paths_cmd<IndexTable::kFiles>},
    {"remove_paths_from_dirs_index", RunKind::kAsync, &remove_paths_cmd<IndexTable::kDirs>},
};

}  // namespace

std::span<const CommandSpec> files_index_commands() { return kCommands; }

}  // namespace tsl
