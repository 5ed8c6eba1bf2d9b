#include <gtest/gtest.h>

#include "app/app_commands.h"
#include "commands/macros/macros.h"
#include "db/database.h"
#include "lib/ids.h"
#include "app/startup.h"
#include "support/command_call.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using tsl::testing::invoke;
using tsl::testing::invoke_json;
using tsl::testing::TempDir;

// Writes straight to the table without going through save_rule_macro, so a chain can be any text,
// even one that is not JSON. The values are bound as parameters and need no quoting.
void insert(db::DbPool& pool, const std::string& id, const std::string& name, const std::string& chain,
            const std::string& kind = "rule") {
  auto r = pool.execute(
      "INSERT INTO rule_macros (macro_id, name, description, rule_chain, macro_kind) VALUES (?, ?, '', ?, ?)",
      {id, name, chain, kind});
  ASSERT_TRUE(r.ok()) << r.error();
}

// A back end started over a database that already holds some macros.
struct Backend {
  // Declared first, so it is destroyed last: the pool and the app are released before the
  // directory they work in.
  TempDir dir;
  App app{nullptr, app_commands()};
  std::shared_ptr<db::DbPool> pool;
  explicit Backend(const std::function<void(db::DbPool&)>& seed = {}) {
    if (seed) {
      // The seeding pool lives only in this block and is gone before setup_app opens the same
      // directory. Opening the database already creates the tables, so a seed can insert at once.
      auto p = db::open_database(dir.path());
      EXPECT_TRUE(p.ok());
      seed(**p);
    }
    // Loads the seeded macros into the store, so everything the seed did must be finished by now.
    EXPECT_TRUE(setup_app(app, dir.path()).ok());
    pool = app.registry().get<db::DbPool>();
  }
  std::vector<std::string> ids(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& m : reply) out.push_back(m["macro_id"].get<std::string>());
    return out;
  }
  std::vector<std::string> listed(Json args = Json::object()) {
    return ids(invoke_json(app, "get_rule_macros", std::move(args)));
  }
  // Gives each row as one text joined with "|", the chain exactly as stored. The query names no
  // order, so the texts are sorted to make comparisons steady.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto result = pool->fetch_all("SELECT macro_id || '|' || name || '|' || description || '|' || "
                                  "rule_chain || '|' || macro_kind FROM rule_macros");
    EXPECT_TRUE(result.ok());
    if (result.ok())
      for (const auto& r : *result) out.push_back(r.text(0));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(Macros, StartUpReadsTheTableOrderedByNameIgnoringAsciiCase) {
  Backend b([](db::DbPool& p) {
    insert(p, "1", "beta", "[]");
    insert(p, "2", "Alpha", "[]");
    insert(p, "3", "\xC3\x89mile", "[]");  // É sorts after every ASCII letter
    insert(p, "4", "alpha2", "[]");
    insert(p, "5", "Zed", "[]");
  });
  // With ASCII case ignored the names run Alpha, alpha2, beta, Zed, Émile. A plain byte order
  // would have put Zed before alpha2.
  EXPECT_EQ(b.listed(), (std::vector<std::string>{"2", "4", "1", "5", "3"}));
}

