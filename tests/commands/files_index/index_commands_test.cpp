// The eleven commands' database side: scans, chosen paths, pages and
// removals, on a real tsl.db in a temporary folder and real trees.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_commands.h"
#include "commands/files_index/index_commands.h"
#include "db/database.h"
#include "support/command_call.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;
using Strings = std::vector<std::string>;

constexpr const char* kTriggerText = "refused by test trigger";

class IndexCommands : public DatabaseCommandTest {
 protected:
  TempDir tree;

  std::string p(const std::string& rel) const { return (tree / rel).string(); }


  static Json scan_args(const std::string& session, const std::string& folder, bool recursive, Json filter = nullptr) {
    return {{"input", {{"sessionId", session}, {"folderPath", folder}, {"recursive", recursive}, {"extensionFilter", filter}}}};
  }
  static Json folders_args(const std::string& session, const Strings& folders, bool recursive) {
    return {{"input", {{"sessionId", session}, {"folderPaths", folders}, {"recursive", recursive}}}};
  }
  static Json paths_args(const std::string& session, const Strings& paths) {
    return {{"input", {{"sessionId", session}, {"paths", paths}}}};
  }

  // Every row of a session, in id order, through the page command.
  Json rows(const std::string& page_cmd, const std::string& session) {
    return ok(page_cmd, {{"input", {{"sessionId", session}, {"offset", 0}, {"limit", -1}}}})["items"];
  }
  Strings paths_of(const std::string& page_cmd, const std::string& session) {
    Strings out;
    for (const auto& r : rows(page_cmd, session)) out.push_back(r["path"]);
    return out;
  }
  Strings files(const std::string& session) { return paths_of("list_index_page", session); }
  Strings dirs(const std::string& session) { return paths_of("list_dir_index_page", session); }

  // Makes the n-th row (counting from 1) written into one session of
  // `table` fail, so the rows left show where the batches were committed.
  void fail_at_row(const std::string& table, std::int64_t n) {
    auto r = pool->execute(
        "CREATE TABLE IF NOT EXISTS test_fail_at (n INTEGER); DELETE FROM test_fail_at; "
        "INSERT INTO test_fail_at VALUES (?); "
        "CREATE TRIGGER IF NOT EXISTS test_fail_" + table + " BEFORE INSERT ON " + table +
            " WHEN (SELECT COUNT(*) FROM " + table + " WHERE session_id = NEW.session_id) + 1 = "
            "(SELECT n FROM test_fail_at) BEGIN SELECT RAISE(ABORT, '" + kTriggerText + "'); END;",
        {n});
    ASSERT_TRUE(r) << r.error();
  }

  void insert_rows(const std::string& table, const std::string& session, const Strings& paths) {
    auto tx = pool->begin();
    ASSERT_TRUE(tx);
    for (const auto& path : paths)
      ASSERT_TRUE((*tx)->execute("INSERT INTO " + table + " (session_id, path, name, extension, dir) VALUES (?, ?, ?, ?, ?)",
                                 {session, path, "n", "e", "d"}));
    ASSERT_TRUE((*tx)->commit());
  }
};

bool is_trigger_error(const std::string& text) {
  return text.starts_with("error returned from database: (code: ") && text.ends_with(kTriggerText);
}

Strings numbered(const std::string& prefix, int n) {
  Strings out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Files in the order of an independent walk of the same tree.
Strings reference_files(const fs::path& root) {
  Strings out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory() && !it->is_symlink()) out.push_back(it->path().string());
  return out;
}

// ---- scan_folder_to_index ----

TEST_F(IndexCommands, ScanOf1234FilesWritesBatchesOf500500And234) {
  for (int d = 0; d < 4; ++d)
    for (const auto& f : numbered("f", d == 3 ? 334 : 300)) make_file(tree / fs::path("d").concat(std::to_string(d)) / f);
  EXPECT_EQ(ok("scan_folder_to_index", scan_args("s", tree.path().string(), true)),
            (Json{{"sessionId", "s"}, {"totalFiles", 1234}}));
  Strings all = files("s");
  EXPECT_EQ(all, reference_files(tree.path()));
  // A failing row shows which rows were committed before it: whole batches
  // of 500 only, and none of the session's earlier rows.
  for (auto [fail, left] : {std::pair{1234, 1000}, {1001, 1000}, {1000, 500}, {501, 500}, {500, 0}}) {
    fail_at_row("files_index", fail);
    std::string e = err("scan_folder_to_index", scan_args("s", tree.path().string(), true));
    EXPECT_TRUE(is_trigger_error(e)) << e;
    Strings kept = files("s");
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(left)) << "failing at row " << fail;
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin())) << "failing at row " << fail;
  }
}

