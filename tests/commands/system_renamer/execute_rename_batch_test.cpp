// execute_rename_batch through the real command on real files in temporary
// folders: argument errors, strategies, numbering, processing order, progress
// events and the never-lose-a-file rules (letter case and the access-denied
// fallback, which fs/safe_move carries out, are in tests/fs/safe_move_test.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "commands/system_renamer/rename_batch.h"
#include "fs/safe_move.h"
#include "lib/dispatcher.h"
#include "support/fs_races.h"
#include "support/rename_batch_fixture.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using testing::RecordingSink;
using testing::RenameBatchTest;


// ---- arguments ----

TEST_F(RenameBatchTest, BadArgumentsAreRejectedBeforeAnythingHappens) {
  write("a.txt", "a");
  const std::string a = path("a.txt");
  const std::string prefix = "invalid args `items` for command `execute_rename_batch`: ";
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(), prefix + "command execute_rename_batch missing required key items"},
      {Json{{"items", "a"}, {"strategy", "skip"}}, prefix + "invalid type: string \"a\", expected a sequence"},
      {Json{{"items", Json::array({Json{{"new_name", "b"}}})}, {"strategy", "skip"}},
       prefix + "missing field `original_path`"},
      {Json{{"items", Json::array({Json::object()})}, {"strategy", "skip"}}, prefix + "missing field `original_path`"},
      {Json{{"items", Json::array({Json{{"original_path", a}}})}, {"strategy", "skip"}},
       prefix + "missing field `new_name`"},
      {Json{{"items", Json::array({Json::array({a})})}, {"strategy", "skip"}},
       prefix + "invalid length 1, expected struct ExecuteItem with 2 elements"},
      {Json{{"items", Json::array({Json::array({a, "b", "c"})})}, {"strategy", "skip"}},
       prefix + "invalid length 3, expected fewer elements in array"},
      {Json{{"items", Json::array({Json::array({a, 5})})}, {"strategy", "skip"}},
       prefix + "invalid type: integer `5`, expected a string"},
      // The first bad element decides, even after a good one.
      {Json{{"items", Json::array({Json::array({a, "b.txt"}), 7})}, {"strategy", "skip"}},
       prefix + "invalid type: integer `7`, expected struct ExecuteItem"},
      {Json{{"items", Json::array({Json::array({a, "b.txt"})})}},
       "invalid args `strategy` for command `execute_rename_batch`: command execute_rename_batch missing required "
       "key strategy"},
      {Json{{"items", Json::array({Json::array({a, "b.txt"})})}, {"strategy", nullptr}},
       "invalid args `strategy` for command `execute_rename_batch`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto out = call_batch(app_, c.args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.error);
  }
  EXPECT_EQ(sink_->events(), Json::array());
  EXPECT_EQ(listing(), std::vector<std::string>{"a.txt"});
}

// The closing event has a done count, a total and an empty path. It is sent even when there is
// nothing to do, so a listener still learns that the batch has ended.
TEST_F(RenameBatchTest, EmptyBatchRepliesEmptyAndSendsOnlyTheFinalEvent) {
  auto out = run(Json::array(), "append_number");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, Json::array());
  EXPECT_EQ(sink_->events(), Json::parse(R"([["rename-progress",[0,0,""]]])"));
}

// ---- strategies ----

