#include <gtest/gtest.h>

#include "app/app_commands.h"
#include "commands/settings/settings.h"
#include "db/database.h"
#include "app/startup.h"
#include "support/command_call.h"
#include "support/fs_fixtures.h"
#include "support/golden.h"

namespace tsl {
namespace {

using tsl::testing::invoke;
using tsl::testing::invoke_json;
using tsl::testing::TempDir;

// The built-in record, as the page's store tests read it too.
Json defaults_json() { return tsl::testing::read_golden("settings/defaults.json"); }

// A started back end over a fresh database in a temp folder.
struct Backend {
  // Declared first so that it is destroyed last: members go in reverse order, so the pool and the
  // app let go of the database before its folder is removed.
  TempDir dir;
  App app{nullptr, app_commands()};
  std::shared_ptr<db::DbPool> pool;
  // EXPECT is used because ASSERT returns from the enclosing function, which a constructor does
  // not allow. A failed start is recorded, but the constructor carries on to the pool lookup.
  Backend() {
    auto s = setup_app(app, dir.path());
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
    pool = app.registry().get<db::DbPool>();
  }
  std::string row() {
    auto r = pool->fetch_optional("SELECT * FROM app_settings WHERE id = 1");
    if (!r.ok() || !r->has_value()) return "<none>";
    std::string s;
    // Starts at 1 to leave out the first column. The separator goes before each value but the
    // first, so an empty last column shows as a trailing "|", as in "medium|1|all|".
    for (std::size_t i = 1; i < (*r)->columns.size(); ++i) s += (i > 1 ? "|" : "") + (*r)->text(i);
    return s;
  }
};

// Every field other than the theme differs from its default, so a value that was silently dropped
// or defaulted cannot pass for one that was stored.
Json record(const std::string& theme) {
  return Json{{"theme", theme},
              {"default_tab", "music_fixer"},
              {"auto_check_updates", false},
              {"conflict_resolution_default", "skip"},
              {"listing_font_size", "large"},
              {"folder_load_recursive", false},
              {"folder_load_categories", "images,audio"},
              {"folder_load_custom_extensions", "raw,cr2"}};
}

TEST(Settings, AFirstStartHoldsTheDefaultsAndTheirJsonForm) {
  Backend b;
  const Json defaults = defaults_json();
  ASSERT_TRUE(defaults.is_object());
  EXPECT_EQ(de::write(default_app_settings()), defaults);
  EXPECT_EQ(invoke(b.app, "get_app_settings").payload, defaults.dump());
  auto loaded = load_app_settings(*b.pool);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, default_app_settings());
}

// An unknown theme, including "Dark" and the empty string, loads as "system". For the collision
// strategy only the exact "append_hash" is replaced; "Append_Hash", "anything" and "" pass through
// unchanged.
TEST(Settings, LoadRepairsThemeAndCollisionInMemoryOnly) {
  struct Case {
    const char* theme;
    const char* conflict;
    const char* loaded_theme;
    const char* loaded_conflict;
  } cases[] = {
      {"Dark", "append_hash", "system", "append_number"}, {"blue", "skip", "system", "skip"},
      {"", "append_number", "system", "append_number"},   {"dark", "Append_Hash", "dark", "Append_Hash"},
      {"light", "anything", "light", "anything"},         {"system", "", "system", ""},
  };
  Backend b;
  for (const auto& c : cases) {
    ASSERT_TRUE(b.pool
                    ->execute("UPDATE app_settings SET theme = ?, conflict_resolution_default = ?",
                              {std::string(c.theme), std::string(c.conflict)})
                    .ok());
    auto s = load_app_settings(*b.pool);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->theme, c.loaded_theme) << c.theme;
    EXPECT_EQ(s->conflict_resolution_default, c.loaded_conflict) << c.conflict;
    // The row keeps what was stored.
    auto stored = b.pool->fetch_optional("SELECT theme FROM app_settings");
    // Reads the column with its own query, because load_app_settings would show the repaired
    // theme: for "blue" it answers "system" while the row must still say "blue".
    EXPECT_EQ((*stored)->text(0), c.theme);
  }
  // Any non-zero integer is true.
  ASSERT_TRUE(b.pool->execute("UPDATE app_settings SET auto_check_updates = -7, folder_load_recursive = 0").ok());
  auto s = load_app_settings(*b.pool);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->auto_check_updates);
  EXPECT_FALSE(s->folder_load_recursive);
}

