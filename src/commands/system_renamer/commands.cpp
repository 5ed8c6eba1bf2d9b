#include "commands/system_renamer/commands.h"

#include <iterator>

#include "commands/system_renamer/rename_batch.h"
#include "lib/command.h"
#include "lib/list_argument.h"

namespace tsl {
namespace {

constexpr std::string_view kProgressEvent = "rename-progress";
constexpr std::string_view kArgs[] = {"items", "strategy"};

// Runs the batch with its progress events; replies with one row per order
// in input order.
Reply run_batch(Invocation& inv, const OrderList& orders) {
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

// The orders are read into one OrderList as each is read (from the text
// alone, or freed from the value), and the reply is written as JSON text as
// the orders are carried out: a batch of a million orders holds each of its
// texts about once.
Reply execute_rename_batch_body(Invocation& inv) {
  OrderList orders;
  return with_list_argument<ExecuteItem>(
      inv, "items", [&](std::size_t count) { orders.reserve(count); },
      [&](ExecuteItem item) { orders.push_back(item.original_path, item.new_name); },
      [&](Invocation& rest) { return run_batch(rest, orders); });
}

const CommandSpec kCommands[] = {
    {.name = "execute_rename_batch",
     .kind = RunKind::kAsync,
     .body = &execute_rename_batch_body,
     .arg_keys = std::vector<std::string_view>(std::begin(kArgs), std::end(kArgs)),
     .shape = shape_of<std::vector<HistoryItem>, std::vector<ExecuteItem>, std::string>(),
     .reads_args_text = true},
};

}  // namespace

std::span<const CommandSpec> system_renamer_commands() { return kCommands; }

}  // namespace tsl