TEST_F(IndexCommands, ScanReplacesTheSessionAndAnEmptyFolderEmptiesIt) {
  for (auto& f : numbered("f", 500)) make_file(tree / "five" / f);
  make_dir(tree / "empty");
  EXPECT_EQ(ok("scan_folder_to_index", scan_args("s", p("five"), false))["totalFiles"], 500);
  auto first = pool->fetch_optional("SELECT MAX(id) FROM files_index");
  EXPECT_EQ(ok("scan_folder_to_index", scan_args("s", p("five"), false))["totalFiles"], 500);
  auto ids = pool->fetch_optional("SELECT MIN(id), COUNT(*) FROM files_index WHERE session_id = 's'");
  EXPECT_GT((*ids)->integer(0), (*first)->integer(0));
  EXPECT_EQ((*ids)->integer(1), 500);
  // Another session is left alone; an empty folder empties only its own.
  EXPECT_EQ(ok("scan_folder_to_index", scan_args("other", p("five"), false))["totalFiles"], 500);
  EXPECT_EQ(ok("scan_folder_to_index", scan_args("s", p("empty"), true))["totalFiles"], 0);
  EXPECT_TRUE(files("s").empty());
  EXPECT_EQ(files("other").size(), 500u);
}

TEST_F(IndexCommands, ScanOfNoFolderLeavesTheOldRows) {
  make_file(tree / "a.txt");
  ok("scan_folder_to_index", scan_args("s", tree.path().string(), false));
  for (auto folder : {p("a.txt"), p("missing"), std::string(), tree.path().string() + std::string("\0/x", 3)})
    EXPECT_EQ(err("scan_folder_to_index", scan_args("s", folder, true)), "Not a directory");
  EXPECT_EQ(files("s"), Strings{p("a.txt")});
}

TEST_F(IndexCommands, ScanFilterIsASetOfTrimmedLowerCasedExtensions) {
  for (auto name : {"a.jpg", "B.PNG", "c.Tiff", "d.jpeg", "README", "e.", ".profile", "f.jp\xFF"}) make_file(tree / name);
  auto names = [&](Json filter) {
    Strings out;
    ok("scan_folder_to_index", scan_args("s", tree.path().string(), false, filter));
    for (auto& path : files("s")) out.push_back(fs::path(path).filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(".JPG, png ,tiff"), (Strings{"B.PNG", "a.jpg", "c.Tiff"}));
  EXPECT_EQ(names(" ..JPG\t,\xE3\x80\x80png"), (Strings{"B.PNG", "a.jpg"}));  // ideographic space is white space
  EXPECT_EQ(names(". jpg"), Strings{});  // the blank after the dot stays
  EXPECT_EQ(names("jpg."), Strings{});
  for (Json none : {Json(nullptr), Json("")}) EXPECT_EQ(names(none).size(), 8u);
  for (auto empty : {",,", ".", " "}) EXPECT_EQ(names(empty), Strings{}) << empty;
  // Recursive mode filters the same way.
  ok("scan_folder_to_index", scan_args("r", tree.path().string(), true, "jpg"));
  EXPECT_EQ(files("r"), Strings{p("a.jpg")});
}

TEST_F(IndexCommands, ScanModesTreatLinksAndSubFoldersAsTheySay) {
  make_file(tree / "top.txt");
  make_file(tree / "sub" / "deep" / "inner.txt");
  make_file(tree / "elsewhere" / "x.txt");
  fs::create_symlink(tree / "top.txt", tree / "link.txt");
  fs::create_directory_symlink(tree / "elsewhere", tree / "linkdir");
  fs::create_symlink(tree / "gone", tree / "broken");
  ok("scan_folder_to_index", scan_args("one", tree.path().string(), false));
  Strings one = files("one");
  std::sort(one.begin(), one.end());
  EXPECT_EQ(one, (Strings{p("link.txt"), p("top.txt")}));
  ok("scan_folder_to_index", scan_args("all", tree.path().string(), true));
  Strings all = files("all");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Strings{p("elsewhere/x.txt"), p("sub/deep/inner.txt"), p("top.txt")}));
  // Rows are file rows; a trailing separator on the folder is not doubled.
  Json r = rows("list_index_page", "all");
  ok("scan_folder_to_index", scan_args("slash", p("sub") + "/", true));
  EXPECT_EQ(rows("list_index_page", "slash"),
            Json::array({{{"path", p("sub/deep/inner.txt")}, {"name", "inner"}, {"extension", "txt"}, {"dir", p("sub/deep")}}}));
}