TEST(Macros, ChainTextsThatAreNotOneJsonValueReadAsAnEmptyChain) {
  struct Case {
    const char* stored;
    const char* listed;
  } cases[] = {
      {"[{\"id\":\"prefix\",\"parameters\":{\"text\":\"a\"}}]", "[{\"id\":\"prefix\",\"parameters\":{\"text\":\"a\"}}]"},
      {"not json", "[]"},
      {"{\"id\":\"x\"}", "{\"id\":\"x\"}"},
      {"[1] trailing", "[]"},
      {" \t\r\n[1]\n ", "[1]"},
      {"\"text\"", "\"text\""},
      {"", "[]"},
      {"\xEF\xBB\xBF[1]", "[]"},
  };
  Backend b([&](db::DbPool& p) {
    // The names m0 to m7 sort like their numbers, so reply[i] below belongs to cases[i]. From ten
    // cases on this would no longer hold, because m10 sorts before m2.
    for (std::size_t i = 0; i < std::size(cases); ++i) insert(p, std::to_string(i), "m" + std::to_string(i), cases[i].stored);
  });
  Json reply = invoke_json(b.app, "get_rule_macros");
  ASSERT_EQ(reply.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(reply[i]["rule_chain"].dump(), cases[i].listed) << cases[i].stored;
    // Keys in declared order.
    std::vector<std::string> keys;
    for (auto it = reply[i].begin(); it != reply[i].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"macro_id", "name", "description", "rule_chain", "macro_kind"}));
  }
  // The table keeps the original text until the macro is saved again.
  EXPECT_EQ(b.pool->fetch_optional("SELECT rule_chain FROM rule_macros WHERE macro_id = '1'")->value().text(0),
            "not json");
}

TEST(Macros, AnUnreadableTableGivesAnEmptyStoreSilently) {
  Backend b([](db::DbPool& p) {
    insert(p, "1", "a", "[]");
    // Takes the table away under its own name, so the load at start-up fails while setup_app must
    // still succeed.
    ASSERT_TRUE(p.execute("ALTER TABLE rule_macros RENAME TO kept_aside").ok());
  });
  EXPECT_EQ(invoke_json(b.app, "get_rule_macros"), Json::array());
  // Loading directly does report the failure; it is start-up that turns it into an empty store.
  EXPECT_FALSE(load_rule_macros(*b.pool).ok());
  EXPECT_EQ(b.pool->fetch_optional("SELECT count(*) FROM kept_aside")->value().integer(0), 1);
}

TEST(Macros, ListingFiltersByExactKind) {
  Backend b([](db::DbPool& p) {
    insert(p, "r1", "a", "[]", "rule");
    insert(p, "t1", "b", "[]", "media_template");
    insert(p, "r2", "c", "[]", "rule");
  });
  struct Case {
    Json args;
    std::vector<std::string> ids;
  } cases[] = {
      {Json::object(), {"r1", "t1", "r2"}},
      {{{"macroKind", nullptr}}, {"r1", "t1", "r2"}},
      {{{"macroKind", ""}}, {"r1", "t1", "r2"}},
      {{{"macroKind", "rule"}}, {"r1", "r2"}},
      {{{"macroKind", "media_template"}}, {"t1"}},
      {{{"macroKind", "Rule"}}, {}},
      {{{"macroKind", " rule"}}, {}},
  };
  // No argument, null and the empty text all mean no filter. Any other text has to match exactly,
  // and one that matches nothing, such as "Rule", gives an empty list and no error.
  for (const auto& c : cases) EXPECT_EQ(b.listed(c.args), c.ids) << c.args.dump();
  // Two listings with nothing in between are identical.
  EXPECT_EQ(invoke(b.app, "get_rule_macros").payload, invoke(b.app, "get_rule_macros").payload);
  auto wrong = invoke(b.app, "get_rule_macros", {{"macroKind", 3}});
  EXPECT_EQ(wrong.payload, "invalid args `macroKind` for command `get_rule_macros`: invalid type: integer `3`, expected a string");
}

