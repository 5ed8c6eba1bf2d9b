#include "commands/system_renamer/commands.h"

#include "commands/system_renamer/rename_batch.h"

namespace tsl {
namespace {

constexpr std::string_view kProgressEvent = "rename-progress";

// Read the orders and the strategy, run the batch with its progress events,
// reply with one row per order in input order.
Reply execute_rename_batch(Invocation& inv) {
  auto items = inv.arg<std::vector<ExecuteItem>>("items");
  if (!items) return items.err();
  auto strategy = inv.arg<std::string>("strategy");
  if (!strategy) return strategy.err();

  App& app = inv.app();
  auto progress = [&app](std::size_t current, std::size_t total, std::string_view text) {
    try {
      app.emit(kProgressEvent, Json::array({current, total, text}));
    } catch (...) {
      // An event that cannot be delivered changes nothing of the batch.
    }
  };
  std::vector<RenameResult> rows = run_rename_batch(*items, collision_strategy_of(*strategy), progress);

  Json reply = Json::array();
  for (const auto& row : rows) reply.push_back(to_json(row));
  return reply;
}

const CommandSpec kCommands[] = {
    {"execute_rename_batch", RunKind::kAsync, &execute_rename_batch},
};

}  // namespace

std::span<const CommandSpec> system_renamer_commands() { return kCommands; }

}  // namespace tsl
