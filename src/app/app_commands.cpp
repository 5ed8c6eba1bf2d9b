#include "app/app_commands.h"

#include "commands/file_metadata/commands.h"
#include "commands/files_index/commands.h"
#include "commands/history/commands.h"
#include "commands/macros/commands.h"
#include "commands/media_library/commands.h"
#include "commands/move_copy/commands.h"
#include "commands/music_fixer/commands.h"
#include "commands/organizer/commands.h"
#include "commands/photo/commands.h"
#include "commands/preview/commands.h"
#include "commands/settings/commands.h"
#include "commands/system_renamer/commands.h"
#include "commands/updates/commands.h"

namespace tsl {

CommandTable app_commands() {
  static const CommandTable table{
      settings_commands(),
      files_index_commands(),
      history_commands(),
      preview_commands(),
      system_renamer_commands(),
      macros_commands(),
      updates_commands(),
      organizer_commands(),
      move_copy_commands(),
      file_metadata_commands(),
      music_fixer_commands(),
      media_library_commands(),
      photo_commands(),
  };
  return table;
}

}  // namespace tsl
