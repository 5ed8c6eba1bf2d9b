// Start-up of the back end, shared by the desktop host and tsl-invoke.
#pragma once

#include <filesystem>
#include <optional>

#include "lib/app.h"
#include "lib/result.h"

namespace tsl {

// The setup hook: prepares the back end in `data_dir` (or, when none is
// given, the per-user data folder) and registers the shared values in `app`.
// Fails with the text that start-up reports.
Status setup_app(App& app, const std::optional<std::filesystem::path>& data_dir);

}  // namespace tsl
