#include "commands/preview/session_preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <unordered_set>

#include "commands/files_index/index_commands.h"
#include "lib/json_text.h"
#include "lib/parallel.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

Result<IndexTable> table_of(std::string_view kind) {
  if (kind == "files") return IndexTable::kFiles;
  if (kind == "folders") return IndexTable::kDirs;
  return Err("unknown session kind `" + std::string(kind) + "` (expected `files` or `folders`)");
}

// Rule 3: whether another entry holds the row's target.
bool target_taken(const PreviewItem& row) {
  std::string_view folder = path_text::parent(row.original_path).value_or(".");
  std::string target = path_text::join(folder, row.preview_name);
  if (target == row.original_path) return false;
  return ::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

// Appends `"key":[...]` with one text or null per position.
template <class TextAt>
void append_list(std::string& out, std::string_view key, std::size_t n, TextAt text_at) {
  out.push_back('"');
  out.append(key);
  out.append("\":[");
  for (std::size_t k = 0; k < n; ++k) {
    if (k != 0) out.push_back(',');
    if (const std::string* text = text_at(k)) append_json_escaped_repaired(out, *text);
    else out.append("null");
  }
  out.push_back(']');
}

}  // namespace

Result<JsonText> preview_index_session(db::DbPool& pool, const SessionPreviewInput& input) {
  auto table = table_of(input.session_kind);
  if (!table) return table.err();
  auto paths = list_session_paths(pool, *table, input.session_id);
  if (!paths) return paths.err();
  const std::unordered_set<std::string_view> excluded(input.excluded_paths.begin(), input.excluded_paths.end());
  PreviewInput request{{}, input.rule_chain, 0, input.collision_strategy};
  std::vector<std::size_t> row_of(paths->size(), SIZE_MAX);  // position -> row of the run
  for (std::size_t k = 0; k < paths->size(); ++k) {
    if (excluded.contains((*paths)[k])) continue;
    row_of[k] = request.paths.size();
    request.paths.push_back((*paths)[k]);
  }
  auto rows = preview_rename_batch(std::move(request));
  if (!rows) return rows.err();
  std::vector<char> taken(rows->size(), 0);
  for_slices(rows->size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) taken[r] = target_taken((*rows)[r]) ? 1 : 0;
  });
  const std::size_t n = paths->size();
  auto row_at = [&](std::size_t k) -> const PreviewItem* { return row_of[k] == SIZE_MAX ? nullptr : &(*rows)[row_of[k]]; };
  JsonText out{"{"};
  out.text.reserve(2 * paths->size() * 32);
  append_list(out.text, "paths", n, [&](std::size_t k) { return &(*paths)[k]; });
  out.text.push_back(',');
  append_list(out.text, "names", n, [&](std::size_t k) {
    const PreviewItem* row = row_at(k);
    return row ? &row->preview_name : nullptr;
  });
  out.text.push_back(',');
  append_list(out.text, "warnings", n, [&](std::size_t k) {
    const PreviewItem* row = row_at(k);
    return row && row->warning && !row->warning->empty() ? &*row->warning : nullptr;
  });
  out.text.append(",\"taken\":[");
  bool first = true;
  for (std::size_t k = 0; k < n; ++k) {
    if (row_of[k] == SIZE_MAX || !taken[row_of[k]]) continue;
    if (!first) out.text.push_back(',');
    out.text.append(std::to_string(k));
    first = false;
  }
  out.text.append("]}");
  return out;
}

}  // namespace tsl
