// Commands of the history log: append_history_log, get_history_logs.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> history_commands();

}  // namespace tsl
