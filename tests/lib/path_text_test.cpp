/*
 * Checks the functions that take paths apart and join them purely as text, in Windows or POSIX
 * style whatever system runs the tests. Two tables feed parameterised tests: one for name, stem,
 * extension and parent, the other for the full sequence of components. Plain loops cover joining
 * and the handling of bytes that are not UTF-8. The style is passed with each call, so the same
 * text can have different expected results, as with "C:/a".
 */
#include "lib/path_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tsl::path_text {
namespace {

using Opt = std::optional<std::string>;
const Opt kNone = std::nullopt;

// Copies the viewed text into an owned string so it can be compared with the table, and keeps an
// absent value distinct from an empty one.
Opt opt(std::optional<std::string_view> v) { return v ? Opt(std::string(*v)) : kNone; }

// One path read in one style: its final name, stem, extension and parent.
struct PartsCase {
  const char* what;
  Style style;
  std::string path;
  // Absent and empty mean different things here. README has no extension, while "name." has an
  // empty one; "/" has no parent, while "a.txt" has the empty parent.
  Opt name, stem, ext, parent;
};

// Puts the case description into failure messages, which helps because the same description may
// serve both a Windows and a POSIX row.
void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.what << " [" << c.path << "]"; }

class PathParts : public ::testing::TestWithParam<PartsCase> {};

// The name is split at its last dot unless that dot comes first: "archive.tar.gz" gives
// "archive.tar" and "gz", ".hidden" stays whole, and "..." gives the stem ".." with an empty
// extension. A path ending in ".." has no name, yet "/photos/.." still has the parent "/photos".
TEST_P(PathParts, FinalNameStemExtensionAndParent) {
  const auto& c = GetParam();
  EXPECT_EQ(opt(file_name(c.path, c.style)), c.name);
  EXPECT_EQ(opt(stem(c.path, c.style)), c.stem);
  EXPECT_EQ(opt(extension(c.path, c.style)), c.ext);
  EXPECT_EQ(opt(parent(c.path, c.style)), c.parent);
}

constexpr Style W = Style::kWindows;
constexpr Style P = Style::kPosix;

// Each Windows case is followed by its POSIX counterpart.
INSTANTIATE_TEST_SUITE_P(
    Table, PathParts,
    ::testing::Values(
        PartsCase{"a plain file under a drive", W, "C:\\Photos\\IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001", "JPG", "C:\\Photos"},
        PartsCase{"a plain file", P, "/photos/IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001", "JPG", "/photos"},
        PartsCase{"a double extension splits at the last dot", W, "C:\\Photos\\archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", "C:\\Photos"},
        PartsCase{"a double extension splits at the last dot", P, "/photos/archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", "/photos"},
        PartsCase{"a leading dot is no extension", W, "C:\\Photos\\.hidden", ".hidden", ".hidden", kNone, "C:\\Photos"},
        PartsCase{"a leading dot is no extension", P, "/photos/.hidden", ".hidden", ".hidden", kNone, "/photos"},
        PartsCase{"a trailing dot is an empty extension", W, "C:\\Photos\\name.", "name.", "name", "", "C:\\Photos"},
        PartsCase{"a trailing dot is an empty extension", P, "/photos/name.", "name.", "name", "", "/photos"},
        PartsCase{"no dot, no extension", W, "C:\\Photos\\README", "README", "README", kNone, "C:\\Photos"},
        PartsCase{"no dot, no extension", P, "/photos/README", "README", "README", kNone, "/photos"},
        PartsCase{"a trailing separator is ignored", W, "C:\\Photos\\Vol.3\\", "Vol.3", "Vol", "3", "C:\\Photos"},
        PartsCase{"a trailing separator is ignored", P, "/photos/Vol.3/", "Vol.3", "Vol", "3", "/photos"},
        PartsCase{"the parent of a file at the root is the root", W, "C:\\a.txt", "a.txt", "a", "txt", "C:\\"},
        PartsCase{"the parent of a file at the root is the root", P, "/a.txt", "a.txt", "a", "txt", "/"},
        PartsCase{"a drive root has no name and no parent", W, "C:\\", kNone, kNone, kNone, kNone},
        PartsCase{"the root has no name and no parent", P, "/", kNone, kNone, kNone, kNone},
        PartsCase{"a path ending in .. has no name but a parent", W, "C:\\Photos\\..", kNone, kNone, kNone, "C:\\Photos"},
        PartsCase{"a path ending in .. has no name but a parent", P, "/photos/..", kNone, kNone, kNone, "/photos"},
        PartsCase{"a single relative name has the empty parent", W, "a.txt", "a.txt", "a", "txt", ""},
        PartsCase{"a single relative name has the empty parent", P, "a.txt", "a.txt", "a", "txt", ""},
        PartsCase{"a bare drive has nothing", W, "C:", kNone, kNone, kNone, kNone},
        PartsCase{"a drive-relative name's parent is the drive", W, "C:a.txt", "a.txt", "a", "txt", "C:"},
        PartsCase{"the forward slash separates in Windows style", W, "C:/Data/a.txt", "a.txt", "a", "txt", "C:/Data"},
        PartsCase{"the backslash is part of a name in POSIX style", P, "/data\\x/a\\b.txt", "a\\b.txt", "a\\b", "txt", "/data\\x"},
        PartsCase{"a share root has no name", W, "\\\\server\\share", kNone, kNone, kNone, kNone},
        PartsCase{"a share root with separator has no name", W, "\\\\server\\share\\", kNone, kNone, kNone, kNone},
        PartsCase{"a file on a share", W, "\\\\server\\share\\a.jpg", "a.jpg", "a", "jpg", "\\\\server\\share\\"},
        PartsCase{"a verbatim drive path", W, "\\\\?\\C:\\x\\y.txt", "y.txt", "y", "txt", "\\\\?\\C:\\x"},
        PartsCase{"forward slashes do not separate in a verbatim path", W, "\\\\?\\C:\\x/y.txt", "x/y.txt", "x/y", "txt", "\\\\?\\C:\\"},
        PartsCase{"a device path", W, "\\\\.\\COM1", kNone, kNone, kNone, kNone},
        PartsCase{"repeated separators and . components are dropped", W, "C:\\a\\\\.\\b\\.\\\\", "b", "b", kNone, "C:\\a"},
        PartsCase{"repeated separators and . components are dropped", P, "/a//./b/.//", "b", "b", kNone, "/a"},
        PartsCase{"a leading . stays in the parent", W, ".\\a.txt", "a.txt", "a", "txt", "."},
        PartsCase{"a leading . stays in the parent", P, "./a.txt", "a.txt", "a", "txt", "."},
        PartsCase{"a lone . has no name and the empty parent", P, ".", kNone, kNone, kNone, ""},
        PartsCase{"a lone .. has no name and the empty parent", P, "..", kNone, kNone, kNone, ""},
        PartsCase{"a name of dots only", P, "/x/...", "...", "..", "", "/x"},
        PartsCase{"the empty path has nothing", W, "", kNone, kNone, kNone, kNone},
        PartsCase{"the empty path has nothing", P, "", kNone, kNone, kNone, kNone}));

