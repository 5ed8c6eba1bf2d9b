#include "commands/rules_engine/commands.h"

#include <malloc.h>

#include <iterator>
#include <optional>

#include "commands/rules_engine/preview.h"

#include "lib/command.h"

namespace tsl {
namespace {

// Large batches are the rule here (up to every row of a run at once), so
// the reply is written as JSON text directly (preview_reply) rather than
// built as a tree from a record declaration, and the paths are moved out of
// the arguments into one list rather than copied.
constexpr std::string_view kPreviewArgs[] = {"input"};
constexpr std::size_t kTrimAfterPaths = 100000;

// The paths of the argument when they are all texts, taken out of it (the
// argument's list is left empty); none otherwise, the argument untouched,
// so that the record reader gives its own error.
std::optional<PathList> take_paths(Json* input) {
  if (input == nullptr || !input->is_object()) return std::nullopt;
  auto paths = input->find("paths");
  if (paths == input->end() || !paths->is_array()) return std::nullopt;
  std::size_t bytes = 0;
  for (const Json& path : *paths) {
    if (!path.is_string()) return std::nullopt;
    bytes += path.get_ref<const std::string&>().size() + 1;
  }
  PathList list;
  list.reserve(paths->size(), bytes);
  for (Json& path : *paths) {
    list.push_back(path.get_ref<const std::string&>());
    path = nullptr;  // frees the text now
  }
  *paths = Json::array();
  // The texts just freed are many small blocks the allocator would keep;
  // handing their pages back keeps the call's peak near the reply's size.
  if (list.size() >= kTrimAfterPaths) ::malloc_trim(0);
  return list;
}

Reply preview_rename_batch_body(Invocation& inv) {
  std::optional<PathList> paths = take_paths(inv.arg_to_take("input"));
  auto input = inv.arg<PreviewInput>("input");
  if (!input) return input.err();
  auto text = paths ? preview_reply(std::move(*paths), *input) : preview_reply(PathList(std::move(input->paths)), *input);
  if (!text) return text.err();
  inv.reply_with_json_text(std::move(*text));
  return Json(nullptr);
}

const CommandSpec kCommands[] = {
    {.name = "preview_rename_batch",
     .kind = RunKind::kSync,
     .body = &preview_rename_batch_body,
     .arg_keys = std::vector<std::string_view>(std::begin(kPreviewArgs), std::end(kPreviewArgs)),
     .shape = shape_of<Json, PreviewInput>()},
};

}  // namespace

std::span<const CommandSpec> rules_engine_commands() { return kCommands; }

}  // namespace tsl
