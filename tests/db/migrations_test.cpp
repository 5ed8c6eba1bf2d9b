/*
 * Opens real SQLite files in temporary folders and checks how the embedded migrations create,
 * upgrade, refuse or reset them. Most tests prepare a database in an inner block, whose end
 * releases the pool, then open the folder again and inspect what is left. Opening through
 * open_database applies migrations, while DbPool::open only connects, which is why the state after
 * a failure is read through the latter. Older or different builds are imitated by passing a
 * shortened or altered migration set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "db/database.h"
#include "db/migrations.h"
#include "support/fs_fixtures.h"

namespace tsl::db {
namespace {

namespace fs = std::filesystem;
using tsl::testing::TempDir;

// In ascending order and parallel to the embedded set: the tests use the same index for both.
constexpr std::int64_t kVersions[] = {20250301000000, 20250302000000, 20250303000000,
                                      20250304000000, 20250525000000, 20260417000000};

// Unwraps a pool, or records the error and returns null. It cannot stop the calling test, so
// callers that go on to use the pool assert on it first.
std::shared_ptr<DbPool> must(Result<std::shared_ptr<DbPool>> r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : nullptr;
}

// Gives one column of all rows as text, so counts are compared as strings such as "6". A failed
// query is recorded and gives an empty list.
std::vector<std::string> column(Executor& db, const std::string& sql, std::size_t i = 0) {
  std::vector<std::string> out;
  auto rows = db.fetch_all(sql);
  EXPECT_TRUE(rows.ok()) << sql << ": " << (rows.ok() ? "" : rows.error());
  if (rows.ok())
    for (const auto& r : *rows) out.push_back(r.text(i));
  return out;
}

// "name type notnull default pk" for every column of a table.
std::vector<std::string> table_shape(Executor& db, const std::string& table) {
  std::vector<std::string> out;
  auto rows = db.fetch_all("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", {table});
  EXPECT_TRUE(rows.ok());
  for (const auto& r : *rows)
    out.push_back(r.text(0) + " " + r.text(1) + " " + r.text(2) + " " + (r.is_null(3) ? "-" : r.text(3)) + " " +
                  r.text(4));
  return out;
}

std::string settings_row(Executor& db) {
  auto row = db.fetch_optional(
      "SELECT theme, default_tab, auto_check_updates, conflict_resolution_default, listing_font_size,"
      " folder_load_recursive, folder_load_categories, folder_load_custom_extensions FROM app_settings WHERE id = 1");
  EXPECT_TRUE(row.ok());
  if (!row.ok() || !row->has_value()) return "<none>";
  std::string s;
  for (std::size_t i = 0; i < 8; ++i) s += (i ? "|" : "") + (*row)->text(i);
  return s;
}

// Binary mode matters because the results are compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The database an older build would leave behind is made with the first n migrations; n must not
// exceed the size of the set.
std::vector<Migration> first(std::size_t n) {
  const auto& all = migration_set();
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(Migrations, TheEmbeddedSetIsTheSixFilesWithTheirChecksums) {
  const auto& set = migration_set();
  // Fatal, because the loop below indexes two arrays of six with the size of the set.
  ASSERT_EQ(set.size(), 6u);
  const char* descriptions[] = {"init",       "dirs index", "listing font size", "folder load settings",
                                "macro kind", "theme default system"};
  for (std::size_t i = 0; i < set.size(); ++i) {
    EXPECT_EQ(set[i].version, kVersions[i]);
    EXPECT_EQ(set[i].description, descriptions[i]);
    std::string name = std::to_string(kVersions[i]) + "_" + descriptions[i] + ".sql";
    // Fourteen digits and an underscore make 15 characters, so replacement starts at the
    // description: "20250302000000_dirs index.sql" becomes "20250302000000_dirs_index.sql".
    std::replace(name.begin() + 15, name.end(), ' ', '_');
    // Embedded byte for byte, and the checksum is SHA-384 of those bytes.
    EXPECT_EQ(set[i].sql, file_bytes(fs::path(TESSALY_SOURCE_DIR) / "migrations" / name)) << name;
    // The digest is kept as 48 raw bytes, not as 96 hex digits.
    EXPECT_EQ(set[i].checksum.size(), 48u);
    EXPECT_EQ(set[i].checksum, sha384(set[i].sql));
  }
  // A known digest: SHA-384("abc").
  std::string abc = sha384("abc");
  std::string hex;
  // The loop above would also pass with a wrong but consistent hash function, so this compares
  // with a published value. The bytes are read as unsigned char, since a negative char would be
  // widened and printed with leading f digits; the first 8 bytes give the 16 digits expected.
  for (unsigned char c : abc.substr(0, 8)) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  EXPECT_EQ(hex, "cb00753f45a35e8b");
}

TEST(OpenDatabase, AFirstStartCreatesFolderFileAndTheWholeSchema) {
  TempDir dir;
  // None of the folders below the temporary one exist, so the open has to create the whole chain.
  const fs::path data = dir / "deep/er/com.tsl.app";
  auto pool = must(open_database(data));
  ASSERT_TRUE(pool);
  EXPECT_TRUE(fs::exists(data / "tsl.db"));
  EXPECT_EQ(column(*pool, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});

  // The table sqlite_sequence is not part of the migrations: SQLite adds it itself once a table
  // uses AUTOINCREMENT.
  EXPECT_EQ(column(*pool, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"_tsl_migrations", "app_settings", "dirs_index", "files_index", "history_logs",
                                      "rule_macros", "sqlite_sequence"}));
  // Indexes that SQLite makes for primary keys have no SQL text, so the filter leaves only those
  // declared by a migration.
  EXPECT_EQ(column(*pool, "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                          "ORDER BY name"),
            (std::vector<std::string>{"idx_dirs_index_session_id dirs_index",
                                      "idx_files_index_session_id files_index",
                                      "idx_history_timestamp history_logs"}));
  // Each entry ends with the column's place in the primary key, 0 for none. The theme column still
  // defaults to 'dark', although the row checked further down holds "system": the last migration
  // changes the stored row, not the column default.
  EXPECT_EQ(table_shape(*pool, "app_settings"),
            (std::vector<std::string>{
                "id INTEGER 0 - 1", "theme TEXT 1 'dark' 0", "default_tab TEXT 1 'system_renamer' 0",
                "auto_check_updates INTEGER 1 1 0", "conflict_resolution_default TEXT 1 'append_number' 0",
                "listing_font_size TEXT 1 'medium' 0", "folder_load_recursive INTEGER 1 1 0",
                "folder_load_categories TEXT 1 'all' 0", "folder_load_custom_extensions TEXT 1 '' 0"}));
  EXPECT_EQ(table_shape(*pool, "history_logs"),
            (std::vector<std::string>{"batch_id TEXT 1 - 1", "timestamp TEXT 1 - 0", "operation_type TEXT 1 - 0",
                                      "items TEXT 1 - 0"}));
  EXPECT_EQ(table_shape(*pool, "rule_macros"),
            (std::vector<std::string>{"macro_id TEXT 1 - 1", "name TEXT 1 - 0", "description TEXT 1 '' 0",
                                      "rule_chain TEXT 1 - 0", "macro_kind TEXT 1 'rule' 0"}));
  const std::vector<std::string> index_shape = {"id INTEGER 0 - 1", "session_id TEXT 1 - 0", "path TEXT 1 - 0",
                                                "name TEXT 1 - 0",  "extension TEXT 1 - 0",  "dir TEXT 1 - 0"};
  EXPECT_EQ(table_shape(*pool, "files_index"), index_shape);
  auto dirs_shape = index_shape;
  // The two index tables differ only here: the extension of a directory defaults to an empty
  // string, while that of a file has no default.
  dirs_shape[4] = "extension TEXT 1 '' 0";
  EXPECT_EQ(table_shape(*pool, "dirs_index"), dirs_shape);
  // The column listing does not show AUTOINCREMENT, so the stored CREATE statement is searched for
  // it.
  EXPECT_EQ(column(*pool, "SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name IN ('files_index', "
                          "'dirs_index')"),
            (std::vector<std::string>{"1", "1"}));
  // The check on id keeps the table to its one row.
  EXPECT_FALSE(pool->execute("INSERT INTO app_settings (id) VALUES (2)").ok());

  EXPECT_EQ(settings_row(*pool), "system|system_renamer|1|append_number|medium|1|all|");

  auto book = pool->fetch_all("SELECT version, description, success, length(checksum), typeof(checksum), "
                              "execution_time, installed_on FROM _tsl_migrations ORDER BY version");
  ASSERT_TRUE(book.ok());
  ASSERT_EQ(book->size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& r = (*book)[i];
    EXPECT_EQ(r.integer(0), kVersions[i]);
    EXPECT_EQ(r.text(1), migration_set()[i].description);
    EXPECT_EQ(r.integer(2), 1);
    EXPECT_EQ(r.integer(3), 48);
    EXPECT_EQ(r.text(4), "blob");
    EXPECT_GE(r.integer(5), 0);  // measured, no longer -1
    // Nineteen characters is the length of a "YYYY-MM-DD HH:MM:SS" timestamp.
    EXPECT_EQ(r.text(6).size(), 19u);
  }
  auto checksum = pool->fetch_optional("SELECT checksum FROM _tsl_migrations WHERE version = ?", {kVersions[1]});
  ASSERT_TRUE(checksum.ok() && checksum->has_value());
  // Here text() hands back the raw bytes of the blob, so the stored checksum is compared in full
  // and not only by its length.
  EXPECT_EQ((*checksum)->text(0), migration_set()[1].checksum);
}

TEST(OpenDatabase, AnUpToDateDatabaseIsLeftAsItIs) {
  TempDir dir;
  {
    auto pool = must(open_database(dir.path()));
    ASSERT_TRUE(pool);
    // 'dark' is the value that the last migration turns into 'system', so running it a second time
    // would show.
    ASSERT_TRUE(pool->execute("UPDATE app_settings SET theme = 'dark'").ok());
    ASSERT_TRUE(pool->execute("INSERT INTO rule_macros (macro_id, name, rule_chain) VALUES ('m', 'M', '[]')").ok());
  }
  // Joins the time and duration of every migration, so one that was applied and recorded again
  // would be likely to change its string.
  auto before = [&](Executor& db) { return column(db, "SELECT installed_on || execution_time FROM _tsl_migrations"); };
  std::vector<std::string> first_times;
  {
    // Read over a plain connection, so that taking the reference values cannot itself run a
    // migration.
    auto pool = must(DbPool::open(dir / "tsl.db"));
    first_times = before(*pool);
  }
  auto pool = must(open_database(dir.path()));
  ASSERT_TRUE(pool);
  // Migration 6 did not run again: the stored 'dark' stays.
  EXPECT_EQ(settings_row(*pool), "dark|system_renamer|1|append_number|medium|1|all|");
  EXPECT_EQ(column(*pool, "SELECT macro_id FROM rule_macros"), std::vector<std::string>{"m"});
  EXPECT_EQ(before(*pool), first_times);
  // Running the set again on the same pool applies nothing.
  EXPECT_FALSE(run_migrations(*pool, migration_set()).has_value());
  EXPECT_EQ(before(*pool), first_times);
}

TEST(OpenDatabase, ADatabaseLeftAtMigrationFourGetsFiveAndSix) {
  // A stored 'dark' equals the old default and becomes 'system', while 'light' differs from it and
  // is kept.
  struct Case {
    const char* theme;
    const char* expected;
  } themes[] = {{"dark", "system"}, {"light", "light"}};
  for (const auto& t : themes) {
    TempDir one;
    {
      auto pool = must(open_database(one.path(), first(4)));
      ASSERT_TRUE(pool);
      ASSERT_TRUE(pool->execute("UPDATE app_settings SET theme = ?", {std::string(t.theme)}).ok());
      // Only macro a, an array whose single rule is photo_template, becomes a media_template. In b
      // that rule comes second of two, c is empty and d is an object instead of an array, so these
      // three keep the column's default kind, "rule".
      ASSERT_TRUE(pool->execute("INSERT INTO rule_macros (macro_id, name, rule_chain) VALUES "
                                "('a', 'A', '[{\"id\":\"photo_template\",\"parameters\":{}}]'),"
                                "('b', 'B', '[{\"id\":\"prefix\"},{\"id\":\"photo_template\"}]'),"
                                "('c', 'C', '[]'),"
                                "('d', 'D', '{\"id\":\"photo_template\"}')")
                      .ok());
    }
    auto pool = must(open_database(one.path()));
    ASSERT_TRUE(pool);
    EXPECT_EQ(column(*pool, "SELECT theme FROM app_settings"), std::vector<std::string>{t.expected});
    EXPECT_EQ(column(*pool, "SELECT macro_id || '=' || macro_kind FROM rule_macros ORDER BY macro_id"),
              (std::vector<std::string>{"a=media_template", "b=rule", "c=rule", "d=rule"}));
    EXPECT_EQ(column(*pool, "SELECT count(*) FROM _tsl_migrations"), std::vector<std::string>{"6"});
  }
}

TEST(OpenDatabase, AFailingMigrationIsRolledBackAndStopsTheStart) {
  TempDir dir;
  {
    // Stops before the fifth migration, which reads the rule chains as JSON, so that the broken
    // text can be stored first.
    auto pool = must(open_database(dir.path(), first(4)));
    ASSERT_TRUE(pool);
    ASSERT_TRUE(
        pool->execute("INSERT INTO rule_macros (macro_id, name, rule_chain) VALUES ('x', 'X', 'not json')").ok());
  }
  auto r = open_database(dir.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "while executing migration 20250525000000: error returned from database: (code: 1) malformed JSON");
  // Connects without migrating, since open_database would only fail again.
  auto pool = must(DbPool::open(dir / "tsl.db"));
  ASSERT_TRUE(pool);
  // Neither the new column nor the bookkeeping row of migration 5 remain.
  EXPECT_EQ(table_shape(*pool, "rule_macros").size(), 4u);
  EXPECT_EQ(column(*pool, "SELECT max(version) FROM _tsl_migrations"), std::vector<std::string>{"20250304000000"});
  EXPECT_EQ(column(*pool, "SELECT rule_chain FROM rule_macros"), std::vector<std::string>{"not json"});
}

TEST(OpenDatabase, RecordsThatDoNotFitTheSetAreRefusedWithoutTouchingTheFile) {
  // Each case damages the records of a complete database and names the exact refusal. In the
  // second, two rows are marked as unfinished and the error names the lower version.
  struct Case {
    const char* name;
    const char* tamper;
    const char* error;
  } cases[] = {
      {"a version this build does not have",
       "INSERT INTO _tsl_migrations (version, description, success, checksum, execution_time) "
       "VALUES (20990101000000, 'future', TRUE, X'00', 5)",
       "migration 20990101000000 was previously applied but is missing in the resolved migrations"},
      {"a migration left half done",
       "UPDATE _tsl_migrations SET success = FALSE WHERE version IN (20250303000000, 20250304000000)",
       "migration 20250303000000 is partially applied; fix and remove row from `_tsl_migrations` table"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    {
      auto pool = must(open_database(dir.path()));
      ASSERT_TRUE(pool);
      ASSERT_TRUE(pool->execute(c.tamper).ok()) << c.name;
      // A marker row: if it is still there after the refusal, the file was neither reset nor
      // recreated.
      ASSERT_TRUE(pool->execute("INSERT INTO history_logs VALUES ('b', 't', 'rename', '[]')").ok());
    }
    auto r = open_database(dir.path());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    auto pool = must(DbPool::open(dir / "tsl.db"));
    ASSERT_TRUE(pool);
    EXPECT_EQ(column(*pool, "SELECT batch_id FROM history_logs"), std::vector<std::string>{"b"}) << c.name;
  }
}

TEST(OpenDatabase, AModifiedMigrationResetsTheFileOnce) {
  TempDir dir;
  // A database written by a build whose migration 2 differed by one byte.
  auto altered = migration_set();
  altered[1].sql += "\n";
  // The checksum is computed again so that the altered set agrees with itself. The extra newline
  // leaves the SQL valid, so the first open succeeds and only the later comparison with the
  // embedded set fails.
  altered[1].checksum = sha384(altered[1].sql);
  {
    auto pool = must(open_database(dir.path(), altered));
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("INSERT INTO rule_macros (macro_id, name, rule_chain) VALUES ('m', 'M', '[]')").ok());
    ASSERT_TRUE(pool->execute("UPDATE app_settings SET theme = 'light'").ok());
  }
  auto start = std::chrono::steady_clock::now();
  auto pool = must(open_database(dir.path()));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(pool);
  // A reset takes at least this long. The steady clock is used because it does not jump when the
  // system time is set.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_EQ(column(*pool, "SELECT count(*) FROM rule_macros"), std::vector<std::string>{"0"});
  // The stored 'light' would have survived an upgrade, so the default here shows that the file was
  // built anew.
  EXPECT_EQ(settings_row(*pool), "system|system_renamer|1|append_number|medium|1|all|");
  EXPECT_EQ(column(*pool, "SELECT count(*) FROM _tsl_migrations"), std::vector<std::string>{"6"});
  // The new file has to be in write-ahead mode as well, since that setting belongs to the database
  // file and went with the old one.
  EXPECT_EQ(column(*pool, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(column(*pool, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(OpenDatabase, FilesThatCannotServeAreReportedAndKept) {
  TempDir dir;
  // Not a database: reported, neither reset nor deleted.
  fs::create_directories(dir / "junk");
  {
    std::ofstream junk(dir / "junk/tsl.db", std::ios::binary);
    // The block closes the stream, so the text is on disk before its bytes are taken as the
    // reference and the open is tried.
    junk << "this is not a database file, just some text long enough to have a header......";
  }
  const std::string junk_bytes = file_bytes(dir / "junk/tsl.db");
  auto r = open_database(dir / "junk");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error returned from database: (code: 26) file is not a database");
  // Unlike a changed checksum, an unreadable file does not lead to a reset, since it may be
  // something the user wants to keep.
  EXPECT_EQ(file_bytes(dir / "junk/tsl.db"), junk_bytes);

  // A file where the folder should be: the folder error is passed over and
  // creating the database reports it.
  { std::ofstream blocker(dir / "blocked"); }
  auto blocked = open_database(dir / "blocked");
  ASSERT_FALSE(blocked.ok());
  // The path continues below a regular file, so SQLite cannot create tsl.db there and gives its
  // "cannot open" code.
  EXPECT_EQ(blocked.error(), "error returned from database: (code: 14) unable to open database file");
}

}  // namespace
}  // namespace tsl::db
