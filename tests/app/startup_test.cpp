#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "app/app_commands.h"
#include "commands/macros/macros.h"
#include "commands/settings/settings.h"
#include "db/database.h"
#include "app/startup.h"
#include "support/command_call.h"
#include "support/process.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using tsl::testing::invoke_json;
using tsl::testing::ProcessResult;
using tsl::testing::run_process;
using tsl::testing::TempDir;

const std::string kInvoke = std::string(TESSALY_BIN_DIR) + "/tsl-invoke";
// Must match, letter for letter, what main in tsl-invoke prints before the error text, since the
// tests compare the whole of stderr.
const std::string kFailurePrefix = "Failed to setup app: error encountered during setup hook: ";

ProcessResult tsl_invoke(const fs::path& dir, const std::string& command, const std::string& args = "{}",
                         bool as_nobody = false) {
  // Every call is a new process that goes through the whole start-up before its one command, so a
  // start that fails shows as status 101 with nothing on stdout.
  return run_process({kInvoke, "--data-dir", dir.string(), command, args}, as_nobody);
}

// Sets environment variables for one scope and restores them after.
class Env {
 public:
  void set(const char* name, const char* value) {
    // The old value is copied into a string before the variable changes, because setenv may
    // invalidate the pointer that getenv returned. An unset variable is kept as nullopt, apart
    // from one set to an empty text.
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~Env() {
    // Undone last to first, so that a variable set twice gets back its first value: with 0 at the
    // start, then 1 and 2 set, saved_ holds 0 and 1, and the loop puts back 1, then 0.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Startup, TheDataFolderComesFromXdgDataHomeOrTheHomeFolder) {
  struct Case {
    // Null leaves the variable unset, a different case from an empty text. Both fall back to the
    // home folder, and so does a relative path.
    const char* xdg;
    const char* home;
    const char* expected;  // null: fails
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/com.tsl.app"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.tsl.app"},
      {"", "/home/u", "/home/u/.local/share/com.tsl.app"},
      {nullptr, "/home/u", "/home/u/.local/share/com.tsl.app"},
      {nullptr, "", nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Made anew in each turn, so one case's variables are put back before the next case sets its
    // own.
    Env env;
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    auto dir = resolve_app_data_dir();
    if (c.expected) {
      ASSERT_TRUE(dir.ok());
      EXPECT_EQ(dir->string(), c.expected);
    } else {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error(), "Failed to resolve app data directory: unknown path");
      // The error must come through setup_app unchanged, and no pool may be registered by then.
      App app(nullptr, app_commands());
      auto s = setup_app(app, std::nullopt);
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), "Failed to resolve app data directory: unknown path");
      EXPECT_EQ(app.registry().get<db::DbPool>(), nullptr);
    }
  }
}

TEST(Startup, WithoutAGivenFolderTheDatabaseGoesIntoTheUserDataFolder) {
  TempDir dir;
  Env env;
  env.set("XDG_DATA_HOME", dir.path().c_str());
  App app(nullptr, app_commands());
  ASSERT_TRUE(setup_app(app, std::nullopt).ok());
  // The com.tsl.app folder is added below the user's data folder, whereas a folder given to
  // setup_app is used as it stands.
  EXPECT_TRUE(fs::exists(dir / "com.tsl.app/tsl.db"));
}

TEST(Startup, RegistersPoolSettingsAndMacrosAndKeepsTheFirstRegistration) {
  TempDir dir;
  App app(nullptr, app_commands());
  ASSERT_TRUE(setup_app(app, dir.path()).ok());
  auto pool = app.registry().get<db::DbPool>();
  auto settings = app.registry().get<SettingsStore>();
  auto macros = app.registry().get<MacroStore>();
  ASSERT_TRUE(pool && settings && macros);
  EXPECT_EQ(invoke_json(app, "get_rule_macros"), Json::array());
  // A second set-up keeps the values already registered.
  ASSERT_TRUE(setup_app(app, dir.path()).ok());
  // The pointers themselves are compared, so an equal but newly made pool or store would fail.
  EXPECT_EQ(app.registry().get<db::DbPool>(), pool);
  EXPECT_EQ(app.registry().get<SettingsStore>(), settings);
  EXPECT_EQ(app.registry().get<MacroStore>(), macros);
}

