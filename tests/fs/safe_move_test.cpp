// fs/safe_move through the rename batch on real files: a change of letter
// case (on a case-sensitive file system and on a FAT image), inode flags
// that refuse the change, and the copy fallback for a refused rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/system_renamer/rename_batch.h"
#include "fs/safe_move.h"
#include "support/rename_batch_fixture.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;

using testing::RenameBatchTest;

const std::string kDenied = safe_fs::kAccessDeniedText;

// ---- letter case ----

TEST_F(RenameBatchTest, ALetterCaseChangeIsCarriedOutAndARealCaseVariantCollides) {
  write("photo.JPG", "p");
  write("other.TXT", "o1");
  write("other.txt", "o2");  // a distinct file on this case-sensitive file system
  auto out = run(Json::array({order(path("photo.JPG"), "photo.jpg"), order(path("other.TXT"), "other.txt")}),
                 "append_number");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, Json::array({row(path("photo.JPG"), path("photo.jpg"), "success"),
                                    row(path("other.TXT"), path("other_1.txt"), "success")}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"other.txt", "other_1.txt", "photo.jpg"}));
  EXPECT_EQ(read("other.txt"), "o2");
  EXPECT_EQ(read("other_1.txt"), "o1");
}

TEST(CaseVariant, FoldsFullUnicodeCase) {
  EXPECT_TRUE(safe_fs::is_case_variant("photo.JPG", "photo.jpg"));
  EXPECT_TRUE(safe_fs::is_case_variant("STRASSE.txt", "straße.txt"));
  EXPECT_TRUE(safe_fs::is_case_variant("ΣΟΦΟΣ", "σοφος"));
  EXPECT_FALSE(safe_fs::is_case_variant("photo.jpg", "photo.jpg"));
  EXPECT_FALSE(safe_fs::is_case_variant("photo.jpg", "photo.jpeg"));
}

// A FAT image mounted through FUSE: names that differ in letter case only
// are one name there.
class FatImageTest : public RenameBatchTest {
 protected:
  void SetUp() override {
    RenameBatchTest::SetUp();
    if (std::system("command -v mkfs.vfat >/dev/null && command -v fusefat >/dev/null") != 0)
      GTEST_SKIP() << "mkfs.vfat or fusefat is not installed";
    const std::string image = path("fat.img");
    mount_ = path("mnt");
    fs::create_directories(mount_);
    std::string make = "mkfs.vfat -C '" + image + "' 4096 >/dev/null 2>&1";
    std::string mount = "fusefat -o rw+ '" + image + "' '" + mount_ + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0 || std::system(mount.c_str()) != 0) {
      mount_.clear();
      GTEST_SKIP() << "cannot mount a FAT image here";
    }
  }
  void TearDown() override {
    if (!mount_.empty()) std::system(("fusermount -u '" + mount_ + "' >/dev/null 2>&1").c_str());
    RenameBatchTest::TearDown();
  }
  std::string mount_;
};

TEST_F(FatImageTest, ALetterCaseChangeRenamesTheFileOnACaseFoldingFileSystem) {
  write("mnt/photo.JPG", "picture");
  write("mnt/a.txt", "a");
  write("mnt/B.txt", "b");
  // The file system takes both spellings as one file.
  ASSERT_TRUE(fs::exists(path("mnt/photo.jpg")));
  auto out = run(Json::array({order(path("mnt/photo.JPG"), "photo.jpg"),
                              order(path("mnt/a.txt"), "b.txt")}),  // B.txt is another file: a collision
                 "append_number");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, Json::array({row(path("mnt/photo.JPG"), path("mnt/photo.jpg"), "success"),
                                    row(path("mnt/a.txt"), path("mnt/b_1.txt"), "success")}));
  EXPECT_EQ(listing("mnt"), (std::vector<std::string>{"B.txt", "b_1.txt", "photo.jpg"}));
  EXPECT_EQ(read("mnt/photo.jpg"), "picture");
  EXPECT_EQ(read("mnt/B.txt"), "b");

  // Under a replacing strategy the change is carried out as well; under
  // "skip" the one name is taken.
  out = run(Json::array({order(path("mnt/photo.jpg"), "Photo.Jpg")}), "overwrite");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value[0]["status"], "success");
  out = run(Json::array({order(path("mnt/Photo.Jpg"), "PHOTO.JPG")}), "skip");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value[0]["status"], "skipped");
  EXPECT_EQ(listing("mnt"), (std::vector<std::string>{"B.txt", "Photo.Jpg", "b_1.txt"}));
  EXPECT_EQ(read("mnt/Photo.Jpg"), "picture");
}

