/*
 * Exposes the move and copy batches to the page as two asynchronous commands. Each handler builds
 * a progress callback tied to its own event name, passes it with the orders and the strategy text
 * to the batch runner, and returns the runner's rows or error unchanged.
 */
#include "commands/move_copy/commands.h"

#include "commands/move_copy/move_copy_batch.h"
#include "lib/command.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

// The batch's progress as events to the page; an event that cannot be
// delivered changes nothing of the batch.
BatchProgressFn progress_events(App& app, std::string_view event) {
  // The callback keeps `app` by reference and `event` as a view, so both must outlive the batch;
  // the handlers below pass string literals as event names.
  return [&app, event](std::size_t current, std::size_t total, std::string_view text) {
    try {
      app.emit(event, Json::array({current, total, path_text::lossy_text(text)}));
    } catch (...) {
    }
  };
}

Result<std::vector<MoveCopyResult>> execute_move_batch(const std::vector<MoveItem>& items,
                                                       const std::string& strategy, App& app) {
  return run_move_batch(items, strategy, progress_events(app, "move-progress"));
}

Result<std::vector<MoveCopyResult>> execute_copy_batch(const std::vector<CopyItem>& items,
                                                       const std::string& strategy, App& app) {
  return run_copy_batch(items, strategy, progress_events(app, "copy-progress"));
}

const CommandSpec kCommands[] = {
    command<&execute_move_batch>("execute_move_batch", RunKind::kAsync, {"items", "strategy"}),
    command<&execute_copy_batch>("execute_copy_batch", RunKind::kAsync, {"items", "strategy"}),
};

}  // namespace

std::span<const CommandSpec> move_copy_commands() { return kCommands; }

}  // namespace tsl