TEST(Startup, SettingsAndMacrosPersistAcrossProcesses) {
  TempDir dir;
  const fs::path data = dir / "com.tsl.app";
  // The three folder_load fields are left out here; the read below must give them as true, "all"
  // and an empty text.
  auto saved = tsl_invoke(data, "save_app_settings",
                          R"({"settings":{"theme":"light","default_tab":"media_renamer","auto_check_updates":false,)"
                          R"("conflict_resolution_default":"skip","listing_font_size":"small"}})");
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(saved.out, "{\"ok\":null}\n");
  auto macro = tsl_invoke(data, "save_rule_macro",
                          R"({"macroId":"m","name":"N","description":"D","ruleChain":[{"id":"trim","parameters":{}}]})");
  EXPECT_EQ(macro.out, "{\"ok\":\"m\"}\n");

  auto settings = tsl_invoke(data, "get_app_settings");
  EXPECT_EQ(settings.status, 0);
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(settings.out,
            R"({"ok":{"theme":"light","default_tab":"media_renamer","auto_check_updates":false,)"
            R"("conflict_resolution_default":"skip","listing_font_size":"small","folder_load_recursive":true,)"
            R"("folder_load_categories":"all","folder_load_custom_extensions":""}})"
            "\n");
  // The macro was saved without a kind, yet it must be found under "rule" and carry that as its
  // macro_kind.
  auto macros = tsl_invoke(data, "get_rule_macros", R"({"macroKind":"rule"})");
  EXPECT_EQ(macros.out,
            R"({"ok":[{"macro_id":"m","name":"N","description":"D","rule_chain":[{"id":"trim","parameters":{}}],"macro_kind":"rule"}]})"
            "\n");
  auto deleted = tsl_invoke(data, "delete_rule_macro", R"({"macroId":"m"})");
  EXPECT_EQ(deleted.out, "{\"ok\":null}\n");
  EXPECT_EQ(tsl_invoke(data, "get_rule_macros").out, "{\"ok\":[]}\n");
}

// The file's bytes, to show that a failed start left it alone.
std::string bytes_of(const fs::path& p) {
  // A file that cannot be opened reads as an empty string, so comparing two readings proves
  // something only for a file known to exist.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Startup, ADatabaseThatCannotServeEndsTheStartWith101) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string error;
  } cases[] = {
      {"not a database",
       [](const fs::path& d) {
         // An SQLite file starts with a fixed header text. These 5000 letters do not, so SQLite
         // answers with code 26.
         fs::create_directories(d);
         std::ofstream(d / "tsl.db") << std::string(5000, 'j');
       },
       "error returned from database: (code: 26) file is not a database"},
      {"written by a newer build",
       [](const fs::path& d) {
         // The database is first brought fully up to date, then given a record of a migration that
         // this build's set does not hold.
         auto pool = db::open_database(d);
         ASSERT_TRUE(pool.ok());
         ASSERT_TRUE((*pool)
                         ->execute("INSERT INTO _tsl_migrations (version, description, success, checksum, "
                                   "execution_time) VALUES (20270101000000, 'later', TRUE, X'01', 1)")
                         .ok());
       },
       "migration 20270101000000 was previously applied but is missing in the resolved migrations"},
      {"a migration fails",
       [](const fs::path& d) {
         // Only the first four migrations are applied, so the later ones are still due when the
         // child starts. The lone brace stored below is not valid JSON, and the migration named in
         // the expected error fails on it.
         std::vector<db::Migration> four(db::migration_set().begin(), db::migration_set().begin() + 4);
         auto pool = db::open_database(d, four);
         ASSERT_TRUE(pool.ok());
         ASSERT_TRUE(
             (*pool)->execute("INSERT INTO rule_macros (macro_id, name, rule_chain) VALUES ('x', 'x', '{')").ok());
       },
       "while executing migration 20250525000000: error returned from database: (code: 1) malformed JSON"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path data = dir / "com.tsl.app";
    c.prepare(data);
    // Read once prepare has returned, so the bytes include its own writes and any later difference
    // comes from the child.
    const std::string before = bytes_of(data / "tsl.db");
    auto r = tsl_invoke(data, "get_app_settings");
    EXPECT_EQ(r.status, 101) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, kFailurePrefix + c.error + "\n") << c.name;
    EXPECT_EQ(bytes_of(data / "tsl.db"), before) << c.name;
  }
}

