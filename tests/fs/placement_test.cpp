// The placement library on real files: moves into another folder on another
// file system (a tmpfs mounted for the test), copies on this file system and
// onto the other one, under the three strategies, with the never-replace and
// never-lose rules. Moves within one folder are the rename batch's and are
// covered through it (execute_rename_batch_test.cpp).
#include "fs/placement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/os_error.h"
#include "support/temp_dir.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using safe_fs::FsCalls;
using safe_fs::Placement;
using safe_fs::Placer;

void write(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Names in a folder that look like a left-over temporary copy.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".tsl-")) out.push_back(e.path().filename().string());
  return out;
}

// A rename that lets another program create the target first, as if it had
// appeared between the look and the move into place.
std::string g_appearing;
void appear_at(const char* to) {
  if (!g_appearing.empty() && g_appearing == to) {
    std::ofstream(to) << "appeared";
    g_appearing.clear();
  }
}
int rename_after_target_appears(const char* from, const char* to, bool replace) {
  appear_at(to);
  return safe_fs::system_calls().rename(from, to, replace);
}
int link_after_target_appears(int fd, const char* to) {
  appear_at(to);
  return safe_fs::system_link(fd, to);
}

int refusing_unlink(const char*) { return EACCES; }

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(here_);
    fs::create_directories(there_);
    if (::mount("tmpfs", there_.c_str(), "tmpfs", 0, "size=16m") != 0)
      GTEST_SKIP() << "no tmpfs to be had for another file system: " << std::strerror(errno);
    mounted_ = true;
    struct stat a = stat_of(here_), b = stat_of(there_);
    ASSERT_NE(a.st_dev, b.st_dev);
  }
  void TearDown() override {
    if (mounted_) ::umount2(there_.c_str(), MNT_DETACH);
  }

  // A file with a known mode and modification time.
  fs::path source(const std::string& name, const std::string& content) {
    fs::path p = here_ / name;
    write(p, content);
    ::chmod(p.c_str(), 0640);
    const struct timespec times[2] = {{1600000000, 5}, {1500000000, 123456789}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  }
  static void expect_same_file_as_source(const fs::path& target, const std::string& content) {
    EXPECT_EQ(read(target), content);
    struct stat st = stat_of(target);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  }
  void expect_no_temporaries() const {
    EXPECT_EQ(temporaries(here_), std::vector<std::string>{});
    EXPECT_EQ(temporaries(there_), std::vector<std::string>{});
  }

  testing::TempDir temp_;
  const fs::path here_ = temp_.path() / "here";
  const fs::path there_ = temp_.path() / "there";
  bool mounted_ = false;
};

TEST_F(PlacementTest, AMoveToAnotherFileSystemCarriesTheFileAndNumbersTakenNames) {
  Placer placer(CollisionStrategy::kAppendNumber);
  fs::path a = source("a.jpg", "first");
  Placement p = placer.move(a, there_.string(), "beach.jpg");
  EXPECT_EQ(p.status, Placement::kDone) << p.error;
  EXPECT_EQ(p.target_path, (there_ / "beach.jpg").string());
  EXPECT_EQ(safe_fs::status_text(p), "success");
  EXPECT_FALSE(fs::exists(a));
  expect_same_file_as_source(there_ / "beach.jpg", "first");

  // A name taken there already, and the same name once more in one call.
  write(there_ / "sea.jpg", "old");
  for (const char* next : {"sea_1.jpg", "sea_2.jpg"}) {
    fs::path b = source("b.jpg", next);
    p = placer.move(b, there_.string(), "sea.jpg");
    EXPECT_EQ(p.status, Placement::kDone) << p.error;
    EXPECT_EQ(p.target_path, (there_ / next).string());
    EXPECT_FALSE(fs::exists(b));
    expect_same_file_as_source(there_ / next, next);
  }
  EXPECT_EQ(read(there_ / "sea.jpg"), "old");
  expect_no_temporaries();
}

TEST_F(PlacementTest, AMoveToAnotherFileSystemSkipsOrReplacesATakenTarget) {
  fs::path a = source("a.txt", "new");
  write(there_ / "t.txt", "old");
  Placement p = Placer(CollisionStrategy::kSkip).move(a, there_.string(), "t.txt");
  EXPECT_EQ(p.status, Placement::kSkipped);
  EXPECT_EQ(p.target_path, (there_ / "t.txt").string());
  EXPECT_EQ(read(a), "new");
  EXPECT_EQ(read(there_ / "t.txt"), "old");

  p = Placer(CollisionStrategy::kReplace).move(a, there_.string(), "t.txt");
  EXPECT_EQ(p.status, Placement::kDone) << p.error;
  EXPECT_FALSE(fs::exists(a));
  expect_same_file_as_source(there_ / "t.txt", "new");
  expect_no_temporaries();
}

