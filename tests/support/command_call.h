// Test helper: one command call through the real dispatcher, waited for.
#pragma once

#include <gtest/gtest.h>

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
  Outcome o = call_and_wait(app, name, std::move(args));
  return {o.ok, std::move(o.payload)};
}

// Runs the command's body on the calling thread, whatever its kind (used
// where a test changes the calling thread's rights).
inline CallOutcome call_command_here(App& app, const std::string& name, Json args) {
  const CommandSpec* spec = app.commands().find(name);
  if (spec == nullptr) return {false, not_found_text(name)};
  CallOutcome out;
  CommandCall call{name, std::move(args), Responder([&](Outcome o) { out = {o.ok, std::move(o.payload)}; })};
  run_command(app, *spec, call);
  return out;
}

// The calls of a test fixture through `app`: ok() expects a reply (its JSON),
// err() an error text (the text); either failure names the command.
class CommandCalls {
 public:
  explicit CommandCalls(App& app) : app_(app) {}
  CallOutcome call(const std::string& name, Json args) { return call_command(app_, name, std::move(args)); }
  Json ok(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.text;
    return r.json();
  }
  std::string err(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_FALSE(r.ok) << name << ": " << r.text;
    return r.text;
  }

 private:
  App& app_;
};

}  // namespace tsl::testing
