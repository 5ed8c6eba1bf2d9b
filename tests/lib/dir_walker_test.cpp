/*
 * Drives DirWalker over real folders built in temporary directories and checks what it reports, in
 * what order, and how it treats links, missing starts and folders it cannot list. Each test builds
 * a tree, drains the walker through walk_all into a WalkLog, and compares that log with literal
 * values or with reference_walk, which gathers the same data through the standard library. Entries
 * and errors land in separate lists, so their order relative to each other is lost. Listing order
 * depends on the file system, so tests compare two walks of one tree or check facts that hold in
 * whatever order names arrive.
 */
#include "lib/dir_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;

struct Seen {
  std::string path;
  std::size_t depth;
  EntryType type;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the same namespace as Seen.
void PrintTo(const Seen& s, std::ostream* os) { *os << s.path << "@" << s.depth << "/" << int(s.type); }

struct WalkLog {
  std::vector<Seen> entries;
  std::vector<std::pair<std::string, int>> errors;
  std::size_t max_open = 0;
};

// Handles are sampled after each successful next(), so max_open is the peak seen between items,
// not within a call. One WalkItem is reused for the whole walk, which is why its path is copied
// into a fresh string at each step.
WalkLog walk_all(const std::string& start, WalkOptions options = {}) {
  WalkLog log;
  DirWalker walker(start, options);
  WalkItem item;
  while (walker.next(item)) {
    log.max_open = std::max(log.max_open, walker.open_handles());
    if (item.is_error)
      log.errors.emplace_back(std::string(item.path), item.error);
    else
      log.entries.push_back({std::string(item.path), item.depth, item.type});
  }
  return log;
}

// The same walk by an independent reader: the standard library's iterator,
// which also lists in file-system order and does not follow links.
std::vector<Seen> reference_walk(const fs::path& start) {
  // The standard iterator does not report the folder it starts from, so that entry is added by
  // hand at depth 0. This makes the function fit only for a start that is a real directory.
  std::vector<Seen> out{{start.string(), 0, EntryType::kDirectory}};
  for (auto it = fs::recursive_directory_iterator(start); it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status describes the link itself; status would report the type of its target.
    auto st = it->symlink_status();
    EntryType t = fs::is_symlink(st)     ? EntryType::kSymlink
                  : fs::is_directory(st) ? EntryType::kDirectory
                  : fs::is_regular_file(st) ? EntryType::kFile
                                            : EntryType::kOther;
    // The iterator counts direct children as depth 0, while the walker gives them depth 1.
    out.push_back({it->path().string(), static_cast<std::size_t>(it.depth()) + 1, t});
  }
  return out;
}

// root/{a.txt, sub/{b.txt, deeper/c.txt}, z/{y.txt}, link_sub -> sub, link_a -> a.txt, broken -> nowhere}
void make_sample_tree(const fs::path& root) {
  make_file(root / "a.txt");
  make_file(root / "sub" / "b.txt");
  make_file(root / "sub" / "deeper" / "c.txt");
  make_file(root / "z" / "y.txt");
  fs::create_directory_symlink(root / "sub", root / "link_sub");
  fs::create_symlink(root / "a.txt", root / "link_a");
  // The target does not exist, so this entry shows that a link is reported without being resolved.
  fs::create_symlink(root / "nowhere", root / "broken");
}

TEST(DirWalker, VisitsDepthFirstInListingOrderWithFolderBeforeContents) {
  TempDir tmp;
  make_sample_tree(tmp.path());
  auto log = walk_all(tmp.path().string());
  EXPECT_TRUE(log.errors.empty());
  EXPECT_EQ(log.entries, reference_walk(tmp.path()));
  // Links report their own type and are not entered.
  auto find = [&](const std::string& rel) {
    return std::find_if(log.entries.begin(), log.entries.end(), [&](const Seen& s) { return s.path == (tmp / rel).string(); });
  };
  ASSERT_NE(find("link_sub"), log.entries.end());
  EXPECT_EQ(find("link_sub")->type, EntryType::kSymlink);
  EXPECT_EQ(find("link_a")->type, EntryType::kSymlink);
  EXPECT_EQ(find("broken")->type, EntryType::kSymlink);
  EXPECT_EQ(find("link_sub/b.txt"), log.entries.end());
  // A sub-folder's contents come right after its entry.
  auto sub = find("sub");
  // "sub" has depth 1, so whichever of b.txt and deeper is listed first, the next entry must have
  // depth 2.
  EXPECT_EQ(std::next(sub)->depth, 2u);
  // The root, three folders, four files and three links make 11; entering link_sub would add more.
  EXPECT_EQ(log.entries.size(), 11u);
}

TEST(DirWalker, FollowsAStartThatIsALinkAndKeepsItsText) {
  TempDir tmp;
  make_file(tmp / "real" / "x.txt");
  make_file(tmp / "real" / "in" / "y.txt");
  fs::create_directory_symlink(tmp / "real", tmp / "alias");
  auto log = walk_all((tmp / "alias").string());
  EXPECT_TRUE(log.errors.empty());
  ASSERT_EQ(log.entries.size(), 4u);
  // The start keeps its type as a link although its contents are walked, unlike a link met further
  // down. The four entries are alias, x.txt, in and in/y.txt.
  EXPECT_EQ(log.entries[0], (Seen{(tmp / "alias").string(), 0, EntryType::kSymlink}));
  for (std::size_t i = 1; i < log.entries.size(); ++i)
    EXPECT_TRUE(log.entries[i].path.starts_with((tmp / "alias/").string())) << log.entries[i].path;
}

TEST(DirWalker, JoinsWithoutDoublingATrailingSeparator) {
  TempDir tmp;
  make_file(tmp / "d" / "a.txt");
  auto log = walk_all((tmp / "d").string() + "/");
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[1].path, (tmp / "d").string() + "/a.txt");
}