TEST_F(PlacementTest, WhatCannotCrossFileSystemsWhollyStaysWhereItWas) {
  // A FIFO does not cross, nor a folder holding one.
  ASSERT_EQ(::mkfifo((here_ / "pipe").c_str(), 0644), 0);
  Placement p = Placer(CollisionStrategy::kAppendNumber).move((here_ / "pipe").string(), there_.string(), "pipe");
  EXPECT_EQ(safe_fs::status_text(p), "failed: " + std::string(safe_fs::kCannotCrossText));
  EXPECT_TRUE(fs::is_fifo(here_ / "pipe"));
  fs::create_directories(here_ / "album" / "deep");
  write(here_ / "album" / "x.txt", "x");
  ASSERT_EQ(::mkfifo((here_ / "album" / "deep" / "pipe").c_str(), 0644), 0);
  p = Placer(CollisionStrategy::kAppendNumber).move((here_ / "album").string(), there_.string(), "album");
  EXPECT_EQ(safe_fs::status_text(p), "failed: " + std::string(safe_fs::kCannotCrossText));
  EXPECT_EQ(read(here_ / "album" / "x.txt"), "x");
  EXPECT_TRUE(fs::is_fifo(here_ / "album" / "deep" / "pipe"));
  EXPECT_FALSE(fs::exists(there_ / "album"));

  // A source that cannot be removed once its copy is in place: the copy
  // comes out again, under every strategy.
  const FsCalls no_unlink{safe_fs::system_calls().rename, &refusing_unlink};
  fs::path a = source("a.txt", "keep");
  for (CollisionStrategy strategy :
       {CollisionStrategy::kAppendNumber, CollisionStrategy::kSkip, CollisionStrategy::kReplace}) {
    p = Placer(strategy, no_unlink).move(a, there_.string(), "a.txt");
    EXPECT_EQ(p.status, Placement::kFailed);
    EXPECT_EQ(p.error, os_error_text(EACCES));
    EXPECT_EQ(read(a), "keep");
    EXPECT_FALSE(fs::exists(there_ / "a.txt"));
  }
  expect_no_temporaries();
}

TEST_F(PlacementTest, ACopyLeavesTheSourceAndNumbersSkipsOrReplacesOnEitherFileSystem) {
  for (const fs::path& folder : {here_ / "copies", there_ / "copies"}) {
    SCOPED_TRACE(folder);
    fs::create_directories(folder);
    fs::path a = source("a.txt", "content");
    Placer numbering(CollisionStrategy::kAppendNumber);
    for (const char* name : {"a.txt", "a_2.txt", "a_3.txt"}) {
      Placement p = numbering.copy(a, folder.string(), "a.txt");
      EXPECT_EQ(p.status, Placement::kDone) << p.error;
      EXPECT_EQ(p.target_path, (folder / name).string());
      expect_same_file_as_source(folder / name, "content");
    }
    expect_same_file_as_source(a, "content");

    write(folder / "t.txt", "old");
    Placement p = Placer(CollisionStrategy::kSkip).copy(a, folder.string(), "t.txt");
    EXPECT_EQ(p.status, Placement::kSkipped);
    EXPECT_EQ(read(folder / "t.txt"), "old");
    p = Placer(CollisionStrategy::kReplace).copy(a, folder.string(), "t.txt");
    EXPECT_EQ(p.status, Placement::kDone) << p.error;
    expect_same_file_as_source(folder / "t.txt", "content");
    expect_same_file_as_source(a, "content");

    // A copy onto its own source is no copy at all.
    p = Placer(CollisionStrategy::kReplace).copy(a, here_.string(), "a.txt");
    EXPECT_EQ(p.status, Placement::kSkipped);
    expect_same_file_as_source(a, "content");
    expect_no_temporaries();
  }
}

TEST_F(PlacementTest, ACopyNeverReplacesATargetThatAppearsAtTheLastMoment) {
  const FsCalls racing{.rename = &rename_after_target_appears,
                       .unlink = safe_fs::system_calls().unlink,
                       .link = &link_after_target_appears};
  fs::path a = source("a.txt", "mine");

  g_appearing = (there_ / "t.txt").string();
  Placement p = Placer(CollisionStrategy::kSkip, racing).copy(a, there_.string(), "t.txt");
  EXPECT_EQ(p.status, Placement::kSkipped);
  EXPECT_EQ(read(there_ / "t.txt"), "appeared");
  expect_no_temporaries();

  g_appearing = (there_ / "u.txt").string();
  p = Placer(CollisionStrategy::kAppendNumber, racing).copy(a, there_.string(), "u.txt");
  EXPECT_EQ(p.status, Placement::kDone) << p.error;
  EXPECT_EQ(p.target_path, (there_ / "u_1.txt").string());
  EXPECT_EQ(read(there_ / "u.txt"), "appeared");
  expect_same_file_as_source(there_ / "u_1.txt", "mine");
  expect_same_file_as_source(a, "mine");
  expect_no_temporaries();
}

