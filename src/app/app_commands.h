// The composition root's command table: every family's commands, in one
// place. The host, tsl-invoke, the tests and the benchmarks hand it to their
// App:
//
//   App app(events, app_commands());
//
// A new family adds its `xxx_commands()` to the list in app_commands.cpp.
#pragma once

#include "lib/command_table.h"

namespace tsl {

// The full table, built on first use; copies share it.
CommandTable app_commands();

}  // namespace tsl
