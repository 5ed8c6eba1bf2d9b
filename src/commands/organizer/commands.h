// Commands of the organizer family: preview_organize, execute_organize,
// organizer_count_files, organizer_list_empty_dirs, organizer_remove_empty_dirs.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> organizer_commands();

}  // namespace tsl
