// Steps of the preview (preview.h) taken one by one, for tests: the work item
// of one path in either style of path text, the collision pass on rows, and
// the reply text of rows. The preview itself runs them fused and on threads;
// these give the answers it must give.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/rules_engine/preview.h"
#include "lib/json.h"
#include "lib/path_text.h"
#include "rules/chain/find_replace.h"

namespace tsl {

// The working copy of one item.
struct PreviewWorkItem {
  std::string original_path;
  std::string stem;
  std::string extension;  // without its dot
  std::optional<std::string> warning;
  bool is_dir = false;
};

// The work item of one path, as the preview starts it (step 2). The style of
// path text is the host's; the other is for tests.
PreviewWorkItem make_work_item(std::string path, path_text::Style style = path_text::kHostStyle);

// The collision pass (step 4): within each parent folder (the path text
// without its last component, compared byte for byte; no parent groups with
// the empty text), the second and later rows with a stem already seen get
// "_2", "_3", ... after the stem (numbering::number_repeated_stems,
// fs/collision_numbering.h).
void resolve_collisions(std::vector<PreviewItem>& rows, path_text::Style style = path_text::kHostStyle);

// Copies each row's name back into the work item at the same position, split
// at its last dot (a leading dot is not special here).
void apply_collision_names(std::vector<PreviewWorkItem>& items, const std::vector<PreviewItem>& rows);

// A row as a JSON tree, and the rows as the reply's text: exactly the JSON
// library's compact text of the array of to_json rows.
Json to_json(PreviewItem item);
std::string preview_reply_text(const std::vector<PreviewItem>& rows);

// Every regex pattern of the chain (replace_text / remove_text with
// use_regex true and a non-empty target_string), compiled once; patterns
// outside the dialect are left out.
rules::RegexCache build_regex_cache(const std::vector<Json>& rule_chain);

}  // namespace tsl