struct ComponentsCase {
  const char* what;
  Style style;
  std::string path;
  // Kind and text are both compared, since text alone would not show whether "C:" was read as a
  // drive prefix or, in POSIX style, as a plain name.
  std::vector<std::pair<Kind, std::string>> expected;
};

void PrintTo(const ComponentsCase& c, std::ostream* os) { *os << c.what << " [" << c.path << "]"; }

class PathComponents : public ::testing::TestWithParam<ComponentsCase> {};

TEST_P(PathComponents, AreReadInOrder) {
  const auto& c = GetParam();
  std::vector<std::pair<Kind, std::string>> got;
  // Collects the components in reading order, copying each text into a string so the whole
  // sequence can be compared at once.
  for (const auto& comp : components(c.path, c.style)) got.emplace_back(comp.kind, std::string(comp.text));
  EXPECT_EQ(got, c.expected);
}

using K = Kind;
// A prefix keeps the separators it was written with, but the root after it is given as a
// backslash: "//srv/sh" yields the prefix "//srv/sh" and then a root that was never written. In
// ".\a\.\..\b" the leading dot stays, the inner one is dropped, and ".." is kept without
// cancelling "a". Verbatim paths keep their inner dots.
INSTANTIATE_TEST_SUITE_P(
    Table, PathComponents,
    ::testing::Values(
        ComponentsCase{"drive, root and names", W, "C:\\a\\b", {{K::kPrefix, "C:"}, {K::kRoot, "\\"}, {K::kName, "a"}, {K::kName, "b"}}},
        ComponentsCase{"root and names", P, "/a/b", {{K::kRoot, "/"}, {K::kName, "a"}, {K::kName, "b"}}},
        ComponentsCase{"the root reads as a backslash whatever was written", W, "C:/a", {{K::kPrefix, "C:"}, {K::kRoot, "\\"}, {K::kName, "a"}}},
        ComponentsCase{"a share is one prefix with an implied root", W, "\\\\recycle.bin\\share\\x", {{K::kPrefix, "\\\\recycle.bin\\share"}, {K::kRoot, "\\"}, {K::kName, "x"}}},
        ComponentsCase{"a share written with slashes", W, "//srv/sh", {{K::kPrefix, "//srv/sh"}, {K::kRoot, "\\"}}},
        ComponentsCase{"a verbatim share", W, "\\\\?\\UNC\\srv\\sh\\a", {{K::kPrefix, "\\\\?\\UNC\\srv\\sh"}, {K::kRoot, "\\"}, {K::kName, "a"}}},
        ComponentsCase{"a verbatim path keeps . components", W, "\\\\?\\x\\.\\y", {{K::kPrefix, "\\\\?\\x"}, {K::kRoot, "\\"}, {K::kCurDir, "."}, {K::kName, "y"}}},
        ComponentsCase{"two backslashes without a share are a root", W, "\\\\server", {{K::kRoot, "\\"}, {K::kName, "server"}}},
        ComponentsCase{"only a leading . of a relative path stays", W, ".\\a\\.\\..\\b", {{K::kCurDir, "."}, {K::kName, "a"}, {K::kParentDir, ".."}, {K::kName, "b"}}},
        ComponentsCase{"only a leading . of a relative path stays", P, "./a/./../b", {{K::kCurDir, "."}, {K::kName, "a"}, {K::kParentDir, ".."}, {K::kName, "b"}}},
        ComponentsCase{"a . after the root is dropped", P, "/./a", {{K::kRoot, "/"}, {K::kName, "a"}}},
        ComponentsCase{"a . after a drive is dropped", W, "C:.\\a", {{K::kPrefix, "C:"}, {K::kName, "a"}}},
        ComponentsCase{"repeated separators count once", P, "//a///b//", {{K::kRoot, "/"}, {K::kName, "a"}, {K::kName, "b"}}},
        ComponentsCase{"a drive letter is only a name in POSIX style", P, "C:/a", {{K::kName, "C:"}, {K::kName, "a"}}}));

