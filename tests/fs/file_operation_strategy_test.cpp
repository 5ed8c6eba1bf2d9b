// The strategy rules of the file operations (execute_move_batch,
// execute_copy_batch, execute_organize, preview_organize) through the real
// dispatcher on real files: only "append_number", "skip" and "replace" are
// strategies, and "replace" never replaces what an earlier item of the same
// call placed.
#include <gtest/gtest.h>

#include "app/app_commands.h"
#include "fs/placement.h"
#include "support/command_call.h"
#include "support/fs_fixtures.h"
#include "support/recording_sink.h"

namespace tsl {
namespace {

using namespace tsl::testing;

const std::string kNotReplaced = safe_fs::kPlacedByThisBatchText;

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class FileOperationStrategy : public CommandTest {
 protected:
  explicit FileOperationStrategy(std::shared_ptr<RecordingSink> events = std::make_shared<RecordingSink>())
      : CommandTest(events), sink(std::move(events)) {}

  std::shared_ptr<RecordingSink> sink;
  TempDir tmp;

  std::string p(const std::string& rel) const { return (tmp / rel).string(); }

  static Json item(const std::string& source, const std::string& destination) {
    return {{"source_path", source}, {"destination_dir", destination}};
  }
  Json organize_input(const std::string& mode, const std::string& strategy) const {
    return {{"sourcePaths", {p("src")}}, {"destinationDir", p("dest")}, {"mode", mode},
            {"organizeBy", "extension"}, {"strategy", strategy}};
  }
};

TEST_F(FileOperationStrategy, AnUnknownStrategyFailsTheCallBeforeAnyItem) {
  make_file(tmp / "src/a.txt", "a");
  make_dir(tmp / "dest");
  const Json batch_items = Json::array({item(p("src/a.txt"), p("dest"))});
  for (const std::string text : {"Skip", "REPLACE", "Append_Number", "", "overwrite", "append_hash", "skip "}) {
    const std::string expected =
        "Unknown strategy \"" + text + "\": use \"append_number\", \"skip\" or \"replace\"";
    struct Call {
      std::string command;
      Json args;
    };
    const Call table[] = {
        {"execute_move_batch", {{"items", batch_items}, {"strategy", text}}},
        {"execute_copy_batch", {{"items", batch_items}, {"strategy", text}}},
        {"execute_organize", {{"input", organize_input("move", text)}}},
        {"execute_organize", {{"input", organize_input("copy", text)}}},
        {"preview_organize", {{"input", organize_input("move", text)}}},
    };
    for (const auto& c : table) EXPECT_EQ(calls.err(c.command, c.args), expected) << c.command << " " << text;
  }
  EXPECT_EQ(read_file(tmp / "src/a.txt"), "a");
  EXPECT_EQ(entries_in(tmp / "dest"), 0u);
  EXPECT_EQ(sink->events(), Json::array());  // not even a first progress event

  // The three texts are taken.
  for (const std::string text : {"append_number", "skip", "replace"}) {
    EXPECT_EQ(calls.ok("execute_copy_batch", {{"items", batch_items}, {"strategy", text}}).size(), 1u) << text;
    EXPECT_EQ(calls.ok("preview_organize", {{"input", organize_input("copy", text)}}).size(), 1u) << text;
  }
}

// Two files of one name into one folder under "replace": the first replaces
// what was there before the call, the second fails and stays, and the batch
// goes on.
TEST_F(FileOperationStrategy, ReplaceNeverReplacesWhatTheSameBatchPlaced) {
  for (const std::string command : {"execute_move_batch", "execute_copy_batch"}) {
    SCOPED_TRACE(command);
    TempDir t;
    make_file(t / "a/x.txt", "from a");
    make_file(t / "b/x.txt", "from b");
    make_file(t / "c.txt", "c");
    make_file(t / "out/x.txt", "there before");
    const std::string out = (t / "out").string();
    Json rows = calls.ok(command, {{"items",
                                    {item((t / "a/x.txt").string(), out), item((t / "b/x.txt").string(), out),
                                     item((t / "c.txt").string(), out)}},
                                   {"strategy", "replace"}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["status"], "success");
    EXPECT_EQ(rows[1], Json({{"original_path", (t / "b/x.txt").string()},
                             {"target_path", out + "/x.txt"},
                             {"status", "failed: " + kNotReplaced}}));
    EXPECT_EQ(rows[2]["status"], "success");
    EXPECT_EQ(read_file(t / "out/x.txt"), "from a");
    EXPECT_EQ(read_file(t / "b/x.txt"), "from b");
    EXPECT_EQ(entries_in(t / "out"), 2u);
  }

  // What the batch placed stays its own after a later item carried it on.
  TempDir t;
  make_file(t / "a/x.txt", "from a");
  make_file(t / "b/x.txt", "from b");
  make_dir(t / "out");
  make_dir(t / "later");
  const std::string out = (t / "out").string(), later = (t / "later").string();
  Json rows = calls.ok("execute_move_batch", {{"items",
                                               {item((t / "a/x.txt").string(), out), item(out + "/x.txt", later),
                                                item((t / "b/x.txt").string(), later)}},
                                              {"strategy", "replace"}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["status"], "success");
  EXPECT_EQ(rows[1]["status"], "success");
  EXPECT_EQ(rows[2]["status"], "failed: " + kNotReplaced);
  EXPECT_EQ(read_file(t / "later/x.txt"), "from a");
  EXPECT_EQ(read_file(t / "b/x.txt"), "from b");
}

TEST_F(FileOperationStrategy, OrganizeKeepsTheFirstOfTwoSameNamedFilesUnderReplace) {
  for (const std::string mode : {"move", "copy"}) {
    for (bool taken_before : {false, true}) {
      SCOPED_TRACE(mode + (taken_before ? ", target taken before" : ""));
      fs::remove_all(tmp / "src");
      fs::remove_all(tmp / "dest");
      make_file(tmp / "src/one/IMG_0001.JPG", "one");
      make_file(tmp / "src/two/IMG_0001.JPG", "two");
      make_dir(tmp / "dest");
      if (taken_before) make_file(tmp / "dest/jpg/IMG_0001.JPG", "there before");

      Json result = calls.ok("execute_organize", {{"input", organize_input(mode, "replace")}});
      EXPECT_EQ(result["total"], 2);
      EXPECT_EQ(result[mode == "move" ? "moved" : "copied"], 1) << result;
      EXPECT_EQ(result["failed"], 1);
      ASSERT_EQ(result["errors"].size(), 1u);
      EXPECT_EQ(result["errors"][0]["error"], kNotReplaced);
      // The walk's order decides which one is placed; the other stays.
      const std::string placed = read_file(tmp / "dest/jpg/IMG_0001.JPG");
      ASSERT_TRUE(placed == "one" || placed == "two") << placed;
      const std::string kept = placed == "one" ? "two" : "one";
      EXPECT_EQ(result["errors"][0]["path"], p("src/" + kept + "/IMG_0001.JPG"));
      EXPECT_EQ(read_file(tmp / ("src/" + kept + "/IMG_0001.JPG")), kept);
      EXPECT_EQ(fs::exists(tmp / ("src/" + placed + "/IMG_0001.JPG")), mode == "copy");
      EXPECT_EQ(entries_in(tmp / "dest/jpg"), 1u);
    }
  }
}

}  // namespace
}  // namespace tsl
