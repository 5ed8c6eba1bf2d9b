// Commands of the macros family: get_rule_macros, save_rule_macro,
// delete_rule_macro.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> macros_commands();

}  // namespace tsl
