// Commands of the media tools family.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> file_metadata_commands();

}  // namespace tsl
