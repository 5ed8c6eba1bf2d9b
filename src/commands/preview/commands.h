// Commands of the rename preview family.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> preview_commands();

}  // namespace tsl
