// A call whose asynchronous task faults must end the wait, in the tool as in
// the helper it is built on, instead of blocking for ever.
#include "tools/invoke_calls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "lib/command.h"

namespace tsl {
namespace {

// Runs a few tiny commands through call_and_wait and then through invoke_calls, to pin down which
// failures still count as answers. A throw in an async command leaves the call unanswered, while a
// sync throw, a missing argument and an unknown name come back as ordinary errors. The second test
// shows that invoke_calls carries on past such errors but stops at an unanswered call.
std::string fault(const std::string& why) { throw std::runtime_error(why); }
std::string echo(const std::string& text) { return text; }

// The same throwing function is registered under two names, so the fault tests differ only in
// RunKind.
const CommandSpec kCommands[] = {
    command<&fault>("fault_async", RunKind::kAsync, {"why"}),
    command<&fault>("fault_sync", RunKind::kSync, {"why"}),
    command<&echo>("echo_async", RunKind::kAsync, {"text"}),
};

// Everything written to a FILE* so far.
std::string contents(std::FILE* f) {
  // Flush before rewinding and reading, since the stream was last used for writing.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  // c is an int so that EOF stays distinct from a 0xFF byte.
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

TEST(CallAndWait, AnAsyncTaskThatFaultsEndsTheWaitAsUnanswered) {
  App app(nullptr, CommandTable{kCommands});
  for (int i = 0; i < 20; ++i) {  // the task may end before or after the wait begins
    Outcome o = call_and_wait(app, "fault_async", Json{{"why", "boom"}});
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.unanswered);
    EXPECT_EQ(o.payload, kUnansweredCallText);
  }
  // Settled calls, the sync fault and an unknown name are answers.
  Outcome sync = call_and_wait(app, "fault_sync", Json{{"why", "boom"}});
  EXPECT_FALSE(sync.unanswered);
  EXPECT_EQ(sync.payload, "internal error: boom");
  Outcome ok = call_and_wait(app, "echo_async", Json{{"text", "hi"}});
  EXPECT_TRUE(ok.ok);
  EXPECT_FALSE(ok.unanswered);
  // A successful payload is JSON text, so the string hi keeps its quotes; error payloads are
  // compared as plain text.
  EXPECT_EQ(ok.payload, "\"hi\"");
  Outcome missing = call_and_wait(app, "no_such", Json::object());
  EXPECT_FALSE(missing.unanswered);
  EXPECT_EQ(missing.payload, "Command no_such not found");
  Outcome bad = call_and_wait(app, "echo_async", Json::object());
  EXPECT_FALSE(bad.unanswered);
  EXPECT_EQ(bad.payload, "invalid args `text` for command `echo_async`: command echo_async missing required key text");
}

TEST(InvokeCalls, StopsWithStatusOneAndAStderrLineAtAnUnansweredCall) {
  App app(nullptr, CommandTable{kCommands});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  // The unknown name yields an err line and the run goes on; fault_async ends it, so "never" must
  // not appear in the output.
  int status = tools::invoke_calls(app,
                                   {{"echo_async", Json{{"text", "first"}}},
                                    {"no_such", Json::object()},
                                    {"fault_async", Json{{"why", "boom"}}},
                                    {"echo_async", Json{{"text", "never"}}}},
                                   out, err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(contents(out), "{\"ok\":\"first\"}\n{\"err\":\"Command no_such not found\"}\n");
  EXPECT_EQ(contents(err), "tsl-invoke: fault_async ended without an answer (internal fault)\n");
  std::fclose(out);
  std::fclose(err);

  // Fresh files keep the first run's output out of these comparisons.
  out = std::tmpfile();
  err = std::tmpfile();
  EXPECT_EQ(tools::invoke_calls(app, {{"echo_async", Json{{"text", "a"}}}, {"fault_sync", Json{{"why", "x"}}}}, out, err),
            0);
  EXPECT_EQ(contents(out), "{\"ok\":\"a\"}\n{\"err\":\"internal error: x\"}\n");
  EXPECT_EQ(contents(err), "");
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace tsl
