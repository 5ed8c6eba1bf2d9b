#include "commands/preview/commands.h"

#include <iterator>
#include <optional>

#include "commands/preview/preview.h"
#include "commands/preview/session_preview.h"
#include "lib/command.h"
#include "lib/document_json.h"
#include "lib/freed_memory.h"

namespace tsl {
namespace {

// Large batches are the rule here (up to every row of a run at once). The
// paths go into one list as they are read from the argument text, without
// a JSON value per path (the rest of the argument is read by its record
// declaration as ever), and the reply is written as JSON text as it is made
// (preview_reply).
constexpr std::string_view kPreviewArgs[] = {"input"};
constexpr std::string_view kPathsAt[] = {"input", "paths"};

// The paths of an argument value when they are all texts, taken out of it
// (the argument's list is left empty); none otherwise, the argument
// untouched, so that the record reader gives its own error.
std::optional<PathList> take_paths(Json* input) {
  if (input == nullptr || !input->is_object()) return std::nullopt;
  auto paths = input->find("paths");
  if (paths == input->end() || !paths->is_array()) return std::nullopt;
  std::size_t bytes = 0;
  for (const Json& path : *paths) {
    if (!path.is_string()) return std::nullopt;
    bytes += path.get_ref<const std::string&>().size();
  }
  PathList list;
  list.reserve(paths->size(), bytes);
  for (Json& path : *paths) {
    list.push_back(path.get_ref<const std::string&>());
    path = nullptr;  // frees the text now
  }
  *paths = Json::array();
  // The texts just freed are many small blocks: handing their pages back
  // keeps the call's peak near the reply's size.
  hand_back_freed_blocks(list.size());
  return list;
}

Reply reply_of(Invocation& inv, std::optional<PathList> paths) {
  auto input = inv.arg<PreviewInput>("input");
  if (!input) return input.err();
  // Taken into the list given or made here, never copied.
  if (!paths) paths = PathList(std::move(input->paths));
  auto text = preview_reply(*paths, *input);
  if (!text) return text.err();
  inv.reply_with_json_text(std::move(*text));
  return Json(nullptr);
}

Reply preview_rename_batch_body(Invocation& inv) {
  std::optional<std::string> text = inv.take_args_text();
  if (!text) return reply_of(inv, take_paths(inv.arg_to_take("input")));
  PathList paths;
  doc::ListTaker taker{[&](std::size_t count, std::size_t bytes) { paths.reserve(count, bytes); },
                       [&](std::string_view path) { paths.push_back(path); }};
  doc::TakenValue args = doc::parse_taking_list(std::move(*text), kPathsAt, taker);
  if (args.value.is_discarded()) return Err(kArgsNotJsonText);
  Invocation own(inv.app(), inv.command(), args.value, inv.arg_keys());
  std::optional<PathList> taken;
  if (args.list_taken) taken = std::move(paths);
  else taken = take_paths(own.arg_to_take("input"));
  Reply reply = reply_of(own, std::move(taken));
  if (auto& written = own.json_text_reply()) inv.reply_with_json_text(std::move(*written));
  return reply;
}

Result<JsonText> session_preview(const SessionPreviewInput& input, db::DbPool& pool) {
  return preview_index_session(pool, input);
}

// The reply is written as text; its shape is the record's it stands for.
CommandSpec session_preview_row() {
  CommandSpec row = command<&session_preview, Lookup::kSharedFirst>("preview_index_session", RunKind::kAsync, {"input"});
  row.shape = shape_of<SessionPreview, SessionPreviewInput>();
  return row;
}

const CommandSpec kCommands[] = {
    {.name = "preview_rename_batch",
     .kind = RunKind::kSync,
     .body = &preview_rename_batch_body,
     .arg_keys = std::vector<std::string_view>(std::begin(kPreviewArgs), std::end(kPreviewArgs)),
     .shape = shape_of<Json, PreviewInput>(),
     .reads_args_text = true},
    // Asynchronous: it reads the session from the index and the disk.
    session_preview_row(),
};

}  // namespace

std::span<const CommandSpec> preview_commands() { return kCommands; }

}  // namespace tsl
