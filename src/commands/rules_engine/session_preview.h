// The preview of a whole index session: the rows a run of the session would
// rename (the session less the unticked paths, in session order, numbered
// from position 0), each with the name the preview gives it, and which of
// those names are held on disk already. The System Renamer's page shows
// every page of a session from one such reply, so a page's names are the
// names the run gives; the run itself renames these same rows.
//
//   SessionPreviewInput in{"sid", "files", {"/p/b.txt"}, chain, "append_number"};
//   Result<JsonText> reply = preview_index_session(pool, in);
//   // the text of a SessionPreview: "rows", one PreviewItem per path of the
//   // session but /p/b.txt; "taken", the positions in rows whose target exists
//
// Rules:
//  1. The rows: every entry of the session (files_index for "files",
//     dirs_index for "folders"; any other kind is refused), in the order its
//     pages list them, without those whose path is in excludedPaths; then
//     the preview of those paths (preview_rename_batch) with indexOffset 0.
//  2. A row's target is its parent folder (the path up to its last
//     separator, "." without one) joined with its preview_name: the path the
//     rename batch moves it to before any numbering. A target is taken when
//     an entry of any kind (a link not followed) is there and it is not the
//     row's own path.
//  3. A rule's error fails the call with its text, as the preview does.
//  4. The reply is written as text (the rows as preview_reply_text writes
//     them), exactly de::write's text of the SessionPreview.
//
// Runs on the calling thread (an asynchronous command: the page's window is
// not held while it works); the existence checks spread over the shared
// runtime's workers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/rules_engine/preview.h"
#include "db/pool.h"
#include "lib/command_shape.h"
#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

struct SessionPreviewInput {
  std::string session_id;
  std::string session_kind;
  std::vector<std::string> excluded_paths;
  std::vector<Json> rule_chain;
  std::optional<std::string> collision_strategy;
};

struct SessionPreview {
  std::vector<PreviewItem> rows;
  std::vector<std::uint64_t> taken;
};

Result<JsonText> preview_index_session(db::DbPool& pool, const SessionPreviewInput& input);

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::SessionPreviewInput> {
  static constexpr std::string_view name = "SessionPreviewInput";
  static inline const auto fields =
      std::make_tuple(required("sessionId", &SessionPreviewInput::session_id),
                      required("sessionKind", &SessionPreviewInput::session_kind),
                      required("excludedPaths", &SessionPreviewInput::excluded_paths),
                      required("ruleChain", &SessionPreviewInput::rule_chain),
                      optional("collisionStrategy", &SessionPreviewInput::collision_strategy));
};

template <>
struct tsl::de::Record<tsl::PreviewItem> {
  static constexpr std::string_view name = "PreviewItem";
  static inline const auto fields = std::make_tuple(required("original_path", &PreviewItem::original_path),
                                                    required("preview_name", &PreviewItem::preview_name),
                                                    required("preview_extension", &PreviewItem::preview_extension),
                                                    optional("warning", &PreviewItem::warning));
};

template <>
struct tsl::de::Record<tsl::SessionPreview> {
  static constexpr std::string_view name = "SessionPreview";
  static inline const auto fields =
      std::make_tuple(required("rows", &SessionPreview::rows), required("taken", &SessionPreview::taken));
};
