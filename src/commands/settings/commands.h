// Commands of the settings family: get_app_settings, save_app_settings.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> settings_commands();

}  // namespace tsl
