#include "commands/rules_engine/commands.h"

#include "commands/rules_engine/preview.h"
#include "lib/command.h"

namespace tsl {
namespace {

// Large batches are the rule here (up to every row of a run at once), so
// the reply is written as JSON text directly (preview_reply_text) rather
// than built as a tree from a record declaration.
Result<JsonText> preview_rename_batch_command(PreviewInput input) {
  auto rows = preview_rename_batch(std::move(input));
  if (!rows) return rows.err();
  std::size_t size = 0;
  for (const PreviewItem& row : *rows) size += reply_row_size(row);
  if (size > kMaxPreviewReplyBytes) return Err(kPreviewReplyTooLargeText);
  return JsonText{preview_reply_text(*rows)};
}

const CommandSpec kCommands[] = {
    command<&preview_rename_batch_command>("preview_rename_batch", RunKind::kSync, {"input"}),
};

}  // namespace

std::span<const CommandSpec> rules_engine_commands() { return kCommands; }

}  // namespace tsl