TEST_F(IndexCommands, ScanSkipsSystemAndTrashPaths) {
  make_file(tree / "$RECYCLE.BIN" / "S-1" / "$R1.txt");
  make_file(tree / ".Trash-1000" / "files" / "a.jpg");
  make_file(tree / "keep.jpg");
  ok("scan_folder_to_index", scan_args("s", tree.path().string(), true));
  EXPECT_EQ(files("s"), Strings{p("keep.jpg")});
  EXPECT_EQ(ok("scan_folder_to_index", scan_args("t", p(".Trash-1000/files"), true))["totalFiles"], 0);
  EXPECT_EQ(ok("scan_folder_to_index", scan_args("t", p(".Trash-1000/files"), false))["totalFiles"], 0);
}

TEST_F(IndexCommands, ScanPassesUnreadableSubFoldersAndFailsAnUnreadableOneLevelFolder) {
  make_file(tree / "a.txt");
  make_file(tree / "locked" / "secret.txt");
  if (!make_unlistable(tree / "locked")) GTEST_SKIP() << "this system lets the thread list a mode-000 folder";
  ScopedNoDacOverride guard;  // the bodies run on this thread below
  auto rec = call_command_here(app, "scan_folder_to_index", scan_args("s", tree.path().string(), true));
  EXPECT_TRUE(rec.ok) << rec.text;
  EXPECT_EQ(files("s"), Strings{p("a.txt")});
  auto root = call_command_here(app, "scan_folder_to_index", scan_args("s", p("locked"), true));
  EXPECT_EQ(root.json(), (Json{{"sessionId", "s"}, {"totalFiles", 0}}));
  ok("scan_folder_to_index", scan_args("s", tree.path().string(), false));
  auto one = call_command_here(app, "scan_folder_to_index", scan_args("s", p("locked"), false));
  EXPECT_FALSE(one.ok);
  EXPECT_EQ(one.text, "Permission denied (os error 13)");
  EXPECT_TRUE(files("s").empty());  // cleared before the listing failed
}

