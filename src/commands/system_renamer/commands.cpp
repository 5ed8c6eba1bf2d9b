#include "commands/system_renamer/commands.h"

#include "commands/system_renamer/rename_batch.h"
#include "lib/command.h"

namespace tsl {
namespace {

constexpr std::string_view kProgressEvent = "rename-progress";

// Runs the batch with its progress events; replies with one row per order
// in input order.
std::vector<HistoryItem> execute_rename_batch(const std::vector<ExecuteItem>& items, const std::string& strategy,
                                              App& app) {
  auto progress = [&app](std::size_t current, std::size_t total, std::string_view text) {
    try {
      app.emit(kProgressEvent, Json::array({current, total, text}));
    } catch (...) {
      // An event that cannot be delivered changes nothing of the batch.
    }
  };
  return run_rename_batch(items, collision_strategy_of(strategy), progress);
}

const CommandSpec kCommands[] = {
    command<&execute_rename_batch>("execute_rename_batch", RunKind::kAsync, {"items", "strategy"}),
};

}  // namespace

std::span<const CommandSpec> system_renamer_commands() { return kCommands; }

}  // namespace tsl
