#include "commands/files_index/index_entry.h"
#include "lib/unicode.h"

#include <gtest/gtest.h>

namespace tsl {
namespace {

using path_text::Style;
constexpr Style W = Style::kWindows;
constexpr Style P = Style::kPosix;

// One path with the `name` of its file row and of its folder row.
struct EntryCase {
  Style style;
  std::string path, file_name, folder_name, extension, dir;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << "[" << c.path << "]"; }

class IndexEntryRows : public ::testing::TestWithParam<EntryCase> {};

TEST_P(IndexEntryRows, FileAndFolderRowsDifferOnlyInName) {
  const auto& c = GetParam();
  EXPECT_EQ(file_entry_from_path(c.path, c.style), (IndexEntry{c.path, c.file_name, c.extension, c.dir}));
  EXPECT_EQ(dir_entry_from_path(c.path, c.style), (IndexEntry{c.path, c.folder_name, c.extension, c.dir}));
}

// The Windows table, each row followed by its POSIX counterpart.
INSTANTIATE_TEST_SUITE_P(
    Table, IndexEntryRows,
    ::testing::Values(EntryCase{W, "C:\\Photos\\IMG_0001.JPG", "IMG_0001", "IMG_0001.JPG", "JPG", "C:\\Photos"},
                      EntryCase{P, "/Photos/IMG_0001.JPG", "IMG_0001", "IMG_0001.JPG", "JPG", "/Photos"},
                      EntryCase{W, "C:\\Photos\\archive.tar.gz", "archive.tar", "archive.tar.gz", "gz", "C:\\Photos"},
                      EntryCase{P, "/Photos/archive.tar.gz", "archive.tar", "archive.tar.gz", "gz", "/Photos"},
                      EntryCase{W, "C:\\Photos\\.hidden", ".hidden", ".hidden", "", "C:\\Photos"},
                      EntryCase{P, "/Photos/.hidden", ".hidden", ".hidden", "", "/Photos"},
                      EntryCase{W, "C:\\Photos\\name.", "name", "name.", "", "C:\\Photos"},
                      EntryCase{P, "/Photos/name.", "name", "name.", "", "/Photos"},
                      EntryCase{W, "C:\\Photos\\README", "README", "README", "", "C:\\Photos"},
                      EntryCase{P, "/Photos/README", "README", "README", "", "/Photos"},
                      EntryCase{W, "C:\\Photos\\Vol.3\\", "Vol", "Vol.3", "3", "C:\\Photos"},
                      EntryCase{P, "/Photos/Vol.3/", "Vol", "Vol.3", "3", "/Photos"},
                      EntryCase{W, "C:\\a.txt", "a", "a.txt", "txt", "C:\\"},
                      EntryCase{P, "/a.txt", "a", "a.txt", "txt", "/"},
                      EntryCase{W, "C:\\", "", "", "", ""},
                      EntryCase{P, "/", "", "", "", ""},
                      EntryCase{W, "C:\\Photos\\..", "", "", "", "C:\\Photos"},
                      EntryCase{P, "/Photos/..", "", "", "", "/Photos"},
                      EntryCase{W, "a.txt", "a", "a.txt", "txt", ""},
                      EntryCase{P, "a.txt", "a", "a.txt", "txt", ""},
                      EntryCase{W, "", "", "", "", ""},
                      EntryCase{P, "", "", "", "", ""}));

TEST(IndexEntry, ATrailingSeparatorStaysInPathOnly) {
  auto with = file_entry_from_path("/Photos/Vol.3/");
  auto without = file_entry_from_path("/Photos/Vol.3");
  EXPECT_EQ(with.path, "/Photos/Vol.3/");
  EXPECT_EQ(without.path, "/Photos/Vol.3");
  EXPECT_EQ(std::tie(with.name, with.extension, with.dir), std::tie(without.name, without.extension, without.dir));
}

TEST(IndexEntry, IllFormedNamesGiveReplacementInPathAndEmptyExactParts) {
  // Bad byte in the stem: name empty, extension kept.
  auto in_stem = file_entry_from_path("/d/ph\xFFoto.jpg");
  EXPECT_EQ(in_stem, (IndexEntry{"/d/ph\xEF\xBF\xBDoto.jpg", "", "jpg", "/d"}));
  // Bad byte in the extension: both exact parts empty.
  auto in_ext = file_entry_from_path("/d/photo.jp\xFF");
  EXPECT_EQ(in_ext, (IndexEntry{"/d/photo.jp\xEF\xBF\xBD", "photo", "", "/d"}));
  EXPECT_EQ(dir_entry_from_path("/d/photo.jp\xFF").name, "");
  // Bad byte in the folder: dir lossy, name exact.
  auto in_dir = file_entry_from_path("/d\xFE/a.txt");
  EXPECT_EQ(in_dir, (IndexEntry{"/d\xEF\xBF\xBD/a.txt", "a", "txt", "/d\xEF\xBF\xBD"}));
  // The JSON form is always valid text.
  EXPECT_NO_THROW((void)de::write(in_stem).dump());
}

TEST(IndexEntry, JsonKeysComeInDeclaredOrder) {
  EXPECT_EQ(de::write(std::vector<IndexEntry>{file_entry_from_path("/a/b.c")}).dump(),
            R"([{"path":"/a/b.c","name":"b","extension":"c","dir":"/a"}])");
  EXPECT_EQ(de::write(std::vector<IndexEntry>{}).dump(), "[]");
}

struct TrashCase {
  Style style;
  std::string path;
  bool expected;
};

TEST(SystemOrTrashPath, MatchesWholeComponentsOnly) {
  const TrashCase cases[] = {
      {W, "C:\\$RECYCLE.BIN\\S-1-5-21-1000\\$R1.txt", true},
      {P, "/mnt/c/$RECYCLE.BIN/S-1-5-21-1000/$R1.txt", true},
      {W, "D:\\System Volume Information", true},
      {P, "/mnt/d/System Volume Information", true},
      {W, "C:\\Users\\me\\Recycle.Bin\\x.jpg", true},
      {P, "/home/me/Recycle.Bin/x.jpg", true},
      {W, "E:\\.Trash-1000\\a.jpg", true},
      {P, "/media/e/.Trash-1000/a.jpg", true},
      {W, "E:\\.Trash\\a.jpg", true},
      {P, "/media/e/.Trash/a.jpg", true},
      {W, "E:\\.trash\\a.jpg", false},
      {P, "/media/e/.trash/a.jpg", false},
      {W, "E:\\.Trashcan\\a.jpg", false},
      {P, "/media/e/.Trashcan/a.jpg", false},
      {W, "C:\\data\\$recycle.bin.bak\\a.txt", false},
      {P, "/data/$recycle.bin.bak/a.txt", false},
      {P, "/data/.Trash-", true},
      {P, "/data/.Trash-x", true},
      // The share prefix is one text, so its server name does not match.
      {W, "\\\\recycle.bin\\share\\a.txt", false},
      {W, "\\\\server\\share\\recycle.bin\\a.txt", true},
      // Non-ASCII letters are lower-cased too (Turkish dotted capital I does
      // not give a plain i, so it does not match).
      {P, "/x/SYSTEM VOLUME \xC4\xB0NFORMATION/a", false},
      {P, "/x/\xC3\xA9t\xC3\xA9/a", false},
      // The Kelvin sign lower-cases to k; no name has a k, so still no match.
      {P, "/x/RECYCLE.BIN\xE2\x84\xAA/a", false},
      {P, "/x/recycle.bin\xFF/a", false},
      {P, "", false},
      {W, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_system_or_trash_path(c.path, c.style), c.expected) << c.path;
}

TEST(UnicodeLower, UsesFullMappingsWithoutLocale) {
  EXPECT_EQ(unicode::to_lower("JPG"), "jpg");
  EXPECT_EQ(unicode::to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");               // ÉTÉ -> été
  EXPECT_EQ(unicode::to_lower("\xC4\xB0"), "i\xCC\x87");                                 // İ -> i + dot above
  EXPECT_EQ(unicode::to_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");                  // ΟΣ -> ος (final sigma)
  EXPECT_EQ(unicode::to_lower("I"), "i");                                                // no Turkish tailoring
}

}  // namespace
}  // namespace tsl
