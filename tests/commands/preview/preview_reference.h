// The preview's steps written out plainly, one at a time, for its tests to
// hold the preview to: a row as a JSON tree built by the JSON library, and
// the collision pass on rows (numbering::number_repeated_stems over the
// rows' names) followed by the split of its names into work items. The
// preview runs them fused, in place and on threads; these give the answers
// it must give.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "commands/preview/preview.h"
#include "commands/preview/preview_work.h"
#include "fs/collision_numbering.h"
#include "lib/json.h"
#include "lib/path_text.h"
#include "rules/unicode_text.h"

namespace tsl::reference {

// A text as the reply shows it: ill-formed UTF-8 repaired.
inline std::string reply_text(std::string text) {
  return path_text::is_valid_utf8(text) ? std::move(text) : rules::well_formed_utf8(text);
}

// A row as a JSON tree; the reply is the compact text of their array.
inline Json to_json(PreviewItem item) {
  Json out = Json::object();
  out["original_path"] = reply_text(std::move(item.original_path));
  out["preview_name"] = reply_text(std::move(item.preview_name));
  out["preview_extension"] = reply_text(std::move(item.preview_extension));
  out["warning"] = item.warning && !item.warning->empty() ? Json(reply_text(std::move(*item.warning))) : Json(nullptr);
  return out;
}

inline std::string reply_of(const std::vector<PreviewItem>& rows) {
  Json tree = Json::array();
  for (const PreviewItem& row : rows) tree.push_back(to_json(row));
  return tree.dump();
}

// The collision pass on rows: within each parent folder (the path text
// without its last component, compared byte for byte; no parent groups with
// the empty text), the second and later rows with a stem already seen get
// "_2", "_3", ... after the stem.
inline void resolve_collisions(std::vector<PreviewItem>& rows, path_text::Style style = path_text::kHostStyle) {
  std::vector<std::string_view> parents;
  parents.reserve(rows.size());
  for (const PreviewItem& row : rows) parents.push_back(path_text::parent(row.original_path, style).value_or(""));
  std::vector<std::uint32_t> groups = numbering::folder_groups(parents);
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (PreviewItem& row : rows) names.push_back(std::move(row.preview_name));
  numbering::number_repeated_stems(groups, names);
  for (std::size_t k = 0; k < rows.size(); ++k) rows[k].preview_name = std::move(names[k]);
}

// Copies each row's name back into the work item at the same position, split
// at its last dot (a leading dot is not special here).
inline void apply_collision_names(std::vector<PreviewWorkItem>& items, const std::vector<PreviewItem>& rows) {
  std::size_t n = std::min(items.size(), rows.size());
  for (std::size_t k = 0; k < n; ++k)
    path_text::assign_parts(numbering::split_at_last_dot(rows[k].preview_name), items[k].stem, items[k].extension);
}

}  // namespace tsl::reference