TEST_F(IndexCommands, ScanArgumentsAreReadByTheRecordRules) {
  const std::string pre = "invalid args `input` for command `scan_folder_to_index`: ";
  EXPECT_EQ(err("scan_folder_to_index", Json::object()),
            pre.substr(0, pre.size() - 2) + ": command scan_folder_to_index missing required key input");
  EXPECT_EQ(err("scan_folder_to_index", {{"input", {{"recursive", "x"}, {"extensionFilter", 1}}}}),
            pre + "invalid type: integer `1`, expected a string");
  EXPECT_EQ(err("scan_folder_to_index", {{"input", {{"recursive", 1}}}}), pre + "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(err("scan_folder_to_index", {{"input", {{"recursive", true}, {"folderPath", "x"}}}}), pre + "missing field `sessionId`");
  EXPECT_EQ(err("scan_folder_to_index", {{"input", {"s", "x", true}}}),
            pre + "invalid length 3, expected struct ScanFolderInput with 4 elements");
  EXPECT_EQ(err("scan_folder_to_index", {{"input", 5}}), pre + "invalid type: integer `5`, expected struct ScanFolderInput");
  make_file(tree / "a.txt");
  EXPECT_EQ(ok("scan_folder_to_index", {{"input", {"s", tree.path().string(), true, nullptr}}})["totalFiles"], 1);
}

// ---- scan_folders_to_index ----

TEST_F(IndexCommands, FolderScanNeedsFoldersAndSkipsWhatIsNone) {
  make_dir(tree / "a");
  make_file(tree / "f.txt");
  ok("scan_folders_to_index", folders_args("s", {p("a")}, false));
  EXPECT_EQ(err("scan_folders_to_index", folders_args("s", {}, true)), "No folders selected");
  EXPECT_EQ(dirs("s"), Strings{p("a")});
  EXPECT_EQ(ok("scan_folders_to_index", folders_args("s", {p("missing"), p("f.txt")}, true)),
            (Json{{"sessionId", "s"}, {"totalFiles", 0}}));
  EXPECT_TRUE(dirs("s").empty());
}

TEST_F(IndexCommands, FolderScanKeepsChoiceOrderAndPutsEachTreeAfterItsFolder) {
  make_file(tree / "a" / "x" / "y" / "file.txt");
  make_dir(tree / "b" / "z");
  make_dir(tree / "elsewhere" / "inside");
  fs::create_directory_symlink(tree / "elsewhere", tree / "a" / "linkdir");
  make_dir(tree / "a" / "$Recycle.Bin" / "S-1");
  make_dir(tree / ".Trash" / "files");
  EXPECT_EQ(ok("scan_folders_to_index", folders_args("s", {p("b"), p("a"), p("b")}, false))["totalFiles"], 3);
  EXPECT_EQ(dirs("s"), (Strings{p("b"), p("a"), p("b")}));
  // Recursive: the chosen folder, then the folders below it in walk order;
  // no files, links or trash folders (nor what lies below them).
  ok("scan_folders_to_index", folders_args("r", {p("b"), p("a"), p("a/x"), p(".Trash")}, true));
  EXPECT_EQ(dirs("r"), (Strings{p("b"), p("b/z"), p("a"), p("a/x"), p("a/x/y"), p("a/x"), p("a/x/y")}));
  Json first = rows("list_dir_index_page", "r")[0];
  EXPECT_EQ(first, (Json{{"path", p("b")}, {"name", "b"}, {"extension", ""}, {"dir", tree.path().string()}}));
}

TEST_F(IndexCommands, FolderScanWritesBatchesOf500AcrossWalksAndChoices) {
  // 499 folders below the first choice: its 500th row ends the first batch
  // inside the walk; the second choice's own row then starts the next one.
  for (auto& d : numbered("d", 499)) make_dir(tree / "one" / d);
  for (auto& d : numbered("e", 600)) make_dir(tree / "two" / d);
  Strings choices{p("one"), p("two")};
  EXPECT_EQ(ok("scan_folders_to_index", folders_args("s", choices, true))["totalFiles"], 1101);
  Strings all = dirs("s");
  EXPECT_EQ(all[500], p("two"));
  for (auto [fail, left] : {std::pair{1101, 1000}, {1001, 1000}, {501, 500}, {500, 0}}) {
    fail_at_row("dirs_index", fail);
    EXPECT_TRUE(is_trigger_error(err("scan_folders_to_index", folders_args("s", choices, true))));
    Strings kept = dirs("s");
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(left)) << "failing at row " << fail;
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin()));
  }
}

TEST_F(IndexCommands, FolderScanPassesAnUnreadableSubFolderOver) {
  make_dir(tree / "a" / "locked" / "below");
  make_dir(tree / "a" / "open");
  if (!make_unlistable(tree / "a" / "locked")) GTEST_SKIP() << "this system lets the thread list a mode-000 folder";
  ScopedNoDacOverride guard;
  auto r = call_command_here(app, "scan_folders_to_index", folders_args("s", {p("a")}, true));
  EXPECT_TRUE(r.ok) << r.text;
  Strings got = dirs("s");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Strings{p("a"), p("a/locked"), p("a/open")}));
}

// ---- index_paths_into_files_index / index_paths_into_dirs_index ----

