// execute_organize through the real dispatcher on real trees: moves and
// copies into the planned folders, numbering, counts and the error cap.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/command_call.h"
#include "app/app_commands.h"
#include "support/fs_fixtures.h"
#include "support/tmpfs_mount.h"

namespace tsl {
namespace {

using namespace tsl::testing;

// Every file below `root`, relative, with its content.
std::set<std::string> tree_of(const fs::path& root) {
  // Each entry joins path and content, such as "jpg/a.JPG=1", so one comparison of sets checks
  // names and bytes whatever order the walk takes. Folders add no entry, so an empty folder left
  // behind goes unnoticed.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string() + "=" + read_file(e.path()));
  return out;
}

class OrganizeRun : public ::testing::Test {
 protected:
  App app{nullptr, app_commands()};
  TempDir tmp;

  std::string p(const std::string& rel) const { return (tmp / rel).string(); }

  Json input(std::vector<std::string> sources, const std::string& destination, const std::string& mode,
             Json extra = Json::object()) {
    Json in = {{"sourcePaths", sources}, {"destinationDir", destination}, {"mode", mode}, {"organizeBy", "extension"}};
    // Keys in extra are added to the defaults or replace them, which is how a test sets
    // "strategy".
    in.update(extra);
    return in;
  }
  // For runs expected to succeed as a whole; failures of single files still arrive inside the
  // result. A test that expects the command itself to fail uses call_command directly.
  Json execute(Json in) {
    auto r = call_command(app, "execute_organize", {{"input", std::move(in)}});
    EXPECT_TRUE(r.ok) << r.text;
    return r.json();
  }
};

TEST_F(OrganizeRun, MovesIntoExtensionFoldersNumberingCollisions) {
  make_file(tmp / "src/a.JPG", "1");
  make_file(tmp / "src/sub/a.JPG", "2");
  make_file(tmp / "src/b.txt", "3");
  make_file(tmp / "src/README", "4");
  make_file(tmp / "src/.Trash-0/t.jpg", "trash");
  make_file(tmp / "dest/jpg/kept.jpg", "in place");
  make_file(tmp / "dest/txt/b.txt", "older");

  // The destination is also given as a source. Its kept.jpg and b.txt already sit in the right
  // folders and the trash file is passed over, so the total is 4: two a.JPG, one b.txt and README.
  Json result = execute(input({p("src"), p("dest")}, p("dest"), "move"));
  EXPECT_EQ(result, Json({{"total", 4}, {"moved", 4}, {"copied", 0}, {"skipped", 0}, {"failed", 0},
                          {"errors", Json::array()}}));
  std::set<std::string> dest = tree_of(tmp / "dest");
  // The two a.JPG land as a.JPG and a_2.JPG, in either order.
  ASSERT_TRUE(dest.count("jpg/a.JPG=1") + dest.count("jpg/a.JPG=2") == 1) << ::testing::PrintToString(dest);
  // Two files of one run that want the same name give a_2.JPG, while a name already taken on disk
  // gives b_1.txt, as the comparison below shows.
  ASSERT_TRUE(dest.count("jpg/a_2.JPG=1") + dest.count("jpg/a_2.JPG=2") == 1);
  // Erasing an entry that is absent does nothing, so this drops whichever pairing occurred and
  // leaves the rest for an exact comparison.
  dest.erase("jpg/a.JPG=1"), dest.erase("jpg/a.JPG=2"), dest.erase("jpg/a_2.JPG=1"), dest.erase("jpg/a_2.JPG=2");
  EXPECT_EQ(dest, (std::set<std::string>{"jpg/kept.jpg=in place", "no_extension/README=4", "txt/b.txt=older",
                                         "txt/b_1.txt=3"}));
  EXPECT_EQ(tree_of(tmp / "src"), std::set<std::string>{".Trash-0/t.jpg=trash"});

  // Once sorted, a second run finds everything in place.
  EXPECT_EQ(execute(input({p("dest")}, p("dest"), "move"))["total"], 0);
}

TEST_F(OrganizeRun, CopiesLeaveTheSourcesAndSkipTakenNames) {
  make_file(tmp / "src/a.jpg", "new");
  make_file(tmp / "src/b.png", "b");
  make_file(tmp / "dest/jpg/a.jpg", "old");
  // With "skip", the taken a.jpg is counted as skipped and the older file keeps its content; b.png
  // is the one copy.
  Json result = execute(input({p("src")}, p("dest"), "copy", {{"strategy", "skip"}}));
  EXPECT_EQ(result, Json({{"total", 2}, {"moved", 0}, {"copied", 1}, {"skipped", 1}, {"failed", 0},
                          {"errors", Json::array()}}));
  EXPECT_EQ(tree_of(tmp / "src"), (std::set<std::string>{"a.jpg=new", "b.png=b"}));
  EXPECT_EQ(tree_of(tmp / "dest"), (std::set<std::string>{"jpg/a.jpg=old", "png/b.png=b"}));
}

TEST_F(OrganizeRun, MovesOntoAnotherFileSystem) {
  TmpfsMount other;
  if (!other.ok()) GTEST_SKIP() << "needs root to mount a tmpfs";
  // A rename cannot cross file systems, so the move has to copy the data and then delete the
  // source. The content check covers the first half, the empty source tree the second.
  make_file(tmp / "src/a.jpg", std::string(100000, 'a'));
  make_file(tmp / "src/b.txt", "b");
  Json result = execute(input({p("src")}, other.path().string(), "move"));
  EXPECT_EQ(result["moved"], 2);
  EXPECT_EQ(tree_of(other.path()), (std::set<std::string>{"jpg/a.jpg=" + std::string(100000, 'a'), "txt/b.txt=b"}));
  EXPECT_EQ(tree_of(tmp / "src"), std::set<std::string>{});
}

TEST_F(OrganizeRun, ErrorRowsStopAtOneHundredAndTheCountGoesOn) {
  for (int i = 0; i < 120; ++i) make_file(tmp / ("src/f" + std::to_string(i) + ".jpg"), "x");
  make_file(tmp / "src/ok.txt", "ok");
  // A plain file named jpg stands where the folder should be, so the 120 .jpg files fail while
  // ok.txt can still go to txt/.
  make_file(tmp / "dest/jpg", "a file where the folder would go");
  Json result = execute(input({p("src")}, p("dest"), "move"));
  EXPECT_EQ(result["total"], 121);
  EXPECT_EQ(result["moved"], 1);
  EXPECT_EQ(result["failed"], 120);
  // The list is capped at 100 rows, but the failed count above still says 120, so the count is the
  // figure to rely on.
  ASSERT_EQ(result["errors"].size(), 100u);
  EXPECT_EQ(result["errors"][0]["error"], "Not a directory (os error 20)");
  EXPECT_EQ(tree_of(tmp / "src").size(), 120u);

  // A missing destination fails the command as a whole instead of producing one error row per
  // file.
  auto r = call_command(app, "execute_organize", {{"input", input({p("src")}, p("missing"), "move")}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Destination directory does not exist");
}

// A folder that cannot be read is a failed item with the system's text; the
// rest of the tree is organized.
TEST_F(OrganizeRun, AnUnreadableFolderIsReportedAndTheRestIsMoved) {
  make_file(tmp / "src/a.txt", "a");
  make_file(tmp / "src/locked/b.txt", "b");
  make_dir(tmp / "dest");
  if (!make_unlistable(tmp / "src/locked")) GTEST_SKIP() << "permission bits do not bind here";
  CallOutcome r;
  {
    ScopedNoDacOverride guard;
    r = call_command_here(app, "execute_organize", {{"input", input({p("src")}, p("dest"), "move")}});
  }
  // Access is restored before the first ASSERT, which could leave the test early, so that the
  // folder can be deleted and b.txt can be read back below.
  fs::permissions(tmp / "src/locked", fs::perms::owner_all);
  ASSERT_TRUE(r.ok) << r.text;
  // The unreadable folder counts as one item: total 2 is the moved a.txt plus src/locked, not the
  // file inside it.
  EXPECT_EQ(r.json(), Json({{"total", 2}, {"moved", 1}, {"copied", 0}, {"skipped", 0}, {"failed", 1},
                            {"errors", {{{"path", p("src/locked")}, {"error", "Permission denied (os error 13)"}}}}}));
  EXPECT_EQ(tree_of(tmp / "dest"), std::set<std::string>{"txt/a.txt=a"});
  EXPECT_EQ(read_file(tmp / "src/locked/b.txt"), "b");
}

}  // namespace
}  // namespace tsl