TEST(Settings, AnUnreadableRowFailsTheLoadAndStartUpUsesTheDefaults) {
  struct Case {
    const char* tamper;
    const char* error;
  } cases[] = {
      {"DELETE FROM app_settings", "no rows returned by a query that expected to return at least one row"},
      {"UPDATE app_settings SET auto_check_updates = 'yes'",
       "error occurred while decoding column 2: mismatched types; expected INTEGER, found TEXT"},
      {"UPDATE app_settings SET folder_load_recursive = 'x', theme = 'light'",
       "error occurred while decoding column 5: mismatched types; expected INTEGER, found TEXT"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    {
      auto pool = db::open_database(dir.path());
      ASSERT_TRUE(pool.ok());
      ASSERT_TRUE((*pool)->execute(c.tamper).ok());
      auto s = load_app_settings(**pool);
      ASSERT_FALSE(s.ok()) << c.tamper;
      EXPECT_EQ(s.error(), c.error);
    }
    App app(nullptr, app_commands());
    ASSERT_TRUE(setup_app(app, dir.path()).ok());
    EXPECT_EQ(invoke_json(app, "get_app_settings"), defaults_json()) << c.tamper;
    // Nothing was written back: the row is as broken as before.
    EXPECT_FALSE(load_app_settings(*app.registry().get<db::DbPool>()).ok());
  }
}

TEST(Settings, SaveStoresTheRecordAsSentAndGetAnswersFromMemory) {
  Backend b;
  Json sent = record("blue");
  // Both "blue" and "append_hash" are values that a load would repair, so finding them unchanged
  // after the save shows that saving does not repair.
  sent["conflict_resolution_default"] = "append_hash";
  sent["extra"] = "dropped";
  EXPECT_EQ(invoke(b.app, "save_app_settings", {{"settings", sent}}).payload, "null");
  // The unknown key was accepted without an error but is not kept, so it must leave the expected
  // record before the comparison.
  sent.erase("extra");
  // Unrepaired until the next start.
  EXPECT_EQ(invoke_json(b.app, "get_app_settings"), sent);
  EXPECT_EQ(b.row(), "blue|music_fixer|0|append_hash|large|0|images,audio|raw,cr2");

  // The next start repairs on load.
  App again(nullptr, app_commands());
  // Starts a second app on the folder of the first, so its settings can only come from the row
  // that was just saved.
  ASSERT_TRUE(setup_app(again, b.dir.path()).ok());
  Json repaired = sent;
  repaired["theme"] = "system";
  repaired["conflict_resolution_default"] = "append_number";
  EXPECT_EQ(invoke_json(again, "get_app_settings"), repaired);
}

TEST(Settings, IncomingRecordsFollowTheReaderRules) {
  const std::string prefix = "invalid args `settings` for command `save_app_settings`: ";
  auto without = [](std::initializer_list<const char*> keys) {
    Json j = record("dark");
    for (auto k : keys) j.erase(k);
    return j;
  };
  auto with = [](const char* key, Json value) {
    Json j = record("dark");
    j[key] = std::move(value);
    return j;
  };
  struct Case {
    const char* name;
    Json args;
    std::string error;  // empty: accepted
  } cases[] = {
      {"no settings key", Json::object(), "command save_app_settings missing required key settings"},
      {"settings null", {{"settings", nullptr}}, "invalid type: null, expected struct AppSettings"},
      {"settings a string", {{"settings", "x"}}, "invalid type: string \"x\", expected struct AppSettings"},
      {"first missing required key in declared order",
       {{"settings", without({"default_tab", "listing_font_size"})}},
       "missing field `default_tab`"},
      {"a wrong type is reported before a missing key",
       {{"settings", Json{{"theme", 5}}}},
       "invalid type: integer `5`, expected a string"},
      {"a boolean sent as 1", {{"settings", with("auto_check_updates", 1)}},
       "invalid type: integer `1`, expected a boolean"},
      {"a boolean sent as text", {{"settings", with("auto_check_updates", "true")}},
       "invalid type: string \"true\", expected a boolean"},
      {"null for an optional key", {{"settings", with("folder_load_categories", nullptr)}},
       "invalid type: null, expected a string"},
      {"null for a required key", {{"settings", with("theme", nullptr)}}, "invalid type: null, expected a string"},
      {"keys are case-sensitive", Json(), "missing field `theme`"},
      {"absent optional keys", {{"settings", without({"folder_load_recursive", "folder_load_categories",
                                                     "folder_load_custom_extensions"})}},
       ""},
  };
  Json case_sensitive = without({"theme"});
  case_sensitive["Theme"] = "dark";
  cases[9].args = Json{{"settings", case_sensitive}};

  for (const auto& c : cases) {
    Backend b;
    auto out = invoke(b.app, "save_app_settings", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(out.ok) << c.name << ": " << out.payload;
      Json expected = record("dark");
      expected["folder_load_recursive"] = true;
      expected["folder_load_categories"] = "all";
      expected["folder_load_custom_extensions"] = "";
      EXPECT_EQ(invoke_json(b.app, "get_app_settings"), expected) << c.name;
      EXPECT_EQ(b.row(), "dark|music_fixer|0|skip|large|1|all|") << c.name;
    } else {
      EXPECT_FALSE(out.ok) << c.name;
      EXPECT_EQ(out.payload, prefix + c.error) << c.name;
      // Nothing stored.
      EXPECT_EQ(invoke_json(b.app, "get_app_settings"), defaults_json()) << c.name;
      EXPECT_EQ(b.row(), "system|system_renamer|1|append_number|medium|1|all|") << c.name;
    }
  }
}

TEST(Settings, AFailedWriteStillChangesTheStoreAndAMissingRowIsNoFailure) {
  {
    Backend b;
    // With the table renamed the write fails in the database, yet the reply that follows already
    // shows the new record: a failed save does not roll the store back.
    ASSERT_TRUE(b.pool->execute("ALTER TABLE app_settings RENAME TO gone").ok());
    auto out = invoke(b.app, "save_app_settings", {{"settings", record("light")}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.payload, "error returned from database: (code: 1) no such table: app_settings");
    EXPECT_EQ(invoke_json(b.app, "get_app_settings"), record("light"));
  }
  {
    Backend b;
    // An update that matches no row is no database error, so the save answers "null" as usual, and
    // the row is not created again.
    ASSERT_TRUE(b.pool->execute("DELETE FROM app_settings").ok());
    EXPECT_EQ(invoke(b.app, "save_app_settings", {{"settings", record("light")}}).payload, "null");
    EXPECT_EQ(b.row(), "<none>");
    EXPECT_EQ(invoke_json(b.app, "get_app_settings"), record("light"));
  }
}

TEST(Settings, APoisonedStoreFailsBothCommandsAndTouchesNothing) {
  Backend b;
  auto store = b.app.registry().get<SettingsStore>();
  try {
    // The guard is destroyed while the exception unwinds the block, and that marks the store as
    // poisoned for later users of the lock.
    auto guard = store->lock();
    throw std::runtime_error("fault inside the lock");
  } catch (const std::runtime_error&) {
  }
  for (auto [name, args] : {std::pair{"get_app_settings", Json::object()},
                            std::pair{"save_app_settings", Json{{"settings", record("light")}}}}) {
    auto out = invoke(b.app, name, args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.payload, "poisoned lock: another task failed inside") << name;
  }
  // The save must fail before it writes, otherwise the row would now hold the "light" record.
  EXPECT_EQ(b.row(), "system|system_renamer|1|append_number|medium|1|all|");
}

}  // namespace
}  // namespace tsl
