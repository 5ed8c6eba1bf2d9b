#include "commands/rules_engine/commands.h"

#include "commands/rules_engine/preview.h"

namespace tsl {
namespace {

Reply preview_rename_batch_command(Invocation& inv) {
  auto input = inv.arg<PreviewInput>("input");
  if (!input) return input.err();
  auto rows = preview_rename_batch(std::move(*input));
  if (!rows) return rows.err();
  Json reply = Json::array();
  reply.get_ref<Json::array_t&>().reserve(rows->size());
  for (PreviewItem& row : *rows) reply.push_back(to_json(std::move(row)));
  return reply;
}

const CommandSpec kCommands[] = {
    {"preview_rename_batch", RunKind::kSync, &preview_rename_batch_command},
};

}  // namespace

std::span<const CommandSpec> rules_engine_commands() { return kCommands; }

}  // namespace tsl
