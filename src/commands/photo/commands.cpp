#include "commands/photo/commands.h"

#include "lib/command.h"
#include "media/exif_reader.h"

namespace tsl {
namespace {

const CommandSpec kCommands[] = {
    command<&media::read_exif>("read_exif", RunKind::kSync, {"path"}),
};

}  // namespace

std::span<const CommandSpec> photo_commands() { return kCommands; }

}  // namespace tsl
