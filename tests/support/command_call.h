// Test helpers: one command call through the real dispatcher, waited for,
// and the base of a fixture whose tests call commands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app_commands.h"
#include "db/database.h"
#include "lib/dispatcher.h"
#include "support/temp_dir.h"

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

// The outcome of `name` called with `args`, as the page would receive it;
// an unknown name gives the dispatcher's "Command {} not found".
inline Outcome invoke(App& app, const std::string& name, Json args = Json::object()) {
  return call_and_wait(app, name, std::move(args));
}

// The reply as JSON when the call resolved, else a JSON string "ERR: text".
inline Json invoke_json(App& app, const std::string& name, Json args = Json::object()) {
  Outcome o = invoke(app, name, std::move(args));
  if (!o.ok) return Json("ERR: " + o.payload);
  return Json::parse(o.payload);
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

// A fixture over an App of its own with the whole command table (events into
// `events` when given): its tests call call(), ok() and err() as above.
class CommandTest : public ::testing::Test {
 protected:
  explicit CommandTest(std::shared_ptr<EventSink> events = nullptr) : app(std::move(events), app_commands()) {}

  App app;
  CommandCalls calls{app};

  CallOutcome call(const std::string& name, Json args) { return calls.call(name, std::move(args)); }
  Json ok(const std::string& name, Json args) { return calls.ok(name, std::move(args)); }
  std::string err(const std::string& name, Json args) { return calls.err(name, std::move(args)); }
};

// A CommandTest whose App has a database of its own: a fresh tsl.db in `data`,
// opened before each test.
class DatabaseCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    auto opened = db::open_database(data.path());
    ASSERT_TRUE(opened) << opened.error();
    pool = *opened;
    app.registry().manage(pool);
  }

  TempDir data;
  std::shared_ptr<db::DbPool> pool;
};

}  // namespace tsl::testing