TEST_F(RenameBatchTest, AppendNumberNumbersTakenNamesAndCollisionsWithinTheBatch) {
  write("d/x.txt", "old x");
  write("d/x_1.txt", "old x1");
  write("d/a.txt", "a");
  write("d/b.txt", "b");
  write("d/c.txt", "c");
  write("d/r1", "r1");
  write("d/r2", "r2");
  write("d/h", "h");
  write("d/.cfg", "cfg");
  write("d/free.txt", "free");
  // For x.txt the names x.txt and x_1.txt are on disk, so the first order gets x_2 and the next
  // one for that name goes on to x_3. README is free at first; the second order for it becomes
  // README_2, not README_1, because the first order already counts. The name .cfg is taken on disk
  // and not by the batch, so its numbering starts at _1.
  auto out = run(Json::array({order(path("d/a.txt"), "x.txt"),      // x.txt and x_1.txt taken
                              order(path("d/b.txt"), "x.txt"),      // next number of the key
                              Json::array({path("d/c.txt"), "y.txt"}),  // free: keeps its name
                              order(path("d/r1"), "README"),
                              order(path("d/r2"), "README"),        // no extension
                              order(path("d/h"), ".cfg"),           // only a leading dot: no extension
                              order(path("d/free.txt"), "z.tar.gz")}),
                 "append_number");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, Json::array({row(path("d/a.txt"), path("d/x_2.txt"), "success"),
                                    row(path("d/b.txt"), path("d/x_3.txt"), "success"),
                                    row(path("d/c.txt"), path("d/y.txt"), "success"),
                                    row(path("d/r1"), path("d/README"), "success"),
                                    row(path("d/r2"), path("d/README_2"), "success"),
                                    row(path("d/h"), path("d/.cfg_1"), "success"),
                                    row(path("d/free.txt"), path("d/z.tar.gz"), "success")}));
  EXPECT_EQ(read("d/x.txt"), "old x");
  EXPECT_EQ(read("d/x_1.txt"), "old x1");
  EXPECT_EQ(read("d/x_2.txt"), "a");
  EXPECT_EQ(read("d/x_3.txt"), "b");
  EXPECT_EQ(read("d/README_2"), "r2");
  EXPECT_EQ(read("d/.cfg"), "cfg");
  EXPECT_EQ(read("d/.cfg_1"), "h");
  // The complete listing also shows that the source names are gone and that no temporary file is
  // left.
  EXPECT_EQ(listing("d"), (std::vector<std::string>{".cfg", ".cfg_1", "README", "README_2", "x.txt", "x_1.txt",
                                                    "x_2.txt", "x_3.txt", "y.txt", "z.tar.gz"}));
}

TEST_F(RenameBatchTest, NumberTableIsKeyedByFolderAndName) {
  write("p/a.txt", "pa");
  write("p/b.txt", "pb");
  write("q/a.txt", "qa");
  // The first order takes p/n.txt. The second has the same name in another folder and stays
  // unnumbered. The third meets the first one's name in p and becomes n_2.txt, even though an
  // order for q came in between.
  auto out = run(Json::array({order(path("p/a.txt"), "n.txt"), order(path("q/a.txt"), "n.txt"),
                              order(path("p/b.txt"), "n.txt")}),
                 "append_number");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value[0]["target_path"], path("p/n.txt"));
  EXPECT_EQ(out.value[1]["target_path"], path("q/n.txt"));
  EXPECT_EQ(out.value[2]["target_path"], path("p/n_2.txt"));
  EXPECT_EQ(read("p/n_2.txt"), "pb");
}

TEST_F(RenameBatchTest, SkipLeavesTakenTargetsAndRenamesTheRest) {
  write("a.txt", "a");
  write("b.txt", "b");
  write("taken.txt", "taken");
  // One taken and one free target in a batch: the skipped order must not stop the one after it,
  // and its row still names the target it would have had.
  auto out = run(Json::array({order(path("a.txt"), "taken.txt"), order(path("b.txt"), "free.txt")}), "skip");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, Json::array({row(path("a.txt"), path("taken.txt"), "skipped"),
                                    row(path("b.txt"), path("free.txt"), "success")}));
  EXPECT_EQ(read("a.txt"), "a");
  EXPECT_EQ(read("taken.txt"), "taken");
  EXPECT_EQ(read("free.txt"), "b");
}

