#include "commands/settings/commands.h"

#include "commands/settings/settings.h"
#include "lib/command.h"

namespace tsl {
namespace {

// Replies with a copy of the store's record; reads no database.
Result<AppSettings> get_app_settings(SettingsStore& store) {
  auto guard = store.lock();
  if (!guard) return guard.err();
  return **guard;
}

// Replaces the store's record, then rewrites row 1. The store keeps the new
// record even when the write fails.
Status save_app_settings(const AppSettings& settings, SettingsStore& store, db::DbPool& pool) {
  {
    auto guard = store.lock();
    if (!guard) return guard.err();
    **guard = settings;
  }
  return write_app_settings(pool, settings);
}

const CommandSpec kCommands[] = {
    command<&get_app_settings>("get_app_settings", RunKind::kAsync),
    command<&save_app_settings>("save_app_settings", RunKind::kAsync, {"settings"}),
};

}  // namespace

std::span<const CommandSpec> settings_commands() { return kCommands; }

}  // namespace tsl
