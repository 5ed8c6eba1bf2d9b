#include "commands/settings/commands.h"

#include "commands/settings/settings.h"

namespace tsl {
namespace {

// Replies with a copy of the store's record; reads no database.
Reply get_app_settings(Invocation& inv) {
  auto store = inv.state<SettingsStore>();
  if (!store) return Err(kStateNotManagedText);
  AppSettings copy;
  {
    auto guard = store->lock();
    if (!guard) return guard.err();
    copy = **guard;
  }
  return to_json(copy);
}

// Replaces the store's record, then rewrites row 1. The store keeps the new
// record even when the write fails.
Reply save_app_settings(Invocation& inv) {
  auto settings = inv.arg<AppSettings>("settings");
  if (!settings) return settings.err();
  auto store = inv.state<SettingsStore>();
  auto pool = inv.state<db::DbPool>();
  if (!store || !pool) return Err(kStateNotManagedText);
  {
    auto guard = store->lock();
    if (!guard) return guard.err();
    **guard = *settings;
  }
  if (auto s = write_app_settings(*pool, *settings); !s) return s.err();
  return Json(nullptr);
}

const CommandSpec kCommands[] = {
    {"get_app_settings", RunKind::kAsync, &get_app_settings},
    {"save_app_settings", RunKind::kAsync, &save_app_settings},
};

}  // namespace

std::span<const CommandSpec> settings_commands() { return kCommands; }

}  // namespace tsl
