#include "commands/photo/commands.h"

#include "fs/lossy_names.h"
#include "lib/command.h"
#include "media/exif_reader.h"

namespace tsl {
namespace {

// The page's path taken to the file on disk first (fs/lossy_names.h).
Result<media::ExifData> read_exif(const std::string& path) {
  return safe_fs::with_path_on_disk(path, [](const std::string& p) { return media::read_exif(p); });
}

const CommandSpec kCommands[] = {
    command<&read_exif>("read_exif", RunKind::kSync, {"path"}),
};

}  // namespace

std::span<const CommandSpec> photo_commands() { return kCommands; }

}  // namespace tsl
