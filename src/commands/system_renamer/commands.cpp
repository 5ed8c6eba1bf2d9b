#include "commands/system_renamer/commands.h"

#include <malloc.h>

#include <iterator>

#include "commands/system_renamer/rename_batch.h"
#include "lib/command.h"

namespace tsl {
namespace {

constexpr std::string_view kProgressEvent = "rename-progress";
constexpr std::string_view kArgs[] = {"items", "strategy"};
constexpr std::size_t kTrimAfterOrders = 100000;

// Runs the batch with its progress events; replies with one row per order
// in input order. The orders are read into one OrderList as each is read
// (freed from the arguments at once), and the reply is written as JSON text
// as the orders are carried out: a batch of a million orders holds each of
// its texts about once.
Reply execute_rename_batch_body(Invocation& inv) {
  OrderList orders;
  auto read = inv.arg_each<ExecuteItem>(
      "items", [&](ExecuteItem item) { orders.push_back(item.original_path, item.new_name); });
  if (!read) return read.err();
  // The texts just freed are many small blocks the allocator would keep.
  if (orders.size() >= kTrimAfterOrders) ::malloc_trim(0);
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
  auto text = rename_batch_reply(orders, collision_strategy_of(*strategy), progress);
  if (!text) return text.err();
  inv.reply_with_json_text(std::move(*text));
  return Json(nullptr);
}

const CommandSpec kCommands[] = {
    {"execute_rename_batch", RunKind::kAsync, &execute_rename_batch_body,
     std::vector<std::string_view>(std::begin(kArgs), std::end(kArgs))},
};

}  // namespace

std::span<const CommandSpec> system_renamer_commands() { return kCommands; }

}  // namespace tsl
