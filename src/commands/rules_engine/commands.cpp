#include "commands/rules_engine/commands.h"

#include "commands/rules_engine/preview.h"

namespace tsl {
namespace {

Reply preview_rename_batch_command(Invocation& inv) {
  auto input = inv.arg<PreviewInput>("input");
  if (!input) return input.err();
  auto rows = preview_rename_batch(std::move(*input));
  if (!rows) return rows.err();
  std::size_t size = 0;
  for (const PreviewItem& row : *rows) size += reply_row_size(row);
  if (size > kMaxPreviewReplyBytes) return Err(kPreviewReplyTooLargeText);
  // Large batches are the rule here (up to every row of a run at once), so
  // the reply text is written directly rather than through a JSON tree.
  inv.reply_with_json_text(preview_reply_text(*rows));
  return Json();
}

const CommandSpec kCommands[] = {
    {"preview_rename_batch", RunKind::kSync, &preview_rename_batch_command},
};

}  // namespace

std::span<const CommandSpec> rules_engine_commands() { return kCommands; }

}  // namespace tsl