TEST(Startup, AReadOnlyFolderEndsTheStartWith101AndDeletesNothing) {
  // Permission bits do not hold back root, so the child has to run as an unprivileged user; where
  // that is impossible the test is skipped.
  if (auto why = tsl::testing::nobody_cannot_run(kInvoke); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // the unprivileged child must reach inside
  // An empty folder that the user cannot write: the file cannot be created.
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  ::chmod(empty.c_str(), 0555);
  auto r = tsl_invoke(empty, "get_app_settings", "{}", /*as_nobody=*/true);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, kFailurePrefix + "error returned from database: (code: 14) unable to open database file\n");
  EXPECT_TRUE(fs::is_empty(empty));

  // A database that needs its reset, in a folder where it cannot be deleted:
  // the second run still finds the changed migration.
  const fs::path held = dir / "held";
  {
    auto pool = db::open_database(held);
    ASSERT_TRUE(pool.ok());
    // A checksum that differs from the build's own makes this migration count as modified.
    ASSERT_TRUE((*pool)->execute("UPDATE _tsl_migrations SET checksum = X'00' WHERE version = 20250302000000").ok());
    // Without write-ahead logging the database needs no side files to be opened, which the child
    // could not create in the read-only folder.
    ASSERT_TRUE((*pool)->execute("PRAGMA journal_mode = DELETE").ok());
  }
  ::chmod((held / "tsl.db").c_str(), 0666);
  ::chmod(held.c_str(), 0555);
  // The file is writable but its folder is not. Deleting a file needs write permission on the
  // folder, so the child can open the database but not remove it.
  const std::string before = bytes_of(held / "tsl.db");
  auto start = std::chrono::steady_clock::now();
  auto reset = tsl_invoke(held, "get_app_settings", "{}", /*as_nobody=*/true);
  // Only a lower bound, so a slow machine cannot fail it; the steady clock is not moved by changes
  // to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(reset.status, 101);
  EXPECT_EQ(reset.err, kFailurePrefix + "migration 20250302000000 was previously applied but has been modified\n");
  EXPECT_EQ(bytes_of(held / "tsl.db"), before);
}

// Record i of the crash test: every field derived from i, so a torn row
// would mix two values of i.
std::string settings_call(int i) {
  // The two flags have opposite parity: i = 7 gives t7, d7 and so on, with auto_check_updates
  // false and folder_load_recursive true.
  Json s = {{"theme", "t" + std::to_string(i)},
            {"default_tab", "d" + std::to_string(i)},
            {"auto_check_updates", i % 2 == 0},
            {"conflict_resolution_default", "c" + std::to_string(i)},
            {"listing_font_size", "f" + std::to_string(i)},
            {"folder_load_recursive", i % 2 == 1},
            {"folder_load_categories", "g" + std::to_string(i)},
            {"folder_load_custom_extensions", "e" + std::to_string(i)}};
  // Compact output holds no line breaks, which matters because a calls file has one call per line.
  return to_compact_json(Json{{"cmd", "save_app_settings"}, {"args", {{"settings", s}}}});
}

std::string macro_call(int i) {
  // Five ids are used in turn, so later saves overwrite earlier rows: i = 1007 goes to m2 under
  // the name n1007.
  Json args = {{"macroId", "m" + std::to_string(i % 5)},
               {"name", "n" + std::to_string(i)},
               {"description", "d" + std::to_string(i)},
               {"ruleChain", {{{"id", "r"}, {"parameters", {{"i", i}}}}}}};
  return to_compact_json(Json{{"cmd", "save_rule_macro"}, {"args", args}});
}

