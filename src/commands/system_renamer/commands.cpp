#include "commands/system_renamer/commands.h"

#include <malloc.h>

#include <iterator>

#include "commands/system_renamer/rename_batch.h"
#include "lib/command.h"
#include "lib/document_json.h"

namespace tsl {
namespace {

constexpr std::string_view kProgressEvent = "rename-progress";
constexpr std::string_view kArgs[] = {"items", "strategy"};
constexpr std::size_t kTrimAfterOrders = 100000;

constexpr std::string_view kItemsAt[] = {"items"};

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

// The orders are read into one OrderList as each is read, and the reply is
// written as JSON text as the orders are carried out: a batch of a million
// orders holds each of its texts about once. From an argument text, each
// order is read from the text alone (no value of the whole list is built);
// from a value, each is freed from it once read.
Reply execute_rename_batch_body(Invocation& inv) {
  OrderList orders;
  std::optional<std::string> text = inv.take_args_text();
  if (!text) {
    auto read = inv.arg_each<ExecuteItem>(
        "items", [&](ExecuteItem item) { orders.push_back(item.original_path, item.new_name); });
    if (!read) return read.err();
    // The texts just freed are many small blocks the allocator would keep.
    if (orders.size() >= kTrimAfterOrders) ::malloc_trim(0);
    return run_batch(inv, orders);
  }
  std::optional<std::string> failed;
  doc::ListTaker taker{[&](std::size_t count, std::size_t) { orders.reserve(count); }, nullptr,
                       [&](Json&& element) {
                         auto item = de::Reader<ExecuteItem>::read(element);
                         if (!item) {
                           failed = item.error();
                           return false;
                         }
                         orders.push_back(item->original_path, item->new_name);
                         return true;
                       }};
  doc::TakenValue args = doc::parse_taking_list(std::move(*text), kItemsAt, taker);
  if (args.value.is_discarded()) return Err(kArgsNotJsonText);
  Invocation own(inv.app(), inv.command(), args.value, inv.arg_keys());
  if (failed) return Err(own.args_error("items", *failed));
  if (!args.list_taken) return execute_rename_batch_body(own);
  Reply reply = run_batch(own, orders);
  if (auto& written = own.json_text_reply()) inv.reply_with_json_text(std::move(*written));
  return reply;
}

const CommandSpec kCommands[] = {
    {"execute_rename_batch", RunKind::kAsync, &execute_rename_batch_body,
     std::vector<std::string_view>(std::begin(kArgs), std::end(kArgs)), /*reads_args_text=*/true},
};

}  // namespace

std::span<const CommandSpec> system_renamer_commands() { return kCommands; }

}  // namespace tsl
