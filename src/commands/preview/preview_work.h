// The preview's working parts (preview.h), shared by its ways of running: the
// chain's regex cache (step 1), the work item of one path (step 2) and the
// collision pass over the items (step 4). The last two take the style of
// path text: the host's for the preview, the other for tests.
//
//   std::vector<PreviewWorkItem> items(paths.size());
//   start_work_item(items[k], paths[k], safe_fs::names_folder(paths[k]));
//   ... the rules change items[k].stem and items[k].extension ...
//   CollisionPass(paths).run(items);   // a, a, a become a, a_2, a_3 in one folder
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/preview/path_list.h"
#include "lib/json.h"
#include "lib/path_text.h"
#include "rules/find_replace.h"

namespace tsl {

// Every regex pattern of the chain (replace_text / remove_text with
// use_regex true and a non-empty target_string), compiled once; patterns
// outside the dialect are left out.
rules::RegexCache build_regex_cache(const std::vector<Json>& rule_chain);

// The working state of one item; its path stays with the caller.
struct PreviewWorkItem {
  std::string stem;
  std::string extension;                 // without its dot
  std::unique_ptr<std::string> warning;  // made by the first warning: most items get none
  bool is_dir = false;
};

// Starts `item` for `path`: the final name of the path text (none gives the
// empty name) split as a file name (path_text::split_name), a name whose
// only dot is its first character all stem.
void start_work_item(PreviewWorkItem& item, std::string_view path, bool is_dir,
                     path_text::Style style = path_text::kHostStyle);

// The name a row shows: the stem, then "." and the extension when it is not
// empty.
void join_row_name(std::string& name, std::string_view stem, std::string_view extension);

// The collision pass on the items of `paths`, in place. Each item's name is
// split again as the numbering splits it (numbering::split_at_last_dot: the
// last dot, a leading dot not special, an empty extension none); then within
// each parent folder (the path text without its last component, compared
// byte for byte; no parent groups with the empty text) the second and later
// items with a stem already seen get "_2", "_3", ... after the stem, the
// counts taken from the names as they came in (fs/collision_numbering.h).
// The folders are read once; run() may follow every rule.
class CollisionPass {
 public:
  explicit CollisionPass(const PathList& paths, path_text::Style style = path_text::kHostStyle);
  // Precondition: items.size() == paths.size().
  void run(std::vector<PreviewWorkItem>& items);

 private:
  std::vector<std::uint32_t> groups_;
};

}  // namespace tsl