TEST(DirWalker, MinimumDepthOneLeavesOutTheStartOnly) {
  TempDir tmp;
  make_sample_tree(tmp.path());
  auto all = walk_all(tmp.path().string());
  auto below = walk_all(tmp.path().string(), {.min_depth = 1});
  // The size check must be fatal: std::equal below reads as many elements from the full walk as
  // the shorter one holds, beginning at its second entry.
  ASSERT_EQ(below.entries.size() + 1, all.entries.size());
  EXPECT_TRUE(std::equal(below.entries.begin(), below.entries.end(), all.entries.begin() + 1));
}

TEST(DirWalker, KeepsAtMostTheHandleLimitOpenWithoutChangingTheOrder) {
  TempDir tmp;
  fs::path p = tmp.path();
  // Each level holds three files, a side folder and the next level, so a walker going down usually
  // leaves a listing unfinished. The root and n0 to n14 form a chain of 16 nested folders, and
  // last.txt lies in the deepest.
  for (int level = 0; level < 15; ++level) {
    for (const char* f : {"f0.txt", "f1.txt", "f2.txt"}) make_file(p / f);
    std::string n = std::to_string(level);
    make_file(p / fs::path("side").concat(n) / "s.txt");
    p /= fs::path("n").concat(n);
  }
  make_file(p / "last.txt");
  auto wide = walk_all(tmp.path().string(), {.max_open = 100});
  // Default options are used on purpose: with 16 nested folders, the expected peak of 10 pins the
  // default limit.
  auto ten = walk_all(tmp.path().string());
  auto one = walk_all(tmp.path().string(), {.max_open = 1});
  EXPECT_GE(wide.max_open, 16u);
  EXPECT_EQ(ten.max_open, 10u);
  EXPECT_EQ(one.max_open, 1u);
  // A walker short of handles must still deliver the rest of each parent's listing in the same
  // order, even with a limit of one.
  EXPECT_EQ(ten.entries, wide.entries);
  EXPECT_EQ(one.entries, wide.entries);
  EXPECT_EQ(wide.entries, reference_walk(tmp.path()));
}

TEST(DirWalker, ReportsAMissingStartAsOneError) {
  TempDir tmp;
  auto log = walk_all((tmp / "missing").string());
  EXPECT_TRUE(log.entries.empty());
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0], std::make_pair((tmp / "missing").string(), ENOENT));
}

TEST(DirWalker, AStartWithANulInsideNamesNoPath) {
  TempDir tmp;
  make_file(tmp / "a.txt");
  // The explicit length 3 keeps the NUL in the string; without it, construction would stop at
  // once. The text before the NUL names a real folder, so a walker that cut the path there would
  // report entries.
  auto log = walk_all(tmp.path().string() + std::string("\0/x", 3));
  EXPECT_TRUE(log.entries.empty());
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].second, EINVAL);
}

TEST(DirWalker, PassesAnUnreadableFolderAsAnErrorAndGoesOn) {
  TempDir tmp;
  make_file(tmp / "a" / "1.txt");
  make_file(tmp / "locked" / "secret.txt");
  make_file(tmp / "z" / "2.txt");
  // The file inside has to exist before the folder is closed. Where the mode does not stop
  // listing, no EACCES can arise, so the test is skipped.
  if (!make_unlistable(tmp / "locked")) GTEST_SKIP() << "this system lets the thread list a mode-000 folder";
  ScopedNoDacOverride guard;
  auto log = walk_all(tmp.path().string());
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0], std::make_pair((tmp / "locked").string(), EACCES));
  std::vector<std::string> files;
  for (const auto& e : log.entries)
    if (e.type == EntryType::kFile) files.push_back(fs::path(e.path).filename().string());
  // Sorting removes the dependence on listing order. The absence of secret.txt shows that nothing
  // inside the locked folder was reported.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"1.txt", "2.txt"}));
  // The locked folder's own entry is still reported, before its error.
  EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(),
                          [&](const Seen& s) { return s.path == (tmp / "locked").string(); }));
}

TEST(DirWalker, AnUnreadableStartGivesOnlyItsEntryAndAnError) {
  TempDir tmp;
  make_file(tmp / "locked" / "secret.txt");
  if (!make_unlistable(tmp / "locked")) GTEST_SKIP() << "this system lets the thread list a mode-000 folder";
  ScopedNoDacOverride guard;
  auto log = walk_all((tmp / "locked").string());
  // The start exists, so it gets its entry before listing fails, whereas a missing start yields an
  // error alone.
  ASSERT_EQ(log.entries.size(), 1u);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].second, EACCES);
}

TEST(DirWalker, CarriesNamesThatAreNotText) {
  TempDir tmp;
  make_file(tmp / "bad\xFF.txt");
  auto log = walk_all(tmp.path().string());
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[1].path, tmp.path().string() + "/bad\xFF.txt");
}

}  // namespace
}  // namespace tsl
