#include "commands/updates/commands.h"

#include "commands/updates/update_check.h"

namespace tsl {
namespace {

// Takes no arguments (any keys are ignored) and always replies with a result.
Reply check_for_updates(Invocation&) { return updates::to_json(updates::check_update_feed(updates::default_update_feed())); }

const CommandSpec kCommands[] = {
    {"check_for_updates", RunKind::kAsync, &check_for_updates},
};

}  // namespace

std::span<const CommandSpec> updates_commands() { return kCommands; }

}  // namespace tsl