TEST_F(IndexCommands, ChosenPathsAreDeduplicatedAndKeepTheirOrder) {
  make_file(tree / "A.txt");
  make_file(tree / "a.txt");
  make_dir(tree / "Vol.3");
  make_file(tree / "$Recycle.Bin" / "x.txt");
  make_file(tree / "System Volume Information" / "y.txt");
  Strings sent{p("a.txt"), p("Vol.3"), p("A.txt"), p("a.txt"), p("missing"), p("$Recycle.Bin/x.txt"),
               p("System Volume Information/y.txt")};
  EXPECT_EQ(ok("index_paths_into_files_index", paths_args("s", sent)), (Json{{"sessionId", "s"}, {"totalFiles", 3}}));
  Json r = rows("list_index_page", "s");
  EXPECT_EQ(r[0]["path"], p("a.txt"));
  EXPECT_EQ(r[1], (Json{{"path", p("Vol.3")}, {"name", "Vol.3"}, {"extension", "3"}, {"dir", tree.path().string()}}));
  EXPECT_EQ(r[2]["path"], p("A.txt"));
  EXPECT_EQ(ok("index_paths_into_dirs_index", paths_args("s", sent))["totalFiles"], 1);
  EXPECT_EQ(dirs("s"), Strings{p("Vol.3")});
  // An empty list clears; the session id comes back unchanged, empty too.
  EXPECT_EQ(ok("index_paths_into_files_index", paths_args("s", {})), (Json{{"sessionId", "s"}, {"totalFiles", 0}}));
  EXPECT_TRUE(files("s").empty());
  EXPECT_EQ(ok("index_paths_into_dirs_index", paths_args("", {}))["sessionId"], "");
}

TEST_F(IndexCommands, TwelveHundredChosenFilesComeBackInTheOrderSent) {
  Strings sent;
  for (auto& f : numbered("f", 1200)) sent.push_back(make_file(tree / f).string());
  std::reverse(sent.begin(), sent.end());
  EXPECT_EQ(ok("index_paths_into_files_index", paths_args("s", sent))["totalFiles"], 1200);
  EXPECT_EQ(files("s"), sent);
  fail_at_row("files_index", 1200);
  EXPECT_TRUE(is_trigger_error(err("index_paths_into_files_index", paths_args("s", sent))));
  EXPECT_EQ(files("s"), Strings(sent.begin(), sent.begin() + 1000));
}

TEST_F(IndexCommands, ChosenPathsArgumentsAreReadByTheRecordRules) {
  const std::string pre = "invalid args `input` for command `index_paths_into_files_index`: ";
  EXPECT_EQ(err("index_paths_into_files_index", {{"input", {{"sessionId", 1}, {"paths", 2}}}}),
            pre + "invalid type: integer `2`, expected a sequence");
  EXPECT_EQ(err("index_paths_into_files_index", {{"input", {{"paths", Json::array()}}}}), pre + "missing field `sessionId`");
  EXPECT_EQ(err("index_paths_into_files_index", {{"input", {"s"}}}),
            pre + "invalid length 1, expected struct IndexPathsInput with 2 elements");
  EXPECT_EQ(err("index_paths_into_files_index", {{"input", true}}),
            pre + "invalid type: boolean `true`, expected struct IndexPathsInput");
}

TEST(DedupPaths, KeepsFirstOccurrencesInOrderByExactBytes) {
  Strings paths{"b", "a", "b", "A", "a", "a/", "c", "b"};
  dedup_paths_keep_order(paths);
  EXPECT_EQ(paths, (Strings{"b", "a", "A", "a/", "c"}));
}

// ---- list_index_page / list_dir_index_page ----

