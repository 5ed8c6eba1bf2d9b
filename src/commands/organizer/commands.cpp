/*
 * Connects the page to the organizer: previewing and running a plan, counting files, and listing
 * and removing empty folders. The handlers hold no state and pass their arguments straight on.
 * Preview and execution are separate calls that share only the input, so a run does not reuse the
 * plan shown before.
 */
#include "commands/organizer/commands.h"

#include "commands/organizer/empty_dirs.h"
#include "commands/organizer/organize_plan.h"
#include "commands/organizer/organize_run.h"
#include "lib/command.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

// Plan and reply with the plan's files; nothing is moved.
Result<JsonText> preview_organize(const OrganizeInput& input) {
  // A planning error fails the whole command; there is no partial preview.
  auto plan = plan_organize(input);
  if (!plan) return plan.err();
  return JsonText{organize_preview_text(*plan)};
}

// Plan, then move or copy each planned file; failures of single files are
// counted in the result.
Result<OrganizeResult> execute_organize(const OrganizeInput& input) { return run_organize(input); }

OrganizeCountResult organizer_count_files(const std::vector<std::string>& source_paths, const std::string& file_filter) {
  return count_organize_files(source_paths, file_filter);
}

std::vector<std::string> organizer_list_empty_dirs(const std::vector<std::string>& source_paths) {
  // Folder names may hold bytes that are not UTF-8, so each is made lossy text before it goes into
  // the reply.
  std::vector<std::string> paths = list_empty_dirs(source_paths);
  for (auto& path : paths) path = path_text::lossy_text(path);
  return paths;
}

RemoveEmptyDirsResult organizer_remove_empty_dirs(const std::vector<std::string>& paths) {
  return remove_empty_dirs(paths);
}

// Only execute_organize is registered as asynchronous; the other four are synchronous.
const CommandSpec kCommands[] = {
    command<&preview_organize>("preview_organize", RunKind::kSync, {"input"}),
    command<&execute_organize>("execute_organize", RunKind::kAsync, {"input"}),
    command<&organizer_count_files>("organizer_count_files", RunKind::kSync, {"sourcePaths", "fileFilter"}),
    command<&organizer_list_empty_dirs>("organizer_list_empty_dirs", RunKind::kSync, {"sourcePaths"}),
    command<&organizer_remove_empty_dirs>("organizer_remove_empty_dirs", RunKind::kSync, {"paths"}),
};

}  // namespace

std::span<const CommandSpec> organizer_commands() { return kCommands; }

}  // namespace tsl
