#include "media/commands.h"

#include "fs/lossy_names.h"
#include "lib/command.h"
#include "media/file_metadata.h"

namespace tsl {
namespace {

// The page's path taken to the file on disk first (fs/lossy_names.h).
Result<FileMetadata> get_file_metadata(const std::string& path) {
  return safe_fs::with_path_on_disk(path, [](const std::string& p) { return file_metadata(p); });
}

const CommandSpec kCommands[] = {
    command<&get_file_metadata>("get_file_metadata", RunKind::kSync, {"path"}),
};

}  // namespace

std::span<const CommandSpec> media_commands() { return kCommands; }

}  // namespace tsl
