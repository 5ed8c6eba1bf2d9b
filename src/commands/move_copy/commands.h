// Commands of the move and copy family: execute_move_batch, execute_copy_batch.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> move_copy_commands();

}  // namespace tsl