TEST_F(RenameBatchTest, AnyOtherStrategyReplacesTheTarget) {
  // "APPEND_NUMBER" is here because strategy names are matched with their letter case; any text
  // that is not recognized, the empty one included, means replace.
  for (const std::string strategy : {"overwrite", "", "APPEND_NUMBER"}) {
    SCOPED_TRACE(strategy);
    write("a.txt", "new");
    write("t.txt", "old");
    auto out = run(Json::array({order(path("a.txt"), "t.txt")}), strategy);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, Json::array({row(path("a.txt"), path("t.txt"), "success")}));
    EXPECT_EQ(read("t.txt"), "new");
    EXPECT_EQ(listing(), std::vector<std::string>{"t.txt"});
    // Clears the result so that the next strategy starts with the same two files.
    fs::remove(path("t.txt"));
  }
}

// Without this rule append_number would find the target taken by the source itself and rename
// a.txt to a_1.txt. The file is never moved, so every strategy can use the same one.
TEST_F(RenameBatchTest, AnOrderForItsOwnPathIsSkippedUnderEveryStrategy) {
  write("d/a.txt", "a");
  for (const std::string strategy : {"append_number", "skip", "overwrite"}) {
    SCOPED_TRACE(strategy);
    // Written differently, the same path component by component.
    auto out = run(Json::array({order(path("d/a.txt"), "a.txt"), order(root_.string() + "//d/./a.txt", "a.txt")}),
                   strategy);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value[0], row(path("d/a.txt"), path("d/a.txt"), "skipped"));
    // Only the status is checked here, because the source was spelled differently and the target
    // text is not the point.
    EXPECT_EQ(out.value[1]["status"], "skipped");
    EXPECT_EQ(listing("d"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read("d/a.txt"), "a");
  }
}

TEST_F(RenameBatchTest, FailingOrdersGetTheirRowAndTheBatchGoesOn) {
  write("ok.txt", "ok");
  write("d/in.txt", "in");
  // Every bad order stands before the good one, so the final success shows that the batch went on
  // past all of them. The target column is the plain join of folder and new name, even where the
  // name was refused.
  struct Case {
    std::string original, name, target, status;
  } cases[] = {
      {path("gone.txt"), "x.txt", path("x.txt"), "failed: No such file or directory (os error 2)"},
      {path("d/in.txt"), "../out.txt", path("d/../out.txt"),
       "failed: Invalid new name: a new name cannot lead out of the item's folder"},
      {path("d/in.txt"), "/tmp/abs.txt", path("d//tmp/abs.txt"),
       "failed: Invalid new name: a new name cannot be an absolute path"},
      {path("d/in.txt"), std::string("a\0b", 3), path("d/") + std::string("a\0b", 3),
       "failed: Invalid new name: a file name cannot contain '/' or a NUL character"},
      {path("d/in.txt") + std::string("\0x", 2), "y.txt", path("d/y.txt"),
       "failed: Invalid path: a path cannot contain a NUL character"},
      {path("ok.txt"), "done.txt", path("done.txt"), "success"},
  };
  Json items = Json::array();
  Json expected = Json::array();
  for (const auto& c : cases) {
    items.push_back(order(c.original, c.name));
    expected.push_back(row(c.original, c.target, c.status));
  }
  // The order of the strategies matters: the first round leaves done.txt behind, and the second
  // may replace it. The other way round, append_number would find it taken and answer done_1.txt.
  for (const std::string strategy : {"append_number", "overwrite"}) {
    // The round before renamed this file away, so it has to be put back.
    write("ok.txt", "ok");
    auto out = run(items, strategy);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, expected);
    EXPECT_EQ(read("d/in.txt"), "in");
    EXPECT_EQ(listing("d"), std::vector<std::string>{"in.txt"});
    EXPECT_EQ(read("done.txt"), "ok");
  }
}

// ---- processing order and events ----

