#include "media/commands.h"

#include "lib/command.h"
#include "media/file_metadata.h"

namespace tsl {
namespace {

const CommandSpec kCommands[] = {
    command<&file_metadata>("get_file_metadata", RunKind::kSync, {"path"}),
};

}  // namespace

std::span<const CommandSpec> media_commands() { return kCommands; }

}  // namespace tsl
