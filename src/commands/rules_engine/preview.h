// The rename preview: the name every item of a batch would get under a rule
// chain, with the rules' warnings and, on request, repeated names in one
// folder numbered apart. Renames nothing and writes nothing.
//
//   PreviewInput in{{"/pics/a.jpg", "/pics/b.jpg"}, chain, std::nullopt, "append_number"};
//   Result<std::vector<PreviewItem>> rows = preview_rename_batch(in);
//
// Steps of one call:
//  1. the RegexCache: every regex pattern of the chain compiled once;
//  2. one work item per path (is_dir from the file system, following links;
//     the name split at its last dot, a dot in first place not counting);
//  3. rules outside, items inside: each rule is applied to every item in
//     order with the index indexOffset + position; the first rule error ends
//     the call with that error and no rows;
//  4. with the collision strategy "append_number", after every rule (or once
//     for an empty chain) the collision pass numbers repeated stems of one
//     parent folder _2, _3, ... and the names are split again at their last
//     dot, this time with no exception for a leading dot;
//  5. one PreviewItem per work item, in input order.
// A batch of thousands of items spreads steps 2 and 3 over the shared
// runtime's workers, the calling thread taking its share (each item is
// touched by one thread; a rule's error is found on the first item before
// the others run), and the folder tests look each name up relative to its
// opened folder. Each rule is read once per call: its pattern compiled (or
// found outside the dialect) and its replacement template parsed; each
// thread keeps one match buffer for all its searches. Thread-safe; holds no state
// between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/path_text.h"
#include "lib/record.h"
#include "lib/result.h"
#include "rules/chain/find_replace.h"

namespace tsl {

struct PreviewInput {
  std::vector<std::string> paths;
  std::vector<Json> rule_chain;
  std::optional<std::uint64_t> index_offset;
  std::optional<std::string> collision_strategy;
};

template <>
struct de::Record<PreviewInput> {
  static constexpr std::string_view name = "PreviewInput";
  static inline const auto fields = std::make_tuple(required("paths", &PreviewInput::paths),
                                                    required("ruleChain", &PreviewInput::rule_chain),
                                                    optional("indexOffset", &PreviewInput::index_offset),
                                                    optional("collisionStrategy", &PreviewInput::collision_strategy));
};

// The working copy of one item.
struct PreviewWorkItem {
  std::string original_path;
  std::string stem;
  std::string extension;  // without its dot
  std::optional<std::string> warning;
  bool is_dir = false;
};

// One reply row.
struct PreviewItem {
  std::string original_path;
  std::string preview_name;  // stem, then "." and the extension when it is not empty
  std::string preview_extension;
  std::optional<std::string> warning;
};

// Hand-written rather than a record declaration: the reply is written as
// JSON text for speed (preview_reply_text), and this tree form is the one
// that text must equal.
// {"original_path", "preview_name", "preview_extension", "warning"}, in this
// order; warning is null when empty. Texts that are not well-formed UTF-8
// (should a rule ever cut a character in two) have the ill-formed
// bytes replaced by U+FFFD, so the reply is always valid JSON.
Json to_json(PreviewItem item);

// The reply as JSON text: exactly the JSON library's compact text of the
// array of to_json rows, written without building the tree first.
std::string preview_reply_text(const std::vector<PreviewItem>& rows);

// A row's share of the reply text, escapes aside (a few bytes more for each
// quote, backslash or control character).
std::size_t reply_row_size(const PreviewItem& row);

// The largest reply the preview writes, and the error past it.
inline constexpr std::size_t kMaxPreviewReplyBytes = std::size_t{512} << 20;
inline constexpr const char* kPreviewReplyTooLargeText = "the preview's reply would take more than 512 MiB";

// Every regex pattern of the chain (replace_text / remove_text with
// use_regex true and a non-empty target_string), compiled once; patterns
// outside the dialect are left out.
rules::RegexCache build_regex_cache(const std::vector<Json>& rule_chain);

// The work item of one path, as the preview starts it. The style of path
// text is the host's; the other is for tests.
PreviewWorkItem make_work_item(std::string path, path_text::Style style = path_text::kHostStyle);
// The same with the folder flag already known.
void fill_work_item(PreviewWorkItem& item, std::string path, bool is_dir, path_text::Style style);

std::vector<PreviewItem> map_preview_items(const std::vector<PreviewWorkItem>& items);
// map_preview_items that moves the texts out of the items (left empty).
std::vector<PreviewItem> take_preview_items(std::vector<PreviewWorkItem>& items);

// The collision pass: within each parent folder (the path text without its
// last component, compared byte for byte; no parent groups with the empty
// text), the second and later rows with a stem already seen get "_2", "_3",
// ... after the stem (numbering::number_repeated_stems, fs/collision_numbering.h).
void resolve_collisions(std::vector<PreviewItem>& rows, path_text::Style style = path_text::kHostStyle);

// Copies each row's name back into the work item at the same position, split
// at its last dot (a leading dot is not special here).
void apply_collision_names(std::vector<PreviewWorkItem>& items, const std::vector<PreviewItem>& rows);

// The paths of one call held once: one text with each path followed by a
// NUL byte, and where each ends.
class PathList {
 public:
  PathList() = default;
  explicit PathList(std::vector<std::string> paths);  // frees each path as it is taken
  void reserve(std::size_t count, std::size_t bytes);
  void push_back(std::string_view path);
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t k) const {
    std::size_t begin = k == 0 ? 0 : ends_[k - 1] + 1;
    return std::string_view(text_).substr(begin, ends_[k] - begin);
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// The whole preview; fails only with a rule's error text.
Result<std::vector<PreviewItem>> preview_rename_batch(PreviewInput input);

// The same preview written straight as the reply's JSON text (equal to
// preview_reply_text of its rows), or the rule's error, or
// kPreviewReplyTooLargeText. `input.paths` is not read: the paths are
// `paths`.
Result<std::string> preview_reply(PathList paths, const PreviewInput& input);

}  // namespace tsl
