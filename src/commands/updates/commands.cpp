#include "commands/updates/commands.h"

#include "commands/updates/update_check.h"
#include "lib/command.h"

namespace tsl {
namespace {

// Takes no arguments (any keys are ignored) and always replies with a result.
updates::UpdateCheckResult check_for_updates() { return updates::check_update_feed(updates::default_update_feed()); }

const CommandSpec kCommands[] = {
    command<&check_for_updates>("check_for_updates", RunKind::kAsync),
};

}  // namespace

std::span<const CommandSpec> updates_commands() { return kCommands; }

}  // namespace tsl