struct JoinCase {
  Style style;
  std::string base, name, expected;
};

// A separator already at the end of the base is kept, so "C:/Data/" gives "C:/Data/a.txt", while
// "C:/Data" gains a backslash. A bare "C:" gains nothing in Windows style, because "C:\a.txt"
// would name a file at the drive's root and not one relative to the drive. An empty base also
// gains nothing, as a slash would make the result absolute. In POSIX style a trailing backslash
// belongs to the name, so a slash is still added.
TEST(PathJoin, AddsTheMainSeparatorOnlyWhereNoneIsThere) {
  const JoinCase cases[] = {
      {W, "C:\\Data", "a.txt", "C:\\Data\\a.txt"},
      {P, "/data", "a.txt", "/data/a.txt"},
      {W, "C:\\Data\\", "a.txt", "C:\\Data\\a.txt"},
      {P, "/data/", "a.txt", "/data/a.txt"},
      {W, "C:/Data", "a.txt", "C:/Data\\a.txt"},
      {W, "C:/Data/", "a.txt", "C:/Data/a.txt"},
      {W, "C:", "a.txt", "C:a.txt"},
      {P, "C:", "a.txt", "C:/a.txt"},
      {P, "/", "a.txt", "/a.txt"},
      {P, "", "a.txt", "a.txt"},
      {P, "/data\\", "a.txt", "/data\\/a.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(join(c.base, c.name, c.style), c.expected) << c.base << " + " << c.name;
}

// The number of replacement characters matters. The cut-off sequence E2 82 is a valid beginning
// and becomes one U+FFFD, but in ED A0 80 the second byte may not follow ED, so each of the three
// bytes is replaced separately.
TEST(PathText, LossyReplacesEachIllFormedSequenceAndExactRefuses) {
  struct Case {
    std::string bytes, lossy;
    bool valid;
  } cases[] = {
      {"plain.txt", "plain.txt", true},
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
      {"\xF0\x9F\x93\xB7.jpg", "\xF0\x9F\x93\xB7.jpg", true},
      {"bad\xFF.jpg", "bad\xEF\xBF\xBD.jpg", false},
      {"latin1 caf\xE9", "latin1 caf\xEF\xBF\xBD", false},
      // A truncated three-byte sequence is one maximal subpart: one U+FFFD.
      {"x\xE2\x82", "x\xEF\xBF\xBD", false},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      // An encoded surrogate is not UTF-8.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    // Well-formed text must come through unchanged, including characters of two and four bytes.
    EXPECT_EQ(lossy_text(c.bytes), c.lossy) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    // exact_text returns an empty string for ill-formed input, which is also its result for an
    // empty input. A caller that has to tell the two apart needs is_valid_utf8 as well.
    EXPECT_EQ(exact_text(c.bytes), c.valid ? c.bytes : "") << c.bytes;
  }
}

}  // namespace
}  // namespace tsl::path_text
