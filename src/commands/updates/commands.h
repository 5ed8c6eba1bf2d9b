// Commands of the updates family: check_for_updates.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> updates_commands();

}  // namespace tsl
