#include "media/commands.h"

#include "media/file_metadata.h"

namespace tsl {
namespace {

Reply get_file_metadata(Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  if (!path) return path.err();
  auto metadata = file_metadata(*path);
  if (!metadata) return metadata.err();
  return to_json(*metadata);
}

const CommandSpec kCommands[] = {
    {"get_file_metadata", RunKind::kSync, &get_file_metadata},
};

}  // namespace

std::span<const CommandSpec> media_commands() { return kCommands; }

}  // namespace tsl
