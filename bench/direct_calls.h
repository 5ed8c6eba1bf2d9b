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
// command's error text when it fails, and JSON number lists.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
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

// The numbers as a JSON array text.
template <typename T>
std::string json_list(const std::vector<T>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
  return out + "]";
}

}  // namespace tsl::bench