// ---- access denied, on real inode flags (root ignores permission bits) ----

TEST_F(RenameBatchTest, AnImmutableSourceFailsWithTheAccessDeniedTextAndStaysWhole) {
  write("d/locked.txt", "locked");
  write("d/x.txt", "x");
  if (!freeze("d/locked.txt", FS_IMMUTABLE_FL)) GTEST_SKIP() << "cannot set the immutable flag here";
  for (const std::string strategy : {"append_number", "skip", "overwrite"}) {
    SCOPED_TRACE(strategy);
    auto out = run(Json::array({order(path("d/locked.txt"), "new.txt"), order(path("d/locked.txt"), "x.txt")}),
                   strategy);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value[0], row(path("d/locked.txt"), path("d/new.txt"), "failed: " + kDenied));
    EXPECT_EQ(out.value[1]["status"], strategy == "skip" ? "skipped" : "failed: " + kDenied);
    EXPECT_EQ(listing("d"), (std::vector<std::string>{"locked.txt", "x.txt"}));
    EXPECT_EQ(read("d/locked.txt"), "locked");
    EXPECT_EQ(read("d/x.txt"), "x");
  }
}

TEST_F(RenameBatchTest, AnImmutableTargetIsNotReplacedAndTheSourceStays) {
  write("d/a.txt", "a");
  write("d/t.txt", "t");
  ::chmod(path("d/a.txt").c_str(), 0444);
  if (!freeze("d/t.txt", FS_IMMUTABLE_FL)) GTEST_SKIP() << "cannot set the immutable flag here";
  auto out = run(Json::array({order(path("d/a.txt"), "t.txt")}), "overwrite");
  ASSERT_TRUE(out.ok) << out.error;
  // The target may not be replaced, so no copy was even started.
  EXPECT_EQ(out.value[0], row(path("d/a.txt"), path("d/t.txt"), "failed: " + kDenied));
  EXPECT_EQ(listing("d"), (std::vector<std::string>{"a.txt", "t.txt"}));
  EXPECT_EQ(read("d/a.txt"), "a");
  EXPECT_EQ(read("d/t.txt"), "t");
  EXPECT_EQ(fs::status(path("d/a.txt")).permissions() & fs::perms::all, fs::perms(0444));
}

TEST_F(RenameBatchTest, AnAppendOnlyFolderGetsNoLeftoverCopy) {
  write("d/a.txt", "a");
  if (!freeze("d", FS_APPEND_FL)) GTEST_SKIP() << "cannot set the append-only flag here";
  auto out = run(Json::array({order(path("d/a.txt"), "b.txt")}), "append_number");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value[0]["status"], "failed: " + kDenied);
  EXPECT_EQ(listing("d"), std::vector<std::string>{"a.txt"});
}

// ---- access denied, the copy fallback on real files ----
//
// Only the rename (and, where said, the removal) of the source is refused;
// the copy, the move into place and the clean-up run on the disk.

std::string g_denied_from;    // renames from this path are refused
std::string g_denied_to;      // renames onto this path are refused
std::string g_undeletable;    // removing this path is refused
int refusing_rename(const char* from, const char* to, bool replace) {
  if (g_denied_from == from || g_denied_to == to) return EACCES;
  return safe_fs::system_calls().rename(from, to, replace);
}
int refusing_unlink(const char* path) {
  if (g_undeletable == path) return EPERM;
  return safe_fs::system_calls().unlink(path);
}

