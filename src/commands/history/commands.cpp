#include "commands/history/commands.h"

#include "commands/history/history_log.h"

namespace tsl {
namespace {

// input: HistoryLogInput -> the new row's batch id.
Reply append_history_log_command(Invocation& inv) {
  auto pool = inv.state<db::DbPool>();
  if (!pool) return Err(kStateNotManagedText);
  auto input = inv.arg<HistoryLogInput>("input");
  if (!input) return input.err();
  auto batch_id = append_history_log(*pool, *input, std::chrono::system_clock::now());
  if (!batch_id) return batch_id.err();
  return Json(std::move(*batch_id));
}

// No arguments -> the newest 200 entries, newest first.
Reply get_history_logs_command(Invocation& inv) {
  auto pool = inv.state<db::DbPool>();
  if (!pool) return Err(kStateNotManagedText);
  auto logs = read_history_logs(*pool);
  if (!logs) return logs.err();
  Json reply = Json::array();
  for (const HistoryLog& log : *logs) reply.push_back(to_json(log));
  return reply;
}

const CommandSpec kCommands[] = {
    {"append_history_log", RunKind::kAsync, &append_history_log_command},
    {"get_history_logs", RunKind::kAsync, &get_history_logs_command},
};

}  // namespace

std::span<const CommandSpec> history_commands() { return kCommands; }

}  // namespace tsl
