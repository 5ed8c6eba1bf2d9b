// Stored text that is not UTF-8 (a damaged database, or one another program
// wrote): a read fails as a whole with the access layer's decoding text, and
// no reply ever carries the JSON library's words.
#include <gtest/gtest.h>

#include "app/app_commands.h"
#include "app/startup.h"
#include "db/database.h"
#include "support/fs_fixtures.h"
#include "support/command_call.h"
#include "support/process.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using testing::run_tsl_invoke;
using testing::TempDir;

std::string invoke(const fs::path& data, const std::string& command, const std::string& args = "{}") {
  auto r = run_tsl_invoke(data, command, args);
  EXPECT_EQ(r.status, 0) << command << ": " << r.err;
  return r.out;
}

TEST(StoredText, TheAccessLayerNamesTheFirstBadSequence) {
  TempDir dir;
  auto pool = db::DbPool::open(dir / "t.db", db::PoolOptions{});
  ASSERT_TRUE(pool.ok());
  struct Case {
    const char* hex;
    const char* error;  // null: decodes
  } cases[] = {
      {"'61C3A9'", nullptr},
      {"'F09F9982'", nullptr},
      {"'61FF62'", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"'80'", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"'C0AF'", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"'6162E282'", "incomplete utf-8 byte sequence from index 2"},
      {"'E28261'", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"'EDA080'", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"'F4908080'", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"'F0908041'", "invalid utf-8 sequence of 3 bytes from index 0"},
  };
  for (const auto& c : cases) {
    auto rows = (*pool)->fetch_all(std::string("SELECT 'ok', CAST(X") + c.hex + " AS TEXT)");
    ASSERT_TRUE(rows.ok() && rows->size() == 1) << c.hex;
    auto text = (*rows)[0].get_text(1);
    auto both = (*rows)[0].get_texts(2);
    if (c.error == nullptr) {
      EXPECT_TRUE(text.ok() && both.ok()) << c.hex;
    } else {
      ASSERT_FALSE(text.ok()) << c.hex;
      EXPECT_EQ(text.error(), std::string("error occurred while decoding column 1: ") + c.error) << c.hex;
      ASSERT_FALSE(both.ok()) << c.hex;
      EXPECT_EQ(both.error(), text.error());
    }
  }
}

TEST(StoredText, BadBytesFailTheirLoadWholeAndEveryReadWithTheDecodingText) {
  TempDir dir;
  const fs::path data = dir / "com.tsl.app";
  {
    auto pool = db::open_database(data);
    ASSERT_TRUE(pool.ok()) << pool.error();
    for (const char* sql : {
             "INSERT INTO rule_macros (macro_id, name, rule_chain) VALUES ('good', 'A', '[]')",
             "INSERT INTO rule_macros (macro_id, name, rule_chain) VALUES ('bad', CAST(X'42FF' AS TEXT), '[]')",
             "UPDATE app_settings SET theme = 'dark', default_tab = CAST(X'FE' AS TEXT) WHERE id = 1",
             "INSERT INTO history_logs (batch_id, timestamp, operation_type, items) VALUES "
             "('b', '2025-01-01T00:00:00.000Z', CAST(X'72656EC3' AS TEXT), '[]')",
         })
      ASSERT_TRUE((*pool)->execute(sql).ok()) << sql;
  }
  // Start-up: the macro read fails whole (not even the good macro is kept),
  // the settings read fails whole (defaults, not the stored "dark").
  EXPECT_EQ(invoke(data, "get_rule_macros"), "{\"ok\":[]}\n");
  EXPECT_EQ(invoke(data, "get_app_settings"),
            R"({"ok":{"theme":"system","default_tab":"system_renamer","auto_check_updates":true,)"
            R"("conflict_resolution_default":"append_number","listing_font_size":"medium",)"
            R"("folder_load_recursive":true,"folder_load_categories":"all","folder_load_custom_extensions":""}})"
            "\n");
  EXPECT_EQ(invoke(data, "get_history_logs"),
            "{\"err\":\"error occurred while decoding column 2: incomplete utf-8 byte sequence from index 3\"}\n");
  // Saving still works; the table keeps the bad row, so the next start
  // again begins with no macros.
  EXPECT_EQ(invoke(data, "save_rule_macro", R"({"macroId":"n","name":"N","description":"","ruleChain":[]})"),
            "{\"ok\":\"n\"}\n");
  EXPECT_EQ(invoke(data, "get_rule_macros"), "{\"ok\":[]}\n");
}

// Index rows live only while their instance runs (start-up clears them), so
// they are damaged under a running one.
TEST(StoredText, BadBytesInIndexRowsFailThePageWithTheDecodingText) {
  TempDir dir;
  App app(nullptr, app_commands());
  ASSERT_TRUE(setup_app(app, dir / "data").ok());
  auto pool = app.registry().get<db::DbPool>();
  ASSERT_TRUE(pool
                  ->execute("INSERT INTO files_index (session_id, path, name, extension, dir) VALUES "
                            "('s', '/x/ok.txt', 'ok.txt', 'txt', '/x'), "
                            "('s', CAST(X'2F782F61FF2E747874' AS TEXT), 'a.txt', 'txt', '/x'); "
                            "INSERT INTO dirs_index (session_id, path, name, dir) VALUES "
                            "('s', '/x/d', CAST(X'64FF' AS TEXT), '/x')")
                  .ok());
  const Json page = {{"input", {{"sessionId", "s"}, {"offset", 0}, {"limit", 10}}}};
  EXPECT_EQ(testing::invoke_json(app, "list_index_page", page),
            "ERR: error occurred while decoding column 0: invalid utf-8 sequence of 1 bytes from index 4");
  EXPECT_EQ(testing::invoke_json(app, "list_dir_index_page", page),
            "ERR: error occurred while decoding column 1: invalid utf-8 sequence of 1 bytes from index 1");
}

}  // namespace
}  // namespace tsl