TEST_F(RenameBatchTest, FoldersAreRenamedDeepestFirstAndRowsComeBackInInputOrder) {
  write("A/B/C/f.txt", "f");
  // Given parent first on purpose. If A were renamed first, the paths A/B and A/B/C of the other
  // orders would no longer exist.
  auto out = run(Json::array({order(path("A"), "A2"), order(path("A/B"), "B2"), order(path("A/B/C"), "C2")}),
                 "append_number");
  ASSERT_TRUE(out.ok) << out.error;
  // Each target is the path at the time of its own rename, so the second row says A/B2 although
  // the folder ends up as A2/B2.
  EXPECT_EQ(out.value, Json::array({row(path("A"), path("A2"), "success"), row(path("A/B"), path("A/B2"), "success"),
                                    row(path("A/B/C"), path("A/B/C2"), "success")}));
  EXPECT_EQ(read("A2/B2/C2/f.txt"), "f");
  // Events follow the processing order, deepest first, while the rows follow the input. Each gives
  // the count done, the total and the original path; the last repeats the full count with an empty
  // path.
  EXPECT_EQ(sink_->events(), Json::array({Json::array({"rename-progress", Json::array({1, 3, path("A/B/C")})}),
                                          Json::array({"rename-progress", Json::array({2, 3, path("A/B")})}),
                                          Json::array({"rename-progress", Json::array({3, 3, path("A")})}),
                                          Json::array({"rename-progress", Json::array({3, 3, ""})})}));
}

TEST_F(RenameBatchTest, MixedBatchKeepsNonFoldersInPlaceWhileFoldersTradePositions) {
  write("A/B/f.txt", "f");
  write("notes.txt", "n");
  write("Y/two/g.txt", "g");
  write("X/one/h.txt", "h");
  // A link to a folder counts as a folder for the ordering, but the rename acts on the link
  // itself. A link that leads nowhere does not count as one.
  fs::create_symlink(path("X"), path("linkdir"));
  fs::create_symlink(path("missing"), path("dangling"));
  // Folders hold input positions 0, 2, 4, 5 and 6. Sorted by depth they are the orders 2, 4, 5, 0
  // and 6, and these are put into those same positions, so orders 1, 3 and 7 are still processed
  // second, fourth and last.
  auto out = run(Json::array({order(path("A"), "A2"), order(path("notes.txt"), "notes2.txt"),
                              order(path("A/B"), "B2"), order(path("Gone"), "Gone2"), order(path("X/one"), "one2"),
                              order(path("Y/two"), "two2"), order(path("linkdir"), "linkdir2"),
                              order(path("dangling"), "dangling2")}),
                 "skip");
  ASSERT_TRUE(out.ok) << out.error;
  std::vector<std::string> seen;
  // An event is a pair of name and payload, and the path is the third value of the payload. The
  // closing event adds the empty string at the end.
  for (const auto& e : sink_->events()) seen.push_back(e[1][2].get<std::string>());
  // Folders A(0) A/B(2) X/one(4) Y/two(5) linkdir(6) sorted deepest first,
  // equal depths in input order; the file, the missing path and the dangling
  // link keep their places.
  EXPECT_EQ(seen, (std::vector<std::string>{path("A/B"), path("notes.txt"), path("X/one"), path("Gone"),
                                            path("Y/two"), path("A"), path("linkdir"), path("dangling"), ""}));
  const std::vector<std::string> input = {"A", "notes.txt", "A/B", "Gone", "X/one", "Y/two", "linkdir", "dangling"};
  ASSERT_EQ(out.value.size(), input.size());
  // Rows must be back in input order even though the folders were processed in another.
  for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(out.value[i]["original_path"], path(input[i]));
  EXPECT_EQ(out.value[3]["status"], "failed: No such file or directory (os error 2)");
  EXPECT_EQ(read("A2/B2/f.txt"), "f");
  EXPECT_EQ(read("X/one2/h.txt"), "h");
  EXPECT_TRUE(fs::is_symlink(path("linkdir2")));
  EXPECT_TRUE(fs::is_symlink(path("dangling2")));
}

