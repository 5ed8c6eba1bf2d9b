// Commands of the rename batch family: execute_rename_batch.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> system_renamer_commands();

}  // namespace tsl