TEST_F(PlacementTest, ACopyFollowsLinksAndRefusesWhatIsNoFile) {
  fs::path a = source("a.txt", "linked");
  fs::create_symlink(a, here_ / "link");
  Placement p = Placer(CollisionStrategy::kSkip).copy((here_ / "link").string(), there_.string(), "b.txt");
  EXPECT_EQ(p.status, Placement::kDone) << p.error;
  EXPECT_FALSE(fs::is_symlink(there_ / "b.txt"));
  expect_same_file_as_source(there_ / "b.txt", "linked");

  struct Case {
    fs::path source;
    int error;
  };
  fs::create_directories(here_ / "folder");
  ASSERT_EQ(::mkfifo((here_ / "fifo").c_str(), 0600), 0);
  for (const Case& c : std::vector<Case>{
           {here_ / "folder", EISDIR}, {here_ / "fifo", ENOTSUP}, {here_ / "missing", ENOENT}}) {
    p = Placer(CollisionStrategy::kAppendNumber).copy(c.source.string(), there_.string(), "c");
    EXPECT_EQ(p.status, Placement::kFailed) << c.source;
    EXPECT_EQ(p.error, os_error_text(c.error)) << c.source;
    EXPECT_FALSE(fs::exists(there_ / "c"));
  }
  expect_no_temporaries();
}

TEST_F(PlacementTest, TextsNoFileSystemTakesFailTheOrderAlone) {
  fs::path a = source("a.txt", "a");
  Placer placer(CollisionStrategy::kAppendNumber);
  Placement p = placer.move(a, there_.string(), "x/y");
  EXPECT_EQ(p.error, "Invalid new name: a file name cannot contain '/' or a NUL character");
  p = placer.copy(a, there_.string() + std::string("\0x", 2), "b");
  EXPECT_EQ(p.error, "Invalid path: a path cannot contain a NUL character");
  EXPECT_EQ(p.status, Placement::kFailed);
  p = placer.move(a, there_.string(), "b.txt");
  EXPECT_EQ(p.status, Placement::kDone) << p.error;
}

// Two orders to one name under kReplace, across file systems: the rename
// batch's rules let the second replace the first; the file operations' keep
// the first and fail the second, whose source stays.
TEST_F(PlacementTest, ReplaceKeepsWhatThePlacerPlacedOnlyUnderTheFileOperationRules) {
  fs::create_directories(here_ / "b");
  for (bool file_operations : {false, true}) {
    SCOPED_TRACE(file_operations ? "file operations" : "rename batch");
    Placer placer(CollisionStrategy::kReplace, safe_fs::system_calls(),
                  file_operations ? safe_fs::kFileOperationRules : safe_fs::PlacerRules{});
    write(here_ / "t.txt", "first");
    write(here_ / "b/t.txt", "second");
    EXPECT_EQ(placer.copy((here_ / "t.txt").string(), there_.string(), "t.txt").status, Placement::kDone);
    Placement p = placer.move((here_ / "b/t.txt").string(), there_.string(), "t.txt");
    if (file_operations) {
      EXPECT_EQ(p.status, Placement::kFailed);
      EXPECT_EQ(p.error, safe_fs::kPlacedByThisBatchText);
      EXPECT_EQ(read(there_ / "t.txt"), "first");
      EXPECT_EQ(read(here_ / "b/t.txt"), "second");
    } else {
      EXPECT_EQ(p.status, Placement::kDone) << p.error;
      EXPECT_EQ(read(there_ / "t.txt"), "second");
    }
  }
  expect_no_temporaries();
}

// Paths on disk are taken as they are: a name that really holds U+FFFD is
// itself, though a twin not in UTF-8 reads alike; as page text it is
// ambiguous.
TEST_F(PlacementTest, PathsOnDiskAreNotResolvedAgain) {
  const std::string literal = (here_ / "a\xEF\xBF\xBD.txt").string();
  write(literal, "literal");
  write(here_ / "a\xFF.txt", "bytes");
  Placement p = Placer(CollisionStrategy::kSkip).move(literal, there_.string(), "a.txt");
  EXPECT_EQ(p.status, Placement::kFailed);
  EXPECT_TRUE(p.error.starts_with("Ambiguous name: ")) << p.error;
  safe_fs::PlacerRules on_disk;
  on_disk.paths = safe_fs::PlacerRules::Paths::kOnDisk;
  p = Placer(CollisionStrategy::kSkip, safe_fs::system_calls(), on_disk).move(literal, there_.string(), "a.txt");
  EXPECT_EQ(p.status, Placement::kDone) << p.error;
  EXPECT_EQ(read(there_ / "a.txt"), "literal");
  EXPECT_EQ(read(here_ / "a\xFF.txt"), "bytes");
}

}  // namespace
}  // namespace tsl
