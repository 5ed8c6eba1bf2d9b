#include "commands/files_index/commands.h"

#include "commands/files_index/supported_extensions.h"

namespace tsl {
namespace {

Reply get_supported_extensions(Invocation&) { return to_json(supported_extensions()); }

const CommandSpec kCommands[] = {
    {"get_supported_extensions", RunKind::kSync, &get_supported_extensions},
};

}  // namespace

std::span<const CommandSpec> files_index_commands() { return kCommands; }

}  // namespace tsl