class FallbackTest : public RenameBatchTest {
 protected:
  void TearDown() override {
    g_denied_from.clear();
    g_denied_to.clear();
    g_undeletable.clear();
    RenameBatchTest::TearDown();
  }
  std::vector<HistoryItem> batch(std::vector<ExecuteItem> items, std::string_view strategy) {
    return run_rename_batch(items, strategy, [](std::size_t, std::size_t, std::string_view) {}, calls_);
  }
  const safe_fs::FsCalls calls_{&refusing_rename, &refusing_unlink};
};

TEST_F(FallbackTest, ARefusedRenameIsDoneByACompleteCopyAndTheSourceRemoved) {
  write("d/a.txt", std::string(300000, 'z'));
  write("d/t.txt", "t");
  ::chmod(path("d/a.txt").c_str(), 0444);
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, path("d/a.txt").c_str(), old_times, 0);
  g_denied_from = path("d/a.txt");

  auto rows = batch({{path("d/a.txt"), "b.txt"}}, "skip");
  EXPECT_EQ(rows[0].status, "success");
  EXPECT_EQ(listing("d"), (std::vector<std::string>{"b.txt", "t.txt"}));
  EXPECT_EQ(read("d/b.txt"), std::string(300000, 'z'));
  struct stat st;
  ASSERT_EQ(::stat(path("d/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // the read-only attribute was cleared

  // Replacing and numbering strategies take the same road.
  write("d/c.txt", "c");
  g_denied_from = path("d/c.txt");
  rows = batch({{path("d/c.txt"), "t.txt"}}, "overwrite");
  EXPECT_EQ(rows[0].status, "success");
  EXPECT_EQ(read("d/t.txt"), "c");
  write("d/e.txt", "e");
  g_denied_from = path("d/e.txt");
  rows = batch({{path("d/e.txt"), "t.txt"}}, "append_number");
  EXPECT_EQ(rows[0].status, "success");
  EXPECT_EQ(rows[0].target_path, path("d/t_1.txt"));
  EXPECT_EQ(listing("d"), (std::vector<std::string>{"b.txt", "t.txt", "t_1.txt"}));
  EXPECT_EQ(read("d/t_1.txt"), "e");
  EXPECT_EQ(read("d/t.txt"), "c");
}

TEST_F(FallbackTest, ASourceThatCannotBeRemovedLeavesNoCopyAndFails) {
  write("d/a.txt", "a");
  write("d/t.txt", "t");
  ::chmod(path("d/a.txt").c_str(), 0444);
  g_denied_from = path("d/a.txt");
  g_undeletable = path("d/a.txt");
  for (const std::string strategy : {"append_number", "overwrite"}) {
    SCOPED_TRACE(strategy);
    auto rows = batch({{path("d/a.txt"), "t.txt"}}, strategy);
    EXPECT_EQ(rows[0].status, "failed: " + kDenied);
    EXPECT_EQ(listing("d"), (std::vector<std::string>{"a.txt", "t.txt"}));
    EXPECT_EQ(read("d/a.txt"), "a");
    EXPECT_EQ(read("d/t.txt"), "t");  // never replaced by a copy that was then taken back
    struct stat st;
    ASSERT_EQ(::stat(path("d/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // put back as it was
  }
}

TEST_F(FallbackTest, ACopyThatCannotTakeItsPlaceGoesBackToTheSourceName) {
  write("d/a.txt", "a");
  g_denied_from = path("d/a.txt");
  g_denied_to = path("d/b.txt");
  auto rows = batch({{path("d/a.txt"), "b.txt"}}, "append_number");
  EXPECT_EQ(rows[0].status, "failed: " + kDenied);
  EXPECT_EQ(listing("d"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(read("d/a.txt"), "a");
}

TEST_F(FallbackTest, AFolderIsNotCopied) {
  write("d/sub/f.txt", "f");
  g_denied_from = path("d/sub");
  auto rows = batch({{path("d/sub"), "sub2"}}, "append_number");
  EXPECT_EQ(rows[0].status, "failed: " + kDenied);
  EXPECT_EQ(listing("d"), std::vector<std::string>{"sub"});
  EXPECT_EQ(read("d/sub/f.txt"), "f");
}

}  // namespace
}  // namespace tsl
