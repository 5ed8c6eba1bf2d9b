// organizer_list_empty_dirs and organizer_remove_empty_dirs through the real
// dispatcher on real trees.
#include <gtest/gtest.h>

#include "support/command_call.h"
#include "app/app_commands.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;

class EmptyDirs : public CommandTest {
 protected:
  TempDir tmp;

  std::string p(const std::string& rel) const { return (tmp / rel).string(); }

  Json list(std::vector<std::string> sources) { return ok("organizer_list_empty_dirs", {{"sourcePaths", sources}}); }
};

TEST_F(EmptyDirs, ListsFoldersWithoutFilesDeepestFirstAndNeverTheSources) {
  make_dir(tmp / "root/e1");
  make_dir(tmp / "root/e2/e3/e4");
  make_dir(tmp / "root/e2/e5");
  make_file(tmp / "root/full/f.txt");
  make_dir(tmp / "root/full/e6");
  make_dir(tmp / "root/linked");
  fs::create_symlink("/nowhere", tmp / "root/linked/broken");  // a link is content
  make_dir(tmp / "root/trashy/.Trash-1000");                    // a trash folder is content, never listed
  make_dir(tmp / "root/locked/inner");
  make_dir(tmp / "empty_source");

  const Json expected = {p("root/e2/e3/e4"), p("root/e2/e3"), p("root/e2/e5"), p("root/full/e6"),
                         p("root/locked/inner"), p("root/e1"),  p("root/e2"),    p("root/locked")};
  EXPECT_EQ(list({p("root"), p("empty_source"), p("missing"), "relative"}), expected);
  // A source inside another source is not listed, though it is empty; its
  // insides are listed once.
  EXPECT_EQ(list({p("root/e2"), p("root")}),
            Json({p("root/e2/e3/e4"), p("root/e2/e3"), p("root/e2/e5"), p("root/full/e6"), p("root/locked/inner"),
                  p("root/e1"), p("root/locked")}));

  // A folder that cannot be read might hold files: neither it nor any folder
  // above it is listed.
  if (!make_unlistable(tmp / "root/locked")) GTEST_SKIP() << "permission bits do not bind here";
  Json seen;
  {
    ScopedNoDacOverride guard;
    seen = ok("organizer_list_empty_dirs", {{"sourcePaths", {p("root")}}});  // sync: runs on this thread
  }
  fs::permissions(tmp / "root/locked", fs::perms::owner_all);
  EXPECT_EQ(seen, Json({p("root/e2/e3/e4"), p("root/e2/e3"), p("root/e2/e5"), p("root/full/e6"), p("root/e1"),
                        p("root/e2")}));
}

TEST_F(EmptyDirs, RemovesLongestFirstWithRmdirOnly) {
  make_dir(tmp / "a/b/c");
  make_file(tmp / "full/keep.txt");
  make_file(tmp / "file.txt", "data");
  make_dir(tmp / "target/inner");
  fs::create_directory_symlink(tmp / "target", tmp / "link");
  make_dir(tmp / ".Trash-0/x");

  // Shortest first and repeated on input: the removal order still works.
  Json result = ok("organizer_remove_empty_dirs",
                   {{"paths", {p("a"), p("a/b"), p("a/b/c"), p("a"), p("full"), p("file.txt"), p("link"),
                               p("missing"), "rel/dir", std::string("/tmp/\0x", 7), p(".Trash-0/x")}}});
  EXPECT_EQ(result["removed"], Json({p("a/b/c"), p("a/b"), p("a")}));
  EXPECT_EQ(result["failed"],
            Json({{{"path", p(".Trash-0/x")}, {"error", "System or trash folder: not removed"}},
                  {{"path", p("file.txt")}, {"error", "Not a directory (os error 20)"}},
                  {{"path", p("missing")}, {"error", "No such file or directory (os error 2)"}},
                  {{"path", p("full")}, {"error", "Directory not empty (os error 39)"}},
                  {{"path", p("link")}, {"error", "Not a directory (os error 20)"}},
                  {{"path", std::string("/tmp/\0x", 7)}, {"error", "Invalid path: a path cannot contain a NUL character"}},
                  {{"path", "rel/dir"}, {"error", "Invalid path: \"rel/dir\" is not an absolute path"}}}));
  EXPECT_FALSE(fs::exists(tmp / "a"));
  EXPECT_TRUE(fs::exists(tmp / "full/keep.txt"));
  EXPECT_TRUE(fs::exists(tmp / "file.txt"));
  EXPECT_TRUE(fs::exists(tmp / "target/inner"));
  EXPECT_TRUE(fs::is_symlink(tmp / "link"));
  EXPECT_TRUE(fs::exists(tmp / ".Trash-0/x"));
}

// A folder listed as empty that gains a file before the removal stays with
// its file: removal never deletes anything but empty folders.
TEST_F(EmptyDirs, AFolderFilledAfterTheListingStays) {
  make_dir(tmp / "root/late/deeper");
  Json listed = list({p("root")});
  ASSERT_EQ(listed, Json({p("root/late/deeper"), p("root/late")}));
  make_file(tmp / "root/late/new.txt", "x");
  Json result = ok("organizer_remove_empty_dirs", {{"paths", listed}});
  EXPECT_EQ(result, Json({{"removed", {p("root/late/deeper")}},
                          {"failed", {{{"path", p("root/late")}, {"error", "Directory not empty (os error 39)"}}}}}));
  EXPECT_TRUE(fs::exists(tmp / "root/late/new.txt"));
}

}  // namespace
}  // namespace tsl
