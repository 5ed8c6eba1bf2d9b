/*
 * Turns a command table into one JSON description by calling each row's shape function.
 */
#include "lib/command_shape.h"

namespace tsl {

Json describe_commands(std::span<const CommandSpec> table) {
  Json commands = Json::array();
  // Shared by all rows: a record that several commands use is described by the first and only
  // named by the others.
  Json records = Json::object();
  for (const CommandSpec& spec : table) {
    Json entry = {{"name", std::string(spec.name)}, {"runs", spec.kind == RunKind::kSync ? "sync" : "async"}};
    if (spec.shape != nullptr) {
      Json shape = spec.shape(spec, records);
      entry["args"] = std::move(shape["args"]);
      entry["reply"] = std::move(shape["reply"]);
    }
    commands.push_back(std::move(entry));
  }
  return Json{{"commands", std::move(commands)}, {"records", std::move(records)}};
}

}  // namespace tsl