TEST(SortItemsByDepth, DepthComesFromTheTextAlone) {
  testing::TempDir temp;
  const std::string base = temp.path().string();
  fs::create_directories(base + "/Data/Sub/Deep");
  // The same folder written twice, once with repeated and trailing
  // separators and "." components, sorts as equal depth: input order.
  std::vector<ExecuteItem> items = {{base + "/Data/Sub", "a"},
                                    {base + "//Data/./Sub/", "b"},
                                    {base + "/Data/Sub/Deep", "c"},
                                    {base + "/Data", "d"}};
  // The result lists input indices in processing order: Deep (2) first, then the two spellings of
  // Sub (0, 1) in input order, then Data (3).
  EXPECT_EQ(sort_items_by_depth(items), (std::vector<std::size_t>{2, 0, 1, 3}));
  // Neither path exists, so neither counts as a folder, and they keep their order although the
  // first one is deeper.
  std::vector<ExecuteItem> files = {{base + "/x/y/z.txt", "a"}, {base + "/q.txt", "b"}};
  EXPECT_EQ(sort_items_by_depth(files), (std::vector<std::size_t>{0, 1}));
  // 500 folders with one missing path among them: the same rule.
  std::vector<ExecuteItem> many;
  // Odd indices are the deeper folder and even ones the shallow one. With this many equal depths,
  // a sort that is not stable could shuffle them.
  for (int i = 0; i < 500; ++i) many.push_back({base + (i % 2 ? "/Data/Sub" : "/Data"), "n"});
  many[250].original_path = base + "/Data/Missing";
  auto order = sort_items_by_depth(many);
  // The missing path is no folder and stays at 250. The 250 odd indices fill positions 0 to 249
  // and the remaining 249 even ones fill 251 to 499, so the last position holds 498.
  EXPECT_EQ(order[250], 250u);
  EXPECT_EQ(order[0], 1u);    // the first deeper folder
  EXPECT_EQ(order[1], 3u);
  EXPECT_EQ(order[499], 498u);  // the last shallow folder
}

TEST_F(RenameBatchTest, EventDeliveryFailuresAreIgnored) {
  class ThrowingSink : public EventSink {
   public:
    void emit(std::string_view, const Json&) override { throw std::runtime_error("gone"); }
  };
  App app(std::make_shared<ThrowingSink>(), app_commands());
  write("a.txt", "a");
  auto out = call_batch(app, Json{{"items", Json::array({order(path("a.txt"), "b.txt")})}, {"strategy", "skip"}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value[0]["status"], "success");
  EXPECT_EQ(read("b.txt"), "a");
}

// ---- never lose a file: atomic no-replace ----

TEST_F(RenameBatchTest, ATargetThatAppearsAtTheLastMomentIsNeverReplaced) {
  const safe_fs::FsCalls racing = tsl::testing::calls_where_the_target_appears();
  auto no_events = [](std::size_t, std::size_t, std::string_view) {};

  write("a.txt", "a");
  tsl::testing::appearing_target() = path("t.txt");
  auto rows = run_rename_batch({{path("a.txt"), "t.txt"}}, "skip", no_events, racing);
  EXPECT_EQ(rows[0].status, "skipped");
  EXPECT_EQ(read("t.txt"), "appeared");
  EXPECT_EQ(read("a.txt"), "a");

  fs::remove(path("t.txt"));
  tsl::testing::appearing_target() = path("t.txt");
  rows = run_rename_batch({{path("a.txt"), "t.txt"}}, "append_number", no_events, racing);
  EXPECT_EQ(rows[0].status, "success");
  EXPECT_EQ(rows[0].target_path, path("t_1.txt"));
  EXPECT_EQ(read("t.txt"), "appeared");
  EXPECT_EQ(read("t_1.txt"), "a");
}

TEST_F(RenameBatchTest, AppendNumberDoesNotReplaceADanglingLinkAtTheTarget) {
  write("a.txt", "a");
  // An existence check that follows links reports nothing at t.txt, so the name would look free
  // although an entry is there that a plain rename would replace.
  fs::create_symlink(path("nowhere"), path("t.txt"));
  auto out = run(Json::array({order(path("a.txt"), "t.txt")}), "append_number");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value[0]["target_path"], path("t_1.txt"));
  EXPECT_TRUE(fs::is_symlink(path("t.txt")));
  EXPECT_EQ(read("t_1.txt"), "a");
}

}  // namespace
}  // namespace tsl
