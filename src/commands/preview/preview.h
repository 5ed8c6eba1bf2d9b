// The rename preview: the name every item of a batch would get under a rule
// chain, with the rules' warnings and, on request, repeated names in one
// folder numbered apart. Renames nothing and writes nothing.
//
//   PreviewInput in{{"/pics/a.jpg", "/pics/b.jpg"}, chain, std::nullopt, "append_number"};
//   Result<std::vector<PreviewItem>> rows = preview_rename_batch(in);
//   Result<std::string> reply = preview_reply(PathList(std::move(in.paths)), in);   // the same rows as JSON text
//
// Steps of one call:
//  1. the RegexCache: every regex pattern of the chain compiled once, and
//     each rule read once (its pattern found, its replacement parsed);
//  2. one work item per path: whether it names a folder (fs/folder_kinds.h,
//     the rename batch's own test) and the name split at its last dot, a dot
//     in first place not counting (path_text::split_name);
//  3. rules outside, items inside: each rule is applied to every item in
//     order with the index indexOffset + position; the first rule error ends
//     the call with that error and no rows;
//  4. with the collision strategy "append_number", after every rule (or once
//     for an empty chain) the collision pass numbers repeated stems of one
//     parent folder _2, _3, ... and the names are split again at their last
//     dot, this time with no exception for a leading dot
//     (numbering::split_at_last_dot);
//  5. one row per work item, in input order.
//
// Bounds: the rules may build at most rules::kMaxNameBytes for one name and
// rules::kMaxNamesBytes for all (rules::kNamesTooLargeText past them), and
// the reply at most kMaxPreviewReplyBytes, counted as 80 bytes a row plus its
// texts before escapes (kPreviewReplyTooLargeText past it).
//
// How it runs: a batch of thousands of items spreads steps 2 and 3 over the
// shared runtime's workers (lib/parallel.h), the calling thread taking its
// share. Without the collision pass nothing needs every item at once, so
// each item goes through steps 2, 3 and 5 in one go and its row is written
// as soon as it is made (the rows joined in input order); a rule's error
// depends on the rule alone, so the first item is taken through the chain
// before the others, and a chain that fails on it runs step by step, which
// gives the first error. With the collision pass every rule runs over every
// item before the pass, and once the chain is done the names are packed into
// one text and the items freed before the rows are written, so that the
// reply does not grow beside them. Thread-safe; holds no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/preview/path_list.h"
#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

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

// One reply row: {"original_path", "preview_name", "preview_extension",
// "warning"}, in this order; warning is null when empty. Texts that are not
// well-formed UTF-8 (should a rule ever cut a character in two) have the
// ill-formed bytes replaced by U+FFFD, so the reply is always valid JSON.
struct PreviewItem {
  std::string original_path;
  std::string preview_name;  // stem, then "." and the extension when it is not empty
  std::string preview_extension;
  std::optional<std::string> warning;
};

// The largest reply the preview writes, and the error past it.
inline constexpr std::size_t kMaxPreviewReplyBytes = std::size_t{512} << 20;
inline constexpr const char* kPreviewReplyTooLargeText = "the preview's reply would take more than 512 MiB";

// The whole preview as rows; fails only with a rule's error text or a bound's.
Result<std::vector<PreviewItem>> preview_rename_batch(PreviewInput input);

// The same preview written straight as the reply's JSON text (the compact
// text of the array of rows), or the error. `input.paths` is not read: the
// paths are `paths`.
Result<std::string> preview_reply(const PathList& paths, const PreviewInput& input);

// Rows as the reply's text, written by the reply's own row writer: what
// preview_reply gives for the call whose rows they are.
std::string preview_reply_text(const std::vector<PreviewItem>& rows);

}  // namespace tsl
