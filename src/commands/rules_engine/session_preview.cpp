#include "commands/rules_engine/session_preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <unordered_set>

#include "commands/files_index/index_commands.h"
#include "commands/rules_engine/preview_steps.h"
#include "lib/parallel.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

Result<IndexTable> table_of(std::string_view kind) {
  if (kind == "files") return IndexTable::kFiles;
  if (kind == "folders") return IndexTable::kDirs;
  return Err("unknown session kind `" + std::string(kind) + "` (expected `files` or `folders`)");
}

// Rule 2: whether another entry holds the row's target.
bool target_taken(const PreviewItem& row) {
  std::string_view folder = path_text::parent(row.original_path).value_or(".");
  std::string target = path_text::join(folder, row.preview_name);
  if (target == row.original_path) return false;
  return ::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

Result<JsonText> preview_index_session(db::DbPool& pool, const SessionPreviewInput& input) {
  auto table = table_of(input.session_kind);
  if (!table) return table.err();
  auto paths = list_session_paths(pool, *table, input.session_id);
  if (!paths) return paths.err();
  const std::unordered_set<std::string_view> excluded(input.excluded_paths.begin(), input.excluded_paths.end());
  PreviewInput request{{}, input.rule_chain, 0, input.collision_strategy};
  request.paths.reserve(paths->size());
  for (std::string& path : *paths)
    if (!excluded.contains(path)) request.paths.push_back(std::move(path));
  std::vector<std::string>().swap(*paths);
  auto rows = preview_rename_batch(std::move(request));
  if (!rows) return rows.err();
  std::vector<char> taken(rows->size(), 0);
  for_slices(rows->size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) taken[k] = target_taken((*rows)[k]) ? 1 : 0;
  });
  JsonText out{"{\"rows\":"};
  out.text.append(preview_reply_text(*rows));
  out.text.append(",\"taken\":[");
  bool first = true;
  for (std::size_t k = 0; k < taken.size(); ++k) {
    if (!taken[k]) continue;
    if (!first) out.text.push_back(',');
    out.text.append(std::to_string(k));
    first = false;
  }
  out.text.append("]}");
  return out;
}

}  // namespace tsl