TEST_F(IndexCommands, PagesFollowSqliteLimitAndOffsetRules) {
  insert_rows("files_index", "s", numbered("p", 450));
  insert_rows("files_index", "other", {"x"});
  auto page = [&](std::int64_t offset, std::int64_t limit) {
    return ok("list_index_page", {{"input", {{"sessionId", "s"}, {"offset", offset}, {"limit", limit}}}});
  };
  auto span = [&](const Json& pg) {
    Strings out;
    for (const auto& r : pg["items"]) out.push_back(r["path"]);
    return out;
  };
  Strings all = numbered("p", 450);
  EXPECT_EQ(span(page(0, 200)), Strings(all.begin(), all.begin() + 200));
  EXPECT_EQ(span(page(400, 200)), Strings(all.begin() + 400, all.end()));
  for (auto [offset, limit] : {std::pair<std::int64_t, std::int64_t>{450, 200}, {0, 0}, {1000, -1}}) {
    Json pg = page(offset, limit);
    EXPECT_EQ(pg["totalCount"], 450);
    EXPECT_EQ(pg["items"], Json::array());
  }
  EXPECT_EQ(span(page(100, -1)), Strings(all.begin() + 100, all.end()));
  EXPECT_EQ(span(page(-5, 3)), Strings(all.begin(), all.begin() + 3));
  EXPECT_EQ(page(0, 1).dump(), R"({"totalCount":450,"items":[{"path":"p0","name":"n","extension":"e","dir":"d"}]})");
  // Unknown, empty and other-table sessions read as empty.
  for (auto [cmd, session] : {std::pair{"list_index_page", "nope"}, {"list_index_page", ""}, {"list_dir_index_page", "s"}})
    EXPECT_EQ(ok(cmd, {{"input", {{"sessionId", session}, {"offset", 0}, {"limit", 10}}}}),
              (Json{{"totalCount", 0}, {"items", Json::array()}}));
}

TEST_F(IndexCommands, RemovedRowsMoveLaterRowsUpAndDuplicatesComeBackTwice) {
  insert_rows("dirs_index", "s", {"a", "b", "a", "c"});
  EXPECT_EQ(dirs("s"), (Strings{"a", "b", "a", "c"}));
  EXPECT_EQ(ok("remove_paths_from_dirs_index", {{"sessionId", "s"}, {"paths", {"b"}}}), 1);
  Json pg = ok("list_dir_index_page", {{"input", {"s", 1, 1}}});
  EXPECT_EQ(pg["totalCount"], 3);
  EXPECT_EQ(pg["items"][0]["path"], "a");
}

