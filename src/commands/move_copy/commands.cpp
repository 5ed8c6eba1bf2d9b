#include "commands/move_copy/commands.h"

#include <iterator>

#include "commands/move_copy/move_copy_batch.h"
#include "lib/command.h"
#include "lib/list_argument.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

// The batch's progress as events to the page; an event that cannot be
// delivered changes nothing of the batch.
BatchProgressFn progress_events(App& app, std::string_view event) {
  return [&app, event](std::size_t current, std::size_t total, std::string_view text) {
    try {
      app.emit(event, Json::array({current, total, path_text::lossy_text(text)}));
    } catch (...) {
    }
  };
}

// A move batch may hold a million orders: they are read into one
// MoveOrderList as each is read (lib/list_argument.h), and the reply is
// written as JSON text as the orders are carried out.
Reply execute_move_batch_body(Invocation& inv) {
  MoveOrderList orders;
  return with_list_argument<MoveItem>(
      inv, "items", [&](std::size_t count) { orders.reserve(count); },
      [&](MoveItem item) { orders.push_back(item); },
      [&](Invocation& rest) -> Reply {
        auto strategy = rest.arg<std::string>("strategy");
        if (!strategy) return strategy.err();
        auto text = move_batch_reply(orders, *strategy, progress_events(rest.app(), "move-progress"));
        if (!text) return text.err();
        rest.reply_with_json_text(std::move(*text));
        return Json(nullptr);
      });
}

constexpr std::string_view kBatchArgs[] = {"items", "strategy"};

Result<std::vector<HistoryItem>> execute_copy_batch(const std::vector<CopyItem>& items,
                                                       const std::string& strategy, App& app) {
  return run_copy_batch(items, strategy, progress_events(app, "copy-progress"));
}

const CommandSpec kCommands[] = {
    {.name = "execute_move_batch",
     .kind = RunKind::kAsync,
     .body = &execute_move_batch_body,
     .arg_keys = std::vector<std::string_view>(std::begin(kBatchArgs), std::end(kBatchArgs)),
     .shape = shape_of<Result<std::vector<HistoryItem>>, std::vector<MoveItem>, std::string>(),
     .reads_args_text = true},
    command<&execute_copy_batch>("execute_copy_batch", RunKind::kAsync, {"items", "strategy"}),
};

}  // namespace

std::span<const CommandSpec> move_copy_commands() { return kCommands; }

}  // namespace tsl
