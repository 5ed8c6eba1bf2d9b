// Test helper: one command call through the real dispatcher, waited for.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "lib/dispatcher.h"

namespace tsl::testing {

struct CallOutcome {
  bool ok = false;
  std::string text;  // the JSON text when ok, else the error text
  Json json() const { return parse_json_or_discarded(text); }
};

// Dispatches the call as the page would (async commands run on the shared
// runtime) and waits until it is settled.
inline CallOutcome call_command(App& app, const std::string& name, Json args) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  CallOutcome out;
  Responder responder([&](Outcome o) {
    std::lock_guard lock(m);
    out = {o.ok, std::move(o.payload)};
    done = true;
    cv.notify_one();
  });
  CommandCall call{name, std::move(args), responder};
  if (!dispatch_command(app, std::move(call))) return {false, not_found_text(name)};
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
  return out;
}

// Runs the command's body on the calling thread, whatever its kind (used
// where a test changes the calling thread's rights).
inline CallOutcome call_command_here(App& app, const std::string& name, Json args) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return {false, not_found_text(name)};
  CallOutcome out;
  CommandCall call{name, std::move(args), Responder([&](Outcome o) { out = {o.ok, std::move(o.payload)}; })};
  run_command(app, *spec, call);
  return out;
}

}  // namespace tsl::testing
