// Commands of the file details family: get_file_metadata, the record the
// details panel shows of one path.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> file_metadata_commands();

}  // namespace tsl
