// The calls of tsl-invoke: each made as the page would, its outcome printed
// as one line.
//
//   int status = invoke_calls(app, {{"get_app_settings", Json::object()}}, stdout, stderr);
//
// Each reply is one line on `out`, {"ok":VALUE} or {"err":TEXT}. A call
// whose task ended by an internal fault without an answer ends the run: a
// line "tsl-invoke: COMMAND ended without an answer (internal fault)" on
// `err`, no line on `out`, the later calls not made, and status 1.
// A call given its arguments as text that is not JSON ends the run the same
// way with "tsl-invoke: bad call line: ..." and status 2. Otherwise the
// status is 0 once every call is settled.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/dispatcher.h"

namespace tsl::tools {

// One call: its name and its arguments as a value, or as text (which the
// dispatcher reads, or the command itself; see CommandCall).
struct ToolCall {
  std::string name;
  Json args = Json::object();
  std::optional<std::string> args_text = std::nullopt;
};

// Serialises the lines of `out`, `err` and the event lines printed meanwhile.
std::mutex& output_mutex();

int invoke_calls(App& app, std::vector<ToolCall> calls, std::FILE* out, std::FILE* err);

}  // namespace tsl::tools
