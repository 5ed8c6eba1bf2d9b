// Commands of the file listing and files index family.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> files_index_commands();

}  // namespace tsl
