#include "app/startup.h"

#include <cstdlib>

#include "commands/macros/macros.h"
#include "commands/settings/settings.h"
#include "db/database.h"
#include "fs/change_journal.h"
#include "lib/runtime.h"

namespace tsl {

namespace fs = std::filesystem;

Result<fs::path> resolve_app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative value counts as unset: "data" falls through to HOME.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / kAppIdentifier;
  return Err("Failed to resolve app data directory: unknown path");
}

Status setup_app(App& app, const std::optional<fs::path>& data_dir) {
  fs::path dir;
  if (data_dir) {
    dir = *data_dir;
  } else {
    auto resolved = resolve_app_data_dir();
    if (!resolved) return resolved.err();
    dir = std::move(*resolved);
  }
  Runtime& rt = Runtime::shared();
  auto opened = rt.block_on([&] { return db::open_instance_database(dir); });
  if (!opened) return opened.err();
  auto& pool = opened->pool;
  // What a dead run left half done (two-step renames, moves, staged copies,
  // in-place saves) is settled first.
  if (auto journal = safe_fs::open_change_journal(dir); !journal) return journal.err();
  auto settings = rt.block_on([&] { return load_app_settings(*pool); });
  auto macros = rt.block_on([&] { return load_rule_macros(*pool); });

  if (opened->lock) app.registry().manage(opened->lock);  // held for the process's life
  app.registry().manage(pool);
  app.registry().manage(std::make_shared<SettingsStore>(settings ? *settings : default_app_settings()));
  app.registry().manage(std::make_shared<MacroStore>(macros ? std::move(*macros) : std::vector<RuleMacro>{}));
  return ok_status();
}

void close_app(App& app) {
  // No pool is registered when setup_app failed, and then nothing is closed.
  if (auto pool = app.registry().get<db::DbPool>()) pool->close();
}

}  // namespace tsl
