#include "commands/organizer/commands.h"

#include "commands/organizer/empty_dirs.h"
#include "commands/organizer/organize_plan.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

template <class T>
Json list_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// Plan and reply with the plan's items; nothing is moved.
Reply preview_organize(Invocation& inv) {
  auto input = inv.arg<OrganizeInput>("input");
  if (!input) return input.err();
  auto plan = plan_organize(*input);
  if (!plan) return plan.err();
  return list_json(plan->items);
}

Reply organizer_count_files(Invocation& inv) {
  auto sources = inv.arg<std::vector<std::string>>("sourcePaths");
  if (!sources) return sources.err();
  auto filter = inv.arg<std::string>("fileFilter");
  if (!filter) return filter.err();
  return to_json(count_organize_files(*sources, *filter));
}

Reply organizer_list_empty_dirs(Invocation& inv) {
  auto sources = inv.arg<std::vector<std::string>>("sourcePaths");
  if (!sources) return sources.err();
  Json out = Json::array();
  for (const auto& path : list_empty_dirs(*sources)) out.push_back(path_text::lossy_text(path));
  return out;
}

Reply organizer_remove_empty_dirs(Invocation& inv) {
  auto paths = inv.arg<std::vector<std::string>>("paths");
  if (!paths) return paths.err();
  return to_json(remove_empty_dirs(*paths));
}

const CommandSpec kCommands[] = {
    {"preview_organize", RunKind::kSync, &preview_organize},
    {"organizer_count_files", RunKind::kSync, &organizer_count_files},
    {"organizer_list_empty_dirs", RunKind::kSync, &organizer_list_empty_dirs},
    {"organizer_remove_empty_dirs", RunKind::kSync, &organizer_remove_empty_dirs},
};

}  // namespace

std::span<const CommandSpec> organizer_commands() { return kCommands; }

}  // namespace tsl
