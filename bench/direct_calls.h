// The direct side of the window benchmarks: the back end's commands called
// through the real dispatcher and pool of one process, as the window would
// have them called, with the events received as the page receives them.
//
//   auto events = std::make_shared<TextEvents>();
//   App app{events, app_commands()};
//   Json rows = must(app, "execute_rename_batch", args, &spent);
//
// What they share besides the clock of bench_timing.h: the event sink, the
// session ids of their passes, a command call that ends the program with the
// command's error text when it fails, the replay of the calls a window's run
// made, the history summary the pages send, the database opened into the
// app, and JSON number lists.
#pragma once

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "commands/history/records.h"
#include "db/database.h"
#include "support/command_call.h"

namespace tsl::bench {

// Turns each event into the text a page receives ({event, payload} as
// JSON), as the host does before handing it over; counts them.
class TextEvents : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    const std::string text =
        "{\"event\":" + to_compact_json(Json(std::string(event))) + ",\"payload\":" + to_compact_json(payload) + "}";
    bytes += text.size();
    ++count;
  }
  std::atomic<std::size_t> bytes{0}, count{0};
};

// A version 4 UUID text whose last group is the pass number; `head` holds
// the first four groups and the hyphen after them.
// Opens the database of `data` into `app`'s registry; ends the program with
// the database's text when it cannot be opened.
inline void open_database_or_exit(App& app, const std::filesystem::path& data) {
  auto pool = db::open_database(data);
  if (!pool) {
    std::fprintf(stderr, "open_database: %s\n", pool.error().c_str());
    std::exit(1);
  }
  app.registry().manage(*pool);
}

inline std::string session_id(const char* head, int pass) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%012d", head, pass);
  return text;
}

// The reply of one call through the real dispatcher; exits on an error.
// With `spent`, adds the milliseconds of the call itself (reading the reply
// text afterwards not included).
inline Json must(App& app, const char* name, Json args, double* spent = nullptr) {
  const auto start = Clock::now();
  auto r = tsl::testing::call_command(app, name, std::move(args));
  if (spent != nullptr) *spent += ms_since(start);
  if (!r.ok) {
    std::fprintf(stderr, "%s: %s\n", name, r.text.c_str());
    std::exit(1);
  }
  return r.json();
}

// The calls of a file of {"cmd":..,"args":..} lines (window_calls.mjs
// writes those a window's timed run made), made in order, each reply handed
// to `each`; the milliseconds spent in the calls alone, in all and by
// command.
struct Replayed {
  double ms = 0;
  std::map<std::string, double> ms_by_command;
  std::map<std::string, int> calls_by_command;
};

inline Replayed replay_calls(App& app, const std::string& file,
                             const std::function<void(const std::string&, const Json&)>& each = {}) {
  Replayed out;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    std::exit(1);
  }
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    Json call = Json::parse(line);
    const std::string cmd = call.at("cmd").get<std::string>();
    double spent = 0;
    const Json reply = must(app, cmd.c_str(), std::move(call.at("args")), &spent);
    out.ms += spent;
    out.ms_by_command[cmd] += spent;
    ++out.calls_by_command[cmd];
    if (each) each(cmd, reply);
  }
  return out;
}

// {"cmd": ms, ...} and {"cmd": calls, ...} as JSON texts.
inline std::string by_command_json(const Replayed& r) {
  Json ms = Json::object(), calls = Json::object();
  for (const auto& [cmd, v] : r.ms_by_command) ms[cmd] = static_cast<double>(static_cast<long long>(v * 10)) / 10;
  for (const auto& [cmd, n] : r.calls_by_command) calls[cmd] = n;
  return "\"ms_by_command\":" + to_compact_json(ms) + ",\"calls_by_command\":" + to_compact_json(calls);
}

// The `summary` a page sends to append_history_log for a batch's results
// (shared/renameSummary.ts): the counts and the first rows of each kind, as
// summarize_history_items keeps them.
inline Json history_summary(const Json& results) {
  auto rows = de::read<std::vector<HistoryItem>>(results);
  if (!rows) {
    std::fprintf(stderr, "results: %s\n", rows.error().c_str());
    std::exit(1);
  }
  return de::write(summarize_history_items(*rows));
}

// The numbers as a JSON array text.
template <typename T>
std::string json_list(const std::vector<T>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
  return out + "]";
}

}  // namespace tsl::bench
