#include "commands/history/commands.h"

#include "commands/history/history_log.h"
#include "lib/command.h"

namespace tsl {
namespace {

// input: HistoryLogInput -> the new row's batch id.
Result<std::string> append_history_log_now(const HistoryLogInput& input, db::DbPool& pool) {
  return append_history_log(pool, input, std::chrono::system_clock::now());
}

// No arguments -> the newest 200 entries, newest first.
Result<std::vector<HistoryLog>> get_history_logs(db::DbPool& pool) { return read_history_logs(pool); }

// Both answer "not set up" before they read their arguments.
const CommandSpec kCommands[] = {
    command<&append_history_log_now, Lookup::kSharedFirst>("append_history_log", RunKind::kAsync, {"input"}),
    command<&get_history_logs, Lookup::kSharedFirst>("get_history_logs", RunKind::kAsync),
};

}  // namespace

std::span<const CommandSpec> history_commands() { return kCommands; }

}  // namespace tsl