TEST(Startup, AProcessKilledWhileSavingLeavesEveryRowOldOrNew) {
  TempDir dir;
  const fs::path data = dir / "com.tsl.app";
  // The fixed seed repeats the same delays in each run, though where a kill lands still depends on
  // the machine's speed.
  std::mt19937 rng(20250301);
  int changes_seen = 0;
  std::string last_theme = "system";
  for (int round = 0; round < 12; ++round) {
    const fs::path calls = dir / "calls.txt";
    {
      std::ofstream out(calls);
      // Rounds use separate ranges, such as 3000 to 3399 for round 3, so a theme saved in one
      // round cannot equal one from another.
      for (int i = round * 1000; i < round * 1000 + 400; ++i) out << settings_call(i) << "\n" << macro_call(i) << "\n";
    }
    int out = -1;
    pid_t pid = tsl::testing::spawn_process({kInvoke, "--data-dir", data.string(), "--calls", calls.string()}, &out);
    ASSERT_GT(pid, 0);
    // Wait for the first reply, so that the kill falls among the saves.
    char c = 0;
    // Replies are flushed one by one, so the first newline means the first save was answered while
    // later calls may still be running. The loop also ends if the child closes its output early.
    while (::read(out, &c, 1) == 1 && c != '\n') {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60'000)(rng)));
    ::kill(pid, SIGKILL);
    ::close(out);
    ::waitpid(pid, nullptr, 0);

    // The database opens cleanly, migrations and all.
    App app(nullptr, app_commands());
    // The folder is kept from round to round, so each start also has to cope with what the earlier
    // kills left.
    ASSERT_TRUE(setup_app(app, data).ok()) << "round " << round;
    auto pool = app.registry().get<db::DbPool>();
    auto check = pool->fetch_all("PRAGMA integrity_check");
    ASSERT_TRUE(check.ok());
    EXPECT_EQ((*check)[0].text(0), "ok");

    auto settings = pool->fetch_optional("SELECT * FROM app_settings WHERE id = 1");
    ASSERT_TRUE(settings.ok() && settings->has_value());
    const db::Row& row = **settings;
    // Columns are read by position: id is 0 and theme is 1. The number after the t gives i, from
    // which all the other columns are worked out.
    std::string theme = row.text(1);
    if (theme != "system") {
      ASSERT_EQ(theme[0], 't');
      int i = std::stoi(theme.substr(1));
      std::string n = std::to_string(i);
      EXPECT_EQ(row.text(2), "d" + n);
      EXPECT_EQ(row.integer(3), i % 2 == 0 ? 1 : 0);
      EXPECT_EQ(row.text(4), "c" + n);
      EXPECT_EQ(row.text(5), "f" + n);
      EXPECT_EQ(row.integer(6), i % 2 == 1 ? 1 : 0);
      EXPECT_EQ(row.text(7), "g" + n);
      EXPECT_EQ(row.text(8), "e" + n);
    }
    // Counts the rounds that left a new theme behind; with none, the row checks above would have
    // proved little.
    if (theme != last_theme) ++changes_seen;
    last_theme = theme;

    auto macros = load_rule_macros(*pool);
    ASSERT_TRUE(macros.ok());
    for (const auto& m : *macros) {
      // Rows may stem from different saves or rounds, so each is checked against the i in its own
      // name: n3007 must have the id m2, as 3007 % 5 is 2.
      int i = std::stoi(m.name.substr(1));
      EXPECT_EQ(m.macro_id, "m" + std::to_string(i % 5));
      EXPECT_EQ(m.description, "d" + std::to_string(i));
      EXPECT_EQ(m.rule_chain, Json::parse(R"([{"id":"r","parameters":{"i":)" + std::to_string(i) + "}}]"));
      EXPECT_EQ(m.macro_kind, "rule");
    }
  }
  // The kills fell while saves were going on, not only before the first.
  EXPECT_GT(changes_seen, 0);
}

}  // namespace
}  // namespace tsl
