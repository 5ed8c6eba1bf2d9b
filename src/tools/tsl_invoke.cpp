// tsl-invoke: runs the back end's start-up against a data folder and makes
// command calls exactly as the page would.
//
//   tsl-invoke --data-dir DIR COMMAND [ARGS_JSON]
//   tsl-invoke --data-dir DIR --calls FILE      (one {"cmd":..,"args":..} per line)
//   tsl-invoke --describe                       (the commands' shapes, lib/command_shape.h)
//
// Each reply is one line on stdout, {"ok":VALUE} or {"err":TEXT}; every event
// emitted meanwhile is a line {"event":NAME,"payload":VALUE} on stderr.
// Exit status: 0 once every call is settled, 1 when a call's task ended by
// an internal fault without an answer (a line on stderr names it; later
// calls are not made), 2 on a usage error, 101 when start-up fails.
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "app/app_commands.h"
#include "app/startup.h"
#include "lib/command_shape.h"
#include "lib/dispatcher.h"
#include "lib/document_json.h"
#include "tools/invoke_calls.h"

namespace {

// Event lines go out through stderr's buffer (made large in main), written
// when it fills and before each reply, not one system call per event.
class StderrEvents : public tsl::EventSink {
 public:
  void emit(std::string_view event, const tsl::Json& payload) override {
    std::string line = "{\"event\":" + tsl::to_compact_json(tsl::Json(std::string(event))) +
                       ",\"payload\":" + tsl::to_compact_json(payload) + "}\n";
    std::lock_guard lock(tsl::tools::output_mutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

// A call line this long is split without building its arguments: "cmd" and
// the text of "args" are found by simdjson's on-demand reader, the rest of
// the line is read as a short line is (with null for the arguments), and the
// arguments' text goes to the call as text, read by the dispatcher or the
// command (one whose text is not JSON is answered kArgsNotJsonText). A line
// this cannot split (a key given twice, no arguments, a text simdjson
// refuses) is read whole, as a short one.
constexpr std::size_t kSplitLineBytes = 64 * 1024;

std::optional<tsl::tools::ToolCall> split_call_line(std::string& line) {
  if (line.size() < kSplitLineBytes || line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  line.reserve(line.size() + simdjson::SIMDJSON_PADDING);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  simdjson::ondemand::object object;
  if (parser.iterate(simdjson::padded_string_view(line.data(), line.size(), line.capacity())).get(doc) ||
      doc.get_object().get(object))
    return std::nullopt;
  std::string_view args;
  int args_seen = 0;
  for (auto field : object) {
    std::string_view key;
    simdjson::ondemand::value value;
    if (field.unescaped_key().get(key) || field.value().get(value)) return std::nullopt;
    if (key != "args") continue;
    ++args_seen;
    simdjson::ondemand::json_type type;
    if (value.type().get(type)) return std::nullopt;
    simdjson::error_code error = simdjson::SUCCESS;
    if (type == simdjson::ondemand::json_type::object) {
      simdjson::ondemand::object o;
      error = value.get_object().get(o);
      if (!error) error = o.raw_json().get(args);
    } else if (type == simdjson::ondemand::json_type::array) {
      simdjson::ondemand::array a;
      error = value.get_array().get(a);
      if (!error) error = a.raw_json().get(args);
    } else {
      args = value.raw_json_token();
    }
    if (error) return std::nullopt;
  }
  if (args_seen != 1) return std::nullopt;
  const std::size_t begin = static_cast<std::size_t>(args.data() - line.data());
  const std::size_t end = begin + args.size();
  tsl::Json rest = tsl::doc::parse_marking_repeats(line.substr(0, begin) + "null" + line.substr(end));
  if (rest.is_discarded() || !rest.is_object() || !rest.contains("cmd") || !rest["cmd"].is_string())
    return std::nullopt;
  // The arguments' text, cut out of the line where it lies.
  line.erase(end);
  line.erase(0, begin);
  return tsl::tools::ToolCall{rest["cmd"].get<std::string>(), tsl::Json::object(), std::move(line)};
}

int usage() {
  std::fprintf(stderr,
               "usage: tsl-invoke --data-dir DIR COMMAND [ARGS_JSON]\n"
               "       tsl-invoke --data-dir DIR --calls FILE\n"
               "       tsl-invoke --describe\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--describe") {
    std::string text = tsl::describe_commands(tsl::app_commands().specs()).dump(2) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::string> calls_file;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (a == "--calls" && i + 1 < argc) {
      calls_file = argv[++i];
    } else if (a.rfind("--", 0) == 0 && rest.empty()) {
      return usage();
    } else {
      rest.push_back(a);
    }
  }
  if (!data_dir) return usage();
  if (calls_file ? !rest.empty() : (rest.empty() || rest.size() > 2)) return usage();

  std::vector<tsl::tools::ToolCall> calls;
  auto parse_args = [](std::string& text, tsl::Json& out) {
    out = tsl::doc::parse_marking_repeats(std::move(text));
    return !out.is_discarded();
  };
  if (calls_file) {
    std::ifstream in(*calls_file);
    if (!in) {
      std::fprintf(stderr, "tsl-invoke: cannot read %s\n", calls_file->c_str());
      return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (auto call = split_call_line(line)) {
        calls.push_back(std::move(*call));
        continue;
      }
      tsl::Json entry;
      // A large line is released once read; should it then not be a call,
      // its value is shown instead.
      if (!parse_args(line, entry) || !entry.is_object() || !entry.contains("cmd") || !entry["cmd"].is_string()) {
        std::string shown = line.empty() && !entry.is_discarded() ? tsl::to_compact_json(entry) : line;
        std::fprintf(stderr, "tsl-invoke: bad call line: %s\n", shown.c_str());
        return 2;
      }
      calls.push_back({entry["cmd"].get<std::string>(),
                       entry.contains("args") ? std::move(entry["args"]) : tsl::Json::object()});
    }
  } else {
    tsl::Json args = tsl::Json::object();
    if (rest.size() == 2 && !parse_args(rest[1], args)) {
      std::fprintf(stderr, "tsl-invoke: ARGS_JSON is not JSON\n");
      return 2;
    }
    calls.push_back({rest[0], std::move(args)});
  }

  static char event_buffer[1 << 16];
  std::setvbuf(stderr, event_buffer, _IOFBF, sizeof event_buffer);
  tsl::App app(std::make_shared<StderrEvents>(), tsl::app_commands());
  if (auto s = tsl::setup_app(app, data_dir); !s) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", s.error().c_str());
    return 101;
  }
  int status = tsl::tools::invoke_calls(app, std::move(calls), stdout, stderr);
  std::fflush(nullptr);
  // Tasks still running are abandoned, as at the app's own exit.
  _exit(status);
}
