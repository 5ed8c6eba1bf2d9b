/*
 * Binds the names of the listing and index commands to functions, through thin wrappers that put
 * the pool last and fix the index table at compile time. Files and folders thus share one
 * implementation in index_commands.cpp, while the page sees separate commands for them. The three
 * commands without a pool run synchronously and the others asynchronously.
 */
#include "commands/files_index/commands.h"

#include "commands/files_index/index_commands.h"
#include "commands/files_index/listing.h"
#include "commands/files_index/supported_extensions.h"
#include "db/pool.h"
#include "lib/command.h"

namespace tsl {
namespace {

// The index commands answer "not set up" before they read their arguments.
constexpr Lookup kPoolFirst = Lookup::kSharedFirst;

// The table is a template argument because command<> takes a function's address and has no place
// for an extra value. The input comes by value so that it can be moved on to a callee that edits
// its path list.
template <IndexTable table>
Result<IndexResult> index_paths(IndexPathsInput input, db::DbPool& pool) {
  return index_paths_into_index(pool, table, std::move(input));
}

template <IndexTable table>
Result<IndexPage> list_page(const ListPageInput& input, db::DbPool& pool) {
  return list_index_page(pool, table, input);
}

template <IndexTable table>
Result<std::uint64_t> remove_paths(const std::string& session_id, const std::vector<std::string>& paths,
                                   db::DbPool& pool) {
  return remove_paths_from_index(pool, table, session_id, paths);
}

Result<IndexResult> scan_folder(const ScanFolderInput& input, db::DbPool& pool) {
  return scan_folder_to_index(pool, input);
}

Result<IndexResult> scan_folders(const ScanFoldersToIndexInput& input, db::DbPool& pool) {
  return scan_folders_to_index(pool, input);
}

// The braces name the arguments in the order of the function's parameters, so swapping "sessionId"
// and "paths" would feed each to the wrong one. The pool has no name there, as it is not an
// argument from the page.
const CommandSpec kCommands[] = {
    // Synchronous: no database.
    command<&list_files_from_paths>("list_files_from_paths", RunKind::kSync, {"paths"}),
    command<&list_files_from_folder>("list_files_from_folder", RunKind::kSync, {"input"}),
    command<&supported_extensions>("get_supported_extensions", RunKind::kSync),
    // Asynchronous: the pool first, then the arguments.
    command<&scan_folder, kPoolFirst>("scan_folder_to_index", RunKind::kAsync, {"input"}),
    command<&scan_folders, kPoolFirst>("scan_folders_to_index", RunKind::kAsync, {"input"}),
    command<&index_paths<IndexTable::kFiles>, kPoolFirst>("index_paths_into_files_index", RunKind::kAsync, {"input"}),
    command<&index_paths<IndexTable::kDirs>, kPoolFirst>("index_paths_into_dirs_index", RunKind::kAsync, {"input"}),
    command<&list_page<IndexTable::kFiles>, kPoolFirst>("list_index_page", RunKind::kAsync, {"input"}),
    command<&list_page<IndexTable::kDirs>, kPoolFirst>("list_dir_index_page", RunKind::kAsync, {"input"}),
    command<&remove_paths<IndexTable::kFiles>, kPoolFirst>("remove_paths_from_index", RunKind::kAsync,
                                                           {"sessionId", "paths"}),
    command<&remove_paths<IndexTable::kDirs>, kPoolFirst>("remove_paths_from_dirs_index", RunKind::kAsync,
                                                          {"sessionId", "paths"}),
};

}  // namespace

std::span<const CommandSpec> files_index_commands() { return kCommands; }

}  // namespace tsl