TEST_F(IndexCommands, PageArgumentsAreReadByTheRecordRules) {
  const std::string pre = "invalid args `input` for command `list_index_page`: ";
  auto page_err = [&](Json input) { return err("list_index_page", {{"input", input}}); };
  EXPECT_EQ(err("list_index_page", Json::object()),
            "invalid args `input` for command `list_index_page`: command list_index_page missing required key input");
  // Keys are examined as limit, offset, sessionId.
  EXPECT_EQ(page_err({{"sessionId", 1}, {"offset", "x"}, {"limit", 1.5}}), pre + "invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(page_err({{"sessionId", 1}, {"offset", "x"}, {"limit", 1}}), pre + "invalid type: string \"x\", expected i64");
  EXPECT_EQ(page_err({{"sessionId", 1}, {"offset", 0}, {"limit", 1}}), pre + "invalid type: integer `1`, expected a string");
  EXPECT_EQ(page_err(Json::parse(R"({"sessionId":"s","offset":10.0,"limit":1})")),
            pre + "invalid type: floating point `10.0`, expected i64");
  EXPECT_EQ(page_err(Json::parse(R"({"sessionId":"s","offset":9223372036854775808,"limit":1})")),
            pre + "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(page_err({{"limit", 1}}), pre + "missing field `sessionId`");
  EXPECT_EQ(page_err({{"sessionId", "s"}}), pre + "missing field `offset`");
  EXPECT_EQ(page_err({"s", 0}), pre + "invalid length 2, expected struct ListPageInput with 3 elements");
  EXPECT_EQ(page_err({"s", 0, 1, 2}), pre + "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(page_err("s"), pre + "invalid type: string \"s\", expected struct ListPageInput");
}

// ---- remove_paths_from_index / remove_paths_from_dirs_index ----

TEST_F(IndexCommands, RemovalCountsRowsOfThisSessionByExactPath) {
  insert_rows("files_index", "s", {"/d/a", "/d/a", "/d/b", "/d/c"});
  insert_rows("files_index", "t", {"/d/a"});
  auto remove = [&](const std::string& session, Strings paths) {
    return ok("remove_paths_from_index", {{"sessionId", session}, {"paths", paths}});
  };
  EXPECT_EQ(remove("s", {}), 0);
  EXPECT_EQ(remove("s", {"/D/a", "/d//a", "/d/a/"}), 0);
  EXPECT_EQ(remove("nope", {"/d/a"}), 0);
  EXPECT_EQ(remove("s", {"/d/a", "/d/a", "/d/b"}), 3);
  EXPECT_EQ(files("s"), Strings{"/d/c"});
  EXPECT_EQ(files("t"), Strings{"/d/a"});
  EXPECT_EQ(err("remove_paths_from_index", {{"sessionId", "s"}, {"paths", {"/d/c", 3}}}),
            "invalid args `paths` for command `remove_paths_from_index`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(err("remove_paths_from_index", {{"sessionId", "s"}}),
            "invalid args `paths` for command `remove_paths_from_index`: command remove_paths_from_index missing required key paths");
  EXPECT_EQ(files("s"), Strings{"/d/c"});
}

// A session its writer wrote is removed from through the ids it kept of the
// rows' paths; one written otherwise, or written again behind the writer's
// back, through a pass over the session. Both remove the same rows.
TEST_F(IndexCommands, RemovalFindsTheSameRowsHoweverTheSessionWasWritten) {
  const Strings kept = {"/d/a", "/d/a", "/d/b", "/d/c", "/d/\xC3\xA9", "/d/x\xEF\xBF\xBDy", "/d/e"};
  auto by_writer = [&](const std::string& session, const Strings& paths) {
    BatchWriter writer(*pool, IndexTable::kFiles, session);
    ASSERT_TRUE(writer.clear());
    for (const auto& path : paths) ASSERT_TRUE(writer.add({path, "n", "e", "d"}));
    ASSERT_TRUE(writer.finish());
  };
  auto by_statement = [&](const std::string& session, const Strings& paths) {
    ASSERT_TRUE(pool->execute("DELETE FROM files_index WHERE session_id = ?", {session}));
    insert_rows("files_index", session, paths);
  };
  enum Way { kWriter, kStatement, kWriterThenStatement };
  for (Way way : {kWriter, kStatement, kWriterThenStatement}) {
    SCOPED_TRACE(way);
    if (way == kStatement) by_statement("s", kept);
    else by_writer("s", kept);
    by_writer("t", {"/d/a"});
    // Rows the writer does not know of, with a path it holds and a new one.
    if (way == kWriterThenStatement) insert_rows("files_index", "s", {"/d/c", "/d/f"});
    auto remove = [&](Strings paths) {
      return ok("remove_paths_from_index", {{"sessionId", "s"}, {"paths", paths}});
    };
    const bool more = way == kWriterThenStatement;
    EXPECT_EQ(remove({"/D/a", "/d//a", "/d/a/", "/d/x"}), 0);
    EXPECT_EQ(remove({"/d/a", "/d/a", "/d/b"}), 3);
    EXPECT_EQ(remove({"/d/c", "/d/f"}), more ? 3 : 1);
    EXPECT_EQ(remove({"/d/\xC3\xA9"}), 1);
    EXPECT_EQ(files("s"), (Strings{"/d/x\xEF\xBF\xBDy", "/d/e"}));
    // A text that is not UTF-8 reaches SQLite repaired.
    EXPECT_EQ(remove({"/d/x\xFFy"}), 1);
    EXPECT_EQ(files("t"), Strings{"/d/a"});
    EXPECT_EQ(ok("list_index_page", {{"input", {{"sessionId", "s"}, {"offset", 0}, {"limit", 5}}}})["totalCount"], 1);
  }
}

TEST_F(IndexCommands, ARemovalThatFailsAtTheThirdPathRemovesNothing) {
  insert_rows("dirs_index", "s", {"p1", "p2", "p3", "p4", "p5"});
  ASSERT_TRUE(pool->execute(std::string("CREATE TRIGGER test_keep_p3 BEFORE DELETE ON dirs_index WHEN OLD.path = 'p3' "
                                        "BEGIN SELECT RAISE(ABORT, '") + kTriggerText + "'); END;"));
  std::string e = err("remove_paths_from_dirs_index", {{"sessionId", "s"}, {"paths", {"p1", "p2", "p3", "p4", "p5"}}});
  EXPECT_TRUE(is_trigger_error(e)) << e;
  EXPECT_EQ(dirs("s"), (Strings{"p1", "p2", "p3", "p4", "p5"}));
}

// Pages are read from remembered counts and row ids; every reply must still
// be what the plain COUNT and LIMIT/OFFSET statements give, before and after
// the session is written again.
TEST_F(IndexCommands, PagesAtAnyOffsetMatchThePlainStatementsAcrossWrites) {
  fs::create_directories(tree / "f");
  Strings on_disk;
  for (int i = 0; i < 700; ++i) {
    on_disk.push_back(p("f/x" + std::to_string(i) + ".txt"));
    make_file(on_disk.back());
  }
  auto plain = [&](const std::string& table, std::int64_t offset, std::int64_t limit) {
    auto count = pool->fetch_optional("SELECT COUNT(*) FROM " + table + " WHERE session_id = 's'");
    auto rows = pool->fetch_all("SELECT path, name, extension, dir FROM " + table +
                                    " WHERE session_id = 's' ORDER BY id LIMIT ? OFFSET ?",
                                {limit, offset});
    Json items = Json::array();
    for (const auto& row : *rows)
      items.push_back({{"path", row.text(0)}, {"name", row.text(1)}, {"extension", row.text(2)}, {"dir", row.text(3)}});
    return Json{{"totalCount", *(*count)->get_integer(0)}, {"items", items}};
  };
  auto check_all = [&](const std::string& when) {
    const std::pair<std::int64_t, std::int64_t> windows[] = {
        {0, 200},  {-5, 10},  {63, 5},    {64, 200}, {65, 1},  {127, 3}, {128, 0},  {200, 200},
        {450, -1}, {599, 200}, {639, 200}, {640, 1}, {699, 5}, {700, 5}, {701, 5}, {100000, 5}};
    for (const auto& [offset, limit] : windows) {
      Json args = {{"input", {{"sessionId", "s"}, {"offset", offset}, {"limit", limit}}}};
      EXPECT_EQ(ok("list_index_page", args), plain("files_index", offset, limit))
          << when << ": offset " << offset << " limit " << limit;
    }
  };
  ok("index_paths_into_files_index", paths_args("s", on_disk));
  check_all("after indexing");
  check_all("read again");
  Strings some(on_disk.begin() + 100, on_disk.begin() + 150);
  some.push_back(on_disk[650]);
  EXPECT_EQ(ok("remove_paths_from_index", {{"sessionId", "s"}, {"paths", some}}), 51);
  check_all("after a removal in the middle");
  ok("index_paths_into_files_index", paths_args("s", Strings(on_disk.begin(), on_disk.begin() + 90)));
  check_all("after the session was filled again");
  ok("scan_folder_to_index", scan_args("s", p("f"), false));
  check_all("after a scan");
}

TEST(IndexPagesAcrossDatabases, ASessionIdReusedInAnotherDatabaseShowsThatDatabasesRows) {
  for (int round = 0; round < 3; ++round) {
    TempDir data;
    auto pool = db::open_database(data.path());
    ASSERT_TRUE(pool) << pool.error();
    App app(nullptr, app_commands());
    app.registry().manage(*pool);
    auto tx = (*pool)->begin();
    for (int i = 0; i < 300 + round; ++i)
      ASSERT_TRUE((*tx)->execute("INSERT INTO files_index (session_id, path, name, extension, dir) VALUES (?, ?, ?, ?, ?)",
                                 {"s", "r" + std::to_string(round) + "/" + std::to_string(i), "n", "e", "d"}));
    ASSERT_TRUE((*tx)->commit());
    auto r = call_command(app, "list_index_page", {{"input", {{"sessionId", "s"}, {"offset", 200}, {"limit", 1}}}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.json()["totalCount"], 300 + round);
    EXPECT_EQ(r.json()["items"][0]["path"], "r" + std::to_string(round) + "/200");
  }
}

TEST(IndexCommandsWithoutSetUp, AskForTheBackEndFirst) {
  App bare(nullptr, app_commands());
  for (auto name : {"scan_folder_to_index", "list_index_page", "remove_paths_from_dirs_index"}) {
    auto r = call_command(bare, name, Json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, kStateNotManagedText);
  }
}

}  // namespace
}  // namespace tsl
