// The preview of a whole index session: the names a run of the session
// would give (the session less the unticked paths, in session order,
// numbered from position 0), and which of those names are held on disk
// already. The System Renamer's page shows every page of a session from one
// such reply, so a page's names are the names the run gives; the run itself
// renames these same rows.
//
//   SessionPreviewInput in{"sid", "files", {"/p/b.txt"}, chain, "append_number"};
//   Result<JsonText> reply = preview_index_session(pool, in);
//   // the text of a SessionPreview, one entry per path of the session in
//   // each list: {"paths":[...],"names":["x.txt",null,...],"warnings":[null,...],"taken":[0]}
//
// Rules:
//  1. The run's rows: every entry of the session (files_index for "files",
//     dirs_index for "folders"; any other kind is refused), in the order its
//     pages list them, without those whose path is in excludedPaths; they
//     are previewed together (preview_rename_batch) with indexOffset 0.
//  2. The reply lists every path of the session; at the same position,
//     `names` holds the row's preview_name (null for an excluded path) and
//     `warnings` its warning (null when none).
//  3. A row's target is its parent folder (the path up to its last
//     separator, "." without one) joined with its name: the path the rename
//     batch moves it to before any numbering. `taken` lists, in ascending
//     order, the positions whose target an entry of any kind (a link not
//     followed) holds and is not the row's own path.
//  4. A rule's error fails the call with its text, as the preview does.
//  5. The reply is written as text, exactly de::write's text of the
//     SessionPreview (texts that are not UTF-8 repaired as the preview's).
//
// Runs on the calling thread (an asynchronous command: the page's window is
// not held while it works); the existence checks spread over the shared
// runtime's workers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/preview/preview.h"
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

// The reply's record (its shape; the command writes its text).
struct SessionPreview {
  std::vector<std::string> paths;
  std::vector<std::optional<std::string>> names;
  std::vector<std::optional<std::string>> warnings;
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
struct tsl::de::Record<tsl::SessionPreview> {
  static constexpr std::string_view name = "SessionPreview";
  static inline const auto fields =
      std::make_tuple(required("paths", &SessionPreview::paths), required("names", &SessionPreview::names),
                      required("warnings", &SessionPreview::warnings), required("taken", &SessionPreview::taken));
};