TEST(Macros, SavingReplacesInPlaceOrAppendsAndWritesTheRow) {
  Backend b([](db::DbPool& p) {
    insert(p, "b", "Beta", "[]");
    insert(p, "a", "Alpha", "[]");
  });
  ASSERT_EQ(b.listed(), (std::vector<std::string>{"a", "b"}));

  // A new macro without an id gets a UUID and goes to the end, whatever its name.
  Json chain = Json::parse(R"([{"id":"prefix","parameters":{"text":"x y"}}])");
  auto id = invoke_json(b.app, "save_rule_macro",
                        {{"name", "AAA first by name"}, {"description", "d"}, {"ruleChain", chain}});
  ASSERT_TRUE(id.is_string()) << id.dump();
  EXPECT_TRUE(is_uuid_text(id.get<std::string>()));
  // Position 14 of a UUID text, right after the second dash, is the version digit; 4 marks a
  // random UUID.
  EXPECT_EQ(id.get<std::string>()[14], '4');
  // Name order is applied only when the table is loaded, so the new macro stays last although its
  // name would sort first.
  EXPECT_EQ(b.listed(), (std::vector<std::string>{"a", "b", id.get<std::string>()}));

  // Saving under a held id replaces that entry in place.
  EXPECT_EQ(invoke_json(b.app, "save_rule_macro",
                        {{"macroId", "a"}, {"name", "Renamed"}, {"description", ""}, {"ruleChain", {1, 2}},
                         {"macroKind", "media_template"}}),
            "a");
  // Any text is an id, the empty one included; a null kind means "rule".
  EXPECT_EQ(invoke_json(b.app, "save_rule_macro",
                        {{"macroId", ""}, {"name", "E"}, {"description", ""}, {"ruleChain", nullptr},
                         {"macroKind", nullptr}}),
            "");
  Json listed = invoke_json(b.app, "get_rule_macros");
  // "a" keeps its first place despite its new name. The empty id was stored as given, since only a
  // missing id leads to a generated one.
  EXPECT_EQ(b.ids(listed), (std::vector<std::string>{"a", "b", id.get<std::string>(), ""}));
  EXPECT_EQ(listed[0].dump(),
            R"({"macro_id":"a","name":"Renamed","description":"","rule_chain":[1,2],"macro_kind":"media_template"})");
  EXPECT_EQ(listed[2]["rule_chain"], chain);

  // The macro with the empty id starts with a bare "|", and its null chain is stored as the text
  // null. Chains are written compactly.
  std::vector<std::string> expected_rows = {
      "|E||null|rule", "a|Renamed||[1,2]|media_template", "b|Beta||[]|rule",
      id.get<std::string>() + "|AAA first by name|d|[{\"id\":\"prefix\",\"parameters\":{\"text\":\"x y\"}}]|rule"};
  // The generated id differs from run to run, so its place among the rows cannot be written down
  // in advance.
  std::sort(expected_rows.begin(), expected_rows.end());
  EXPECT_EQ(b.rows(), expected_rows);

  // What was saved comes back at the next start, in name order.
  App again(nullptr, app_commands());
  // A second app over the same directory while the first is still alive, so it sees only what the
  // save commands have already put into the database.
  ASSERT_TRUE(setup_app(again, b.dir.path()).ok());
  Json reloaded = invoke_json(again, "get_rule_macros");
  // By name the order is now AAA first by name, Beta, E, Renamed, so "a" has moved from the front
  // to index 3, which the next line relies on.
  EXPECT_EQ(b.ids(reloaded), (std::vector<std::string>{id.get<std::string>(), "b", "", "a"}));
  EXPECT_EQ(reloaded[3], listed[0]);
}

TEST(Macros, DeletingRemovesFromStoreAndTable) {
  Backend b([](db::DbPool& p) {
    insert(p, "x", "a", "[]");
    insert(p, "y", "b", "[]");
  });
  EXPECT_EQ(invoke(b.app, "delete_rule_macro", {{"macroId", "x"}}).payload, "null");
  // Deleting an id that nobody holds is a success as well and changes nothing.
  EXPECT_EQ(invoke(b.app, "delete_rule_macro", {{"macroId", "nowhere"}}).payload, "null");
  EXPECT_EQ(b.listed(), std::vector<std::string>{"y"});
  EXPECT_EQ(b.rows(), std::vector<std::string>{"y|b||[]|rule"});
}

