#include "commands/files_index/commands.h"

#include "commands/files_index/listing.h"
#include "commands/files_index/supported_extensions.h"

namespace tsl {
namespace {

Reply list_files_from_paths_cmd(Invocation& inv) {
  auto paths = inv.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.err();
  return to_json(list_files_from_paths(*paths));
}

Reply list_files_from_folder_cmd(Invocation& inv) {
  auto input = inv.arg<ListFilesFromFolderInput>("input");
  if (!input) return input.err();
  auto rows = list_files_from_folder(*input);
  if (!rows) return rows.err();
  return to_json(*rows);
}

Reply get_supported_extensions(Invocation&) { return to_json(supported_extensions()); }

const CommandSpec kCommands[] = {
    {"list_files_from_paths", RunKind::kSync, &list_files_from_paths_cmd},
    {"list_files_from_folder", RunKind::kSync, &list_files_from_folder_cmd},
    {"get_supported_extensions", RunKind::kSync, &get_supported_extensions},
};

}  // namespace

std::span<const CommandSpec> files_index_commands() { return kCommands; }

}  // namespace tsl
