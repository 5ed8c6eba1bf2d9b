// The command envelope: lookup, argument extraction, replies, settling.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_commands.h"
#include "lib/dispatcher.h"
#include "lib/poison_mutex.h"
#include "lib/runtime.h"

namespace tsl {
namespace {

// The responder captures this object's address, so a Recorder must outlive every copy of its
// responder. Appending takes no lock. Keeping a list lets a test tell no answer, one answer and
// repeated answers apart.
struct Recorder {
  std::vector<Outcome> outcomes;
  Responder responder() {
    return Responder([this](Outcome o) { outcomes.push_back(std::move(o)); });
  }
};

TEST(Dispatcher, LooksUpNamesExactly) {
  const CommandTable table = app_commands();
  ASSERT_NE(table.find("get_supported_extensions"), nullptr);
  // Near misses: changed case, a trailing space, one letter short, empty, and a longer text that
  // begins with a real name.
  for (const char* name : {"Get_supported_extensions", "get_supported_extensions ", "get_supported_extension", "",
                           "get_supported_extensions_and_more_x", "abc", "GET_SUPPORTED_EXTENSIONS"})
    EXPECT_EQ(table.find(name), nullptr) << name;
  EXPECT_EQ(table.find(std::string(300, 'a')), nullptr);
  EXPECT_EQ(not_found_text("read_exif"), "Command read_exif not found");
}

TEST(Dispatcher, EveryNameIsUniqueAndWithinLengthBounds) {
  std::set<std::string_view> names;
  const CommandTable table = app_commands();
  for (const auto& spec : table) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_GE(spec.name.size(), 9u) << spec.name;
    EXPECT_LE(spec.name.size(), 31u) << spec.name;
    // The addresses are compared, so find must return the table's own element, not a copy or an
    // earlier entry of the same name. The loop variable has to be a reference for this to hold.
    EXPECT_EQ(table.find(spec.name), &spec);
  }
}

TEST(Dispatcher, UnknownNameIsNotAnswered) {
  App app(nullptr, app_commands());
  Recorder rec;
  // A false result means the responder was left untouched, so the caller still has to answer the
  // call.
  EXPECT_FALSE(dispatch_command(app, CommandCall{"no_such_command", Json::object(), rec.responder()}));
  EXPECT_TRUE(rec.outcomes.empty());
}

TEST(Dispatcher, CommandWithoutArgumentsIgnoresWhateverIsSent) {
  App app(nullptr, app_commands());
  for (const char* args : {R"({})", R"({"extra":1,"paths":null})", R"([1,2])", R"("text")", "null"}) {
    Recorder rec;
    ASSERT_TRUE(dispatch_command(app, CommandCall{"get_supported_extensions", Json::parse(args), rec.responder()}));
    ASSERT_EQ(rec.outcomes.size(), 1u) << args;
    EXPECT_TRUE(rec.outcomes[0].ok);
    // The payload is JSON text and is parsed before use. The count is exact, so a change to the
    // supported extensions has to be matched here.
    EXPECT_EQ(Json::parse(rec.outcomes[0].payload)["allExtensions"].size(), 70u);
  }
}

TEST(Invocation, TakesArgumentsByKindWithTheExactTexts) {
  App app(nullptr, app_commands());
  Json args = Json::parse(R"({"path":"/a","num":5,"nul":null,"empty":"","paths":["x",1]})");
  Invocation inv(app, "read_exif", args);

  EXPECT_EQ(*inv.arg<std::string>("path"), "/a");
  EXPECT_EQ(inv.arg<std::string>("missing").error(),
            "invalid args `missing` for command `read_exif`: command read_exif missing required key missing");
  EXPECT_EQ(inv.arg<std::string>("num").error(),
            "invalid args `num` for command `read_exif`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(inv.arg<std::string>("nul").error(),
            "invalid args `nul` for command `read_exif`: invalid type: null, expected a string");
  // The first element is a valid string, so the error comes from the second. The message names the
  // argument but not the position in the list.
  EXPECT_EQ(inv.arg<std::vector<std::string>>("paths").error(),
            "invalid args `paths` for command `read_exif`: invalid type: integer `1`, expected a string");

  // An optional argument treats a missing key and a null alike, as an empty optional without an
  // error. An empty string still counts as a value, and a wrong type is still refused.
  EXPECT_FALSE(inv.arg<std::optional<std::string>>("missing")->has_value());
  EXPECT_FALSE(inv.arg<std::optional<std::string>>("nul")->has_value());
  // The first star opens the result, the second the optional inside it.
  EXPECT_EQ(**inv.arg<std::optional<std::string>>("empty"), "");
  EXPECT_EQ(inv.arg<std::optional<std::string>>("num").error(),
            "invalid args `num` for command `read_exif`: invalid type: integer `5`, expected a string");

  // Taken as raw Json, null is a value in its own right and only a missing key fails, so this form
  // can tell the two apart.
  EXPECT_TRUE(inv.arg<Json>("nul")->is_null());
  EXPECT_EQ(inv.arg<Json>("missing").error(),
            "invalid args `missing` for command `read_exif`: command read_exif missing required key missing");
}

TEST(Invocation, ArgumentsThatAreNotAnObjectMissEveryKey) {
  App app(nullptr, app_commands());
  for (const char* text : {"[\"/a\"]", "\"/a\"", "null", "7"}) {
    Json args = Json::parse(text);
    Invocation inv(app, "read_exif", args);
    // Arrays, strings, null and numbers behave like an object without keys: required arguments
    // report a missing key and optional ones come back empty.
    EXPECT_EQ(inv.arg<std::string>("path").error(),
              "invalid args `path` for command `read_exif`: command read_exif missing required key path");
    EXPECT_FALSE(inv.arg<std::optional<std::string>>("path")->has_value());
  }
}

TEST(Responder, SettlesOnceFromAnyThread) {
  std::atomic<int> count{0};
  Responder r([&](Outcome) { count++; });
  std::vector<std::thread> threads;
  // Each thread rejects through its own copy, so the copies must share one settled state for the
  // count to stay at 1. The lambda is mutable because a captured copy is const otherwise.
  for (int i = 0; i < 8; ++i) threads.emplace_back([r]() mutable { r.reject("x"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.load(), 1);
  EXPECT_TRUE(r.settled());
}

Reply throwing_body(Invocation&) { throw std::runtime_error("boom"); }
Reply null_body(Invocation&) { return Json(nullptr); }
Reply error_body(Invocation&) { return Err("Not a directory"); }
// The body itself succeeds; the failure comes later, when a lone 0xFF byte has to be written as
// JSON text.
Reply bad_utf8_body(Invocation&) { return Json(std::string("\xff")); }

TEST(Dispatcher, RepliesNullErrorsAndUnwritableValues) {
  App app(nullptr, app_commands());
  // Builds the spec by hand and passes it straight to run_command, so these bodies need no entry
  // in the command table. Each run gets a new Recorder.
  auto run = [&](CommandBody body) {
    Recorder rec;
    CommandCall call{"x", Json::object(), rec.responder()};
    CommandSpec spec{"x", RunKind::kSync, body};
    run_command(app, spec, call);
    // A fatal assertion cannot be used in a lambda that returns a value, so at(0) stops the run by
    // throwing if nothing was recorded.
    EXPECT_EQ(rec.outcomes.size(), 1u);
    return rec.outcomes.at(0);
  };
  EXPECT_EQ(run(null_body).payload, "null");
  auto e = run(error_body);
  EXPECT_FALSE(e.ok);
  // Error text is passed on as it is, without JSON quotes, while a successful payload is JSON
  // text.
  EXPECT_EQ(e.payload, "Not a directory");
  auto w = run(bad_utf8_body);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.payload, kReplyNotUtf8Text);
}

TEST(Runtime, AFaultingTaskEndsAloneAndSettlesNothing) {
  App app(nullptr, app_commands());
  Recorder faulty;
  CommandSpec spec{"x", RunKind::kAsync, throwing_body};
  // The task holds a share of the call, so the call lives as long as the task needs it. The app
  // and spec are captured by reference and must outlive the task.
  auto call = std::make_shared<CommandCall>(CommandCall{"x", Json::object(), faulty.responder()});
  Runtime::shared().spawn([&app, &spec, call] { run_command(app, spec, *call); });

  std::mutex m;
  std::condition_variable cv;
  bool ran = false;
  Runtime::shared().spawn([&] {
    std::lock_guard lock(m);
    ran = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  // The predicate covers a task that finished before the wait began as well as spurious wakeups.
  // The time limit turns a runtime that died with the faulting task into a failure, not a hang.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
  EXPECT_EQ(Runtime::shared().block_on([] { return 41 + 1; }), 42);
  // An exception leaves the call unanswered; it is not turned into an error reply.
  EXPECT_TRUE(faulty.outcomes.empty());
}

TEST(PoisonMutex, AFailureInsideTheLockPoisonsItForGood) {
  PoisonMutex<std::vector<int>> m;
  {
    auto g = m.lock();
    ASSERT_TRUE(g.ok());
    (*g)->push_back(1);
  }
  // A guard released in the normal way leaves the mutex usable.
  EXPECT_FALSE(m.is_poisoned());
  try {
    auto g = m.lock();
    (*g)->push_back(2);
    // The exception destroys the guard while the stack unwinds, and that is what poisons the
    // mutex. Later lock() calls then return an error in place of access to the data.
    throw std::runtime_error("fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.is_poisoned());
  auto again = m.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(Registry, FirstRegistrationWins) {
  Registry r;
  EXPECT_EQ(r.get<int>(), nullptr);
  EXPECT_TRUE(r.manage(std::make_shared<int>(1)));
  // Values are keyed by type, so a second int is refused and the first stays in place.
  EXPECT_FALSE(r.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*r.get<int>(), 1);
}

// tsl-invoke: the developer tool drives the same dispatcher.
std::string run_tool(const std::string& args, int* status) {
  // The arguments go to the shell as written, so callers must quote JSON themselves. Standard
  // error is dropped, leaving only standard output to compare.
  std::string cmd = std::string(TESSALY_BIN_DIR) + "/tsl-invoke " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Waits for the tool to end and returns a wait status, from which the exit code is then
  // extracted.
  int rc = pclose(p);
  *status = WEXITSTATUS(rc);
  return out;
}

TEST(TslInvoke, PrintsOneLinePerCall) {
  // The process id keeps test processes running at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("tsl-invoke-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  int status = -1;
  // A command that fails still exits with 0, because its error is a regular output line. Status 2
  // is for calls the tool cannot start on, such as a missing data folder option or malformed JSON,
  // as checked at the end.
  auto out = run_tool("--data-dir " + dir.string() + " read_exif '{}'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "{\"err\":\"invalid args `path` for command `read_exif`: command read_exif missing required key path\"}\n");

  out = run_tool("--data-dir " + dir.string() + " get_supported_extensions", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("{\"ok\":{\"images\":[\"arw\"", 0), 0u) << out;

  // The temporary stream closes at the end of this statement, so the file is complete before the
  // tool reads it. The unknown command comes first to show that later calls still run.
  std::ofstream(dir / "calls") << R"({"cmd":"nope_nope_nope","args":{}})" "\n"
                               << R"({"cmd":"get_supported_extensions"})" "\n";
  out = run_tool("--data-dir " + dir.string() + " --calls " + (dir / "calls").string(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), "{\"err\":\"Command nope_nope_nope not found\"}");
  EXPECT_NE(out.find("\n{\"ok\":"), std::string::npos);

  run_tool("get_supported_extensions", &status);
  EXPECT_EQ(status, 2);
  run_tool("--data-dir " + dir.string() + " x '{not json'", &status);
  EXPECT_EQ(status, 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tsl
