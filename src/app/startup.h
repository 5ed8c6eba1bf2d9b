// Start-up of the back end, shared by the desktop host and tsl-invoke.
//
//   App app(events, app_commands());
//   if (auto s = setup_app(app, std::nullopt); !s)
//     // "Failed to setup app: error encountered during setup hook: " + s.error(), exit 101
//
// setup_app, in order: resolve the data folder (the one given, else the
// per-user one), open the database (folder, file, migrations), open the
// change journal (settling what a dead run left, fs/change_journal.h), load the
// settings row (the built-in defaults when that fails) and the saved macros
// (an empty list when that fails), then register DbPool, SettingsStore and
// MacroStore in this order. Only the folder, the database and the journal's
// folder can fail it.
// Each database step runs on the shared runtime while the caller waits.
#pragma once

#include <filesystem>
#include <optional>

#include "lib/app.h"
#include "lib/result.h"

namespace tsl {

inline constexpr const char* kAppIdentifier = "com.tsl.app";

// The per-user data folder: $XDG_DATA_HOME (when absolute) or
// $HOME/.local/share, joined with kAppIdentifier. Fails with
// "Failed to resolve app data directory: unknown path" when neither is set.
Result<std::filesystem::path> resolve_app_data_dir();

// The setup hook: prepares the back end in `data_dir` (or, when none is
// given, the per-user data folder) and registers the shared values in `app`.
// Fails with the text that start-up reports.
Status setup_app(App& app, const std::optional<std::filesystem::path>& data_dir);

// The end of a run that closed normally: the database pool closes, so its
// idle connections fold the write-ahead log back into tsl.db. Connections
// lent to a command still running are left to the process's end.
void close_app(App& app);

}  // namespace tsl