TEST(Macros, ArgumentsAreTakenInOrderBeforeAnythingChanges) {
  Backend b;
  // A complete, valid set of arguments. Most cases below spoil one key of a copy, so the error can
  // come only from that key.
  const Json full = {{"macroId", "m"}, {"name", "n"}, {"description", "d"}, {"ruleChain", Json::array()}};
  auto without = [&](const char* key) {
    Json j = full;
    j.erase(key);
    return j;
  };
  auto with = [&](const char* key, Json v) {
    Json j = full;
    j[key] = std::move(v);
    return j;
  };
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"save_rule_macro", without("name"),
       "invalid args `name` for command `save_rule_macro`: command save_rule_macro missing required key name"},
      {"save_rule_macro", without("ruleChain"),
       "invalid args `ruleChain` for command `save_rule_macro`: command save_rule_macro missing required key ruleChain"},
      {"save_rule_macro", with("description", nullptr),
       "invalid args `description` for command `save_rule_macro`: invalid type: null, expected a string"},
      // macroId comes first: its error wins over the missing name.
      {"save_rule_macro", {{"macroId", 5}, {"description", "d"}, {"ruleChain", 1}},
       "invalid args `macroId` for command `save_rule_macro`: invalid type: integer `5`, expected a string"},
      {"save_rule_macro", with("macroKind", false),
       "invalid args `macroKind` for command `save_rule_macro`: invalid type: boolean `false`, expected a string"},
      {"delete_rule_macro", Json::object(),
       "invalid args `macroId` for command `delete_rule_macro`: command delete_rule_macro missing required key macroId"},
      {"delete_rule_macro", {{"macroId", nullptr}},
       "invalid args `macroId` for command `delete_rule_macro`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto out = invoke(b.app, c.command, c.args);
    EXPECT_FALSE(out.ok) << c.args.dump();
    EXPECT_EQ(out.payload, c.error);
  }
  // Checked after all the refused calls, so not one of them got as far as the store or the table.
  EXPECT_EQ(b.listed(), std::vector<std::string>{});
  EXPECT_TRUE(b.rows().empty());
}

TEST(Macros, ADatabaseFailureLeavesTheStoreChanged) {
  Backend b([](db::DbPool& p) { insert(p, "x", "a", "[]"); });
  // The app is already running, so the store still holds "x" and only the statements of the
  // commands fail.
  ASSERT_TRUE(b.pool->execute("ALTER TABLE rule_macros RENAME TO elsewhere").ok());
  auto saved = invoke(b.app, "save_rule_macro", {{"macroId", "n"}, {"name", "b"}, {"description", ""}, {"ruleChain", 1}});
  EXPECT_EQ(saved.payload, "error returned from database: (code: 1) no such table: rule_macros");
  auto deleted = invoke(b.app, "delete_rule_macro", {{"macroId", "x"}});
  EXPECT_EQ(deleted.payload, "error returned from database: (code: 1) no such table: rule_macros");
  // Both commands reported an error, yet "n" is in the store and "x" is gone: the store is changed
  // before the database is asked and is not rolled back.
  EXPECT_EQ(b.listed(), std::vector<std::string>{"n"});
}

TEST(Macros, APoisonedStoreFailsAllThreeCommands) {
  Backend b([](db::DbPool& p) { insert(p, "x", "a", "[]"); });
  auto store = b.app.registry().get<MacroStore>();
  try {
    auto guard = store->lock();
    // The exception leaves the scope while the guard is held, and it is this unwinding that
    // poisons the store. A guard released in the normal way would not.
    throw std::runtime_error("fault inside the lock");
  } catch (const std::runtime_error&) {
  }
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"get_rule_macros", Json::object()},
      {"save_rule_macro", {{"name", "n"}, {"description", ""}, {"ruleChain", 1}}},
      {"delete_rule_macro", {{"macroId", "x"}}},
  };
  for (const auto& c : cases) {
    auto out = invoke(b.app, c.command, c.args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.payload, "poisoned lock: another task failed inside") << c.command;
  }
  // The row is untouched, so saving and deleting take the lock before they reach the table, and a
  // poisoned store stops them there.
  EXPECT_EQ(b.rows(), std::vector<std::string>{"x|a||[]|rule"});
}

}  // namespace
}  // namespace tsl
