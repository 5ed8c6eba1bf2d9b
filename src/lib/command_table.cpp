// The command table: every family's commands, in one place.
#include <vector>

#include "commands/files_index/commands.h"
#include "commands/history/commands.h"
#include "commands/macros/commands.h"
#include "commands/organizer/commands.h"
#include "commands/rules_engine/commands.h"
#include "commands/settings/commands.h"
#include "commands/system_renamer/commands.h"
#include "commands/updates/commands.h"
#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> all;
    for (auto family : {
             settings_commands(),
             files_index_commands(),
             history_commands(),
             rules_engine_commands(),
             system_renamer_commands(),
             macros_commands(),
             updates_commands(),
             organizer_commands(),
         })
      all.insert(all.end(), family.begin(), family.end());
    return all;
  }();
  return table;
}

}  // namespace tsl
