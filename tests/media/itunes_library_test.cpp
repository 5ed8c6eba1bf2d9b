// iTunes library import through the dispatcher: finding the XML library,
// listing tracks from XML and .itl files on disk, and the location rules.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "media/itunes_library.h"
#include "media/plist_bounds.h"
#include "support/fs_fixtures.h"
#include "support/command_call.h"
#include "support/itl_writer.h"
#include "support/plist_shapes.h"
#include "support/process.h"

namespace tsl {
namespace {

using testing::invoke;
using testing::invoke_json;
using testing::make_dir;
using testing::make_file;
using testing::TempDir;
namespace itl = testing::itl;

// ---- location rules ----

TEST(LocationPath, FileUrlsAndPlainPaths) {
  // A `path` of nullopt means location_path must give no path at all, as for another host, another
  // scheme, a colon-separated path or an empty string.
  struct Case {
    const char* location;
    std::optional<std::string> path;
  };
  // Only well-formed escapes are decoded. In "100%25%zz%4.mp3" the "%25" becomes "%", while "%zz"
  // and "%4." stay as they stand, giving "100%%zz%4.mp3". A "+" is a plain plus and not a space,
  // and a drive letter loses the slash in front of it.
  const Case cases[] = {
      {"file://localhost/Users/a/My%20Music/x.mp3", "/Users/a/My Music/x.mp3"},
      {"file:///home/a/x.mp3", "/home/a/x.mp3"},
      {"FILE://LOCALHOST/home/a/x.mp3", "/home/a/x.mp3"},
      {"file:///home/a/Caf%C3%A9%2Bb+c.flac", "/home/a/Caf\xc3\xa9+b+c.flac"},
      {"file:///home/a/100%25%zz%4.mp3", "/home/a/100%%zz%4.mp3"},
      {"file:///home/a/x.mp3?query#frag", "/home/a/x.mp3"},
      {"file://localhost/C:/Users/a/x.mp3", "C:/Users/a/x.mp3"},
      {"/home/a/plain path.mp3", "/home/a/plain path.mp3"},
      {"file://server/share/x.mp3", std::nullopt},
      {"http://example.com/x.mp3", std::nullopt},
      {"Macintosh HD:Users:a:x.mp3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media::location_path(c.location), c.path) << c.location;
}

// ---- fixtures ----

std::string percent_encode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because UTF-8 bytes above 0x7F could be negative as plain
  // char. std::isalnum has no defined result for those, and `c >> 4` would index before the start
  // of `hex`.
  for (unsigned char c : path) {
    // The slash is kept so that the result still splits into the same folders. The dot is kept
    // too, so "." and ".." segments reach the importer unescaped.
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first, then the low four: 0xC3 gives hex[12] and hex[3], so "%C3".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The `false` asks library_bytes for XML; the binary cases further down pass `true`.
std::string library_xml(const std::vector<std::string>& locations) { return testing::library_bytes(locations, false); }

// A library folder with audio files, a non-audio file, and the locations
// that point to them in a mix of spellings.
struct LibraryFixture {
  // Members are initialised in the order they are declared, so `tmp` must come before `music`, and
  // `music` before the files made in it. The folder is also the last to be destroyed.
  TempDir tmp;
  std::string music = make_dir(tmp / "Music Folder").string();
  std::string a = make_file(music + "/One Two.mp3", "a").string();
  // A name with a space, non-ASCII letters and an upper-case extension: it is found only if the
  // escapes decode to the exact bytes and the extension is compared without regard to case.
  std::string b = make_file(music + "/Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.FLAC", "b").string();
  std::string c = make_file(music + "/c.m4a", "c").string();
  // This file exists but is not audio, so existence alone must not be enough to list it.
  std::string cover = make_file(music + "/cover.jpg", "j").string();
  // A folder with an audio extension, so the extension alone must not be enough either.
  std::string folder = make_dir(music + "/folder.mp3").string();

  std::vector<std::string> locations() const {
    return {
        "file://localhost" + percent_encode(a),
        "file://" + percent_encode(b),
        "file://localhost" + percent_encode(music + "/missing.mp3"),
        "file://localhost" + percent_encode(cover),
        "file://localhost" + percent_encode(folder),
        "file://localhost" + percent_encode(c),
        "file:///" + percent_encode(a).substr(1),  // a again, other spelling
        "http://example.com/stream.mp3",
    };
  }
  // The order is that of first appearance in locations(), so `c` follows `b` although dropped
  // entries stand between them. The comparisons are between arrays, so order counts.
  std::vector<std::string> expected() const { return {a, b, c}; }
};

class ItunesCommands : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so no App is carried over from one test to
  // the next.
  App app{nullptr, app_commands()};
};

// ---- list_tracks_from_itunes_xml ----

TEST_F(ItunesCommands, XmlListsExistingAudioFilesOnceInLibraryOrder) {
  LibraryFixture f;
  auto xml = make_file(f.tmp / "iTunes Library.xml", library_xml(f.locations())).string();
  EXPECT_EQ(invoke_json(app, "list_tracks_from_itunes_xml", {{"xmlPath", xml}}), Json(f.expected()));
}

TEST_F(ItunesCommands, XmlErrors) {
  TempDir tmp;
  auto text = make_file(tmp / "notes.xml", "just some words").string();
  auto no_tracks = make_file(tmp / "empty.xml", library_xml({})).string();
  std::string xml = library_xml({"file:///a.mp3"});
  // 17 is the length of "<key>Tracks</key>" (5 + 6 + 6). The list stays well-formed and keeps its
  // tracks, but under a key the importer does not look for. Note that replace() also changes `xml`
  // itself.
  auto replaced = xml.replace(xml.find("<key>Tracks</key>"), 17, "<key>Other</key>");
  auto other = make_file(tmp / "other.xml", replaced).string();
  // Here the key exists but holds an array, which must give the same error as a missing key.
  auto array_tracks = make_file(tmp / "array.xml",
                                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Tracks</key><array/>"
                                "</dict></plist>")
                          .string();
  struct Case {
    std::string path;
    std::string error;
  };
  // This command passes on the file system's own text for a missing file and a folder, whereas
  // list_tracks_from_itunes_library answers "Path is not a file" for both.
  const Case cases[] = {
      {text, "Not a property list: the file could not be parsed"},
      {other, "The property list has no \"Tracks\" dictionary"},
      {array_tracks, "The property list has no \"Tracks\" dictionary"},
      {(tmp / "missing.xml").string(), "No such file or directory (os error 2)"},
      {tmp.path().string(), "Is a directory (os error 21)"},
  };
  // Opening a pipe that has no writer blocks, and /dev/zero has no end. The kind of file must
  // therefore be checked before any reading, or this test would hang instead of failing.
  const std::string fifo = (tmp / "pipe.xml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special : {fifo, std::string("/dev/zero")}) {
    EXPECT_EQ(invoke(app, "list_tracks_from_itunes_xml", {{"xmlPath", special}}).payload, "Path is not a file");
    EXPECT_EQ(invoke(app, "list_tracks_from_itunes_itl", {{"itlPath", special}}).payload, "Path is not a file");
  }
  for (const auto& c : cases) {
    Outcome o = invoke(app, "list_tracks_from_itunes_xml", {{"xmlPath", c.path}});
    EXPECT_FALSE(o.ok) << c.path;
    EXPECT_EQ(o.payload, c.error) << c.path;
  }
  // An empty "Tracks" dictionary is a library without tracks.
  EXPECT_EQ(invoke_json(app, "list_tracks_from_itunes_xml", {{"xmlPath", no_tracks}}), Json::array());
}

// ---- list_tracks_from_itunes_itl ----

TEST_F(ItunesCommands, ItlListsExistingAudioFilesOnceInLibraryOrder) {
  LibraryFixture f;
  std::vector<itl::Track> tracks;
  std::uint32_t id = 1;
  for (const auto& location : f.locations()) tracks.push_back({id, location, id % 2 == 0});
  // The same tracks are written in both byte orders and must give the same list. The version is
  // part of the file name, so the two files do not overwrite each other.
  for (auto [version, order] : {std::pair{"9.2", itl::Order::kBig}, std::pair{"12.9.4.94", itl::Order::kLittle}}) {
    auto file = make_file(f.tmp / (std::string(version) + ".itl"),
                          itl::envelope(version, itl::library_contents(tracks, order)))
                    .string();
    EXPECT_EQ(invoke_json(app, "list_tracks_from_itunes_itl", {{"itlPath", file}}), Json(f.expected())) << version;
  }
  // The four letters are the right start of an .itl file with nothing after them, so the error is
  // about the length and not about the signature.
  Outcome o = invoke(app, "list_tracks_from_itunes_itl", {{"itlPath", make_file(f.tmp / "x.itl", "hdfm").string()}});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.payload, "Invalid iTunes library file: the file is too short for its header");
}

// ---- list_tracks_from_itunes_library ----

TEST_F(ItunesCommands, LibraryChoosesTheReaderByExtension) {
  LibraryFixture f;
  // The upper-case "XML" here and the mixed-case "Itl" below show that the choice of reader
  // ignores case.
  auto xml = make_file(f.tmp / "Library.XML", library_xml(f.locations())).string();
  std::vector<itl::Track> tracks;
  // The size is read before the new track is added, so the ids run from 1 to 8.
  for (const auto& location : f.locations()) tracks.push_back({static_cast<std::uint32_t>(tracks.size() + 1), location});
  auto itl_file = make_file(f.tmp / "Library.Itl", itl::envelope("12.1", itl::library_contents(tracks, itl::Order::kLittle)))
                      .string();
  EXPECT_EQ(invoke_json(app, "list_tracks_from_itunes_library", {{"libraryPath", xml}}), Json(f.expected()));
  EXPECT_EQ(invoke_json(app, "list_tracks_from_itunes_library", {{"libraryPath", itl_file}}), Json(f.expected()));

  // The extension decides, not the content: an .itl holding XML is read as .itl.
  auto xml_as_itl = make_file(f.tmp / "wrong.itl", library_xml(f.locations())).string();
  Outcome wrong = invoke(app, "list_tracks_from_itunes_library", {{"libraryPath", xml_as_itl}});
  EXPECT_EQ(wrong.payload, "Invalid iTunes library file: the file does not start with \"hdfm\"");

  struct Case {
    std::string path;
    std::string error;
  };
  // The last two rows fix what counts as the extension: a file named just "xml" has none, and
  // "library.xml.bak" ends in "bak".
  const Case cases[] = {
      {(f.tmp / "missing.xml").string(), "Path is not a file"},
      {make_dir(f.tmp / "folder.xml").string(), "Path is not a file"},
      {make_file(f.tmp / "library.txt", "x").string(), "Unsupported library format. Use .xml or .itl."},
      {make_file(f.tmp / "xml", "x").string(), "Unsupported library format. Use .xml or .itl."},
      {make_file(f.tmp / "library.xml.bak", "x").string(), "Unsupported library format. Use .xml or .itl."},
  };
  for (const auto& c : cases) {
    Outcome o = invoke(app, "list_tracks_from_itunes_library", {{"libraryPath", c.path}});
    EXPECT_FALSE(o.ok) << c.path;
    EXPECT_EQ(o.payload, c.error) << c.path;
  }
}

TEST_F(ItunesCommands, ArgumentsAreTakenByTheirOwnKeys) {
  // "xmlPath" belongs to the XML command and is not accepted in place of "libraryPath".
  Outcome o = invoke(app, "list_tracks_from_itunes_library", {{"xmlPath", "/x.xml"}});
  EXPECT_EQ(o.payload,
            "invalid args `libraryPath` for command `list_tracks_from_itunes_library`: command "
            "list_tracks_from_itunes_library missing required key libraryPath");
  // A value of the wrong type is reported with the value itself, and is not turned into the path
  // "5".
  o = invoke(app, "list_tracks_from_itunes_itl", {{"itlPath", 5}});
  EXPECT_EQ(o.payload,
            "invalid args `itlPath` for command `list_tracks_from_itunes_itl`: invalid type: integer `5`, expected "
            "a string");
}

// ---- find_itunes_library_xml ----

class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home) {
    // The text is copied at once, because the pointer from getenv may no longer be valid after the
    // setenv that follows.
    if (const char* old = std::getenv("HOME")) saved_ = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  // The destructor restores HOME even when an ASSERT leaves the test early. A HOME that was not
  // set is removed again, since an empty one would not be the same.
  ~ScopedHome() {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ItunesCommands, FindTakesTheFirstExistingPlaceUnderTheHomeFolder) {
  TempDir home;
  // Declared after `home`, so it is destroyed first: HOME is put back before the folder it points
  // to is deleted.
  ScopedHome scoped(home.path().string());
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml"), Json(nullptr));

  // A folder by a library's name is not a library.
  make_dir(home / "Music/iTunes/iTunes Music Library.xml");
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml"), Json(nullptr));

  // The later place is filled first and found. Once "Music" holds a library as well, that one
  // takes over, which shows the order of the search. The files hold just "x", so their content is
  // not examined.
  auto my_music = make_file(home / "My Music/iTunes/iTunes Library.xml", "x").string();
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml"), Json(my_music));
  auto music = make_file(home / "Music/iTunes/iTunes Library.xml", "x").string();
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml", {{"ignored", 1}}), Json(music));
  // Arguments that are not an object do not matter either.
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml", Json::array()), Json(music));
}

// ---- hostile libraries ----

// The depth of the tree libplist builds from `bytes` (0 when it fails).
std::size_t parsed_depth(const std::string& bytes) {
  // The result of the parse is not checked, so `root` has to start as null: that is what
  // tree_depth gets when libplist builds nothing.
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  std::size_t depth = testing::tree_depth(root);
  plist_free(root);
  return depth;
}

std::string repeated(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The count follows the text as libplist's reader does: closing tags hidden
// in comments, CDATA, a DOCTYPE's inner part or a quoted attribute never
// lower it, and where it lets a list through, the tree libplist builds is
// never deeper than the count.
TEST(PlistBounds, TheCountNeverFallsBelowTheTreeLibplistBuilds) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  const std::string library = library_xml({"file:///a.mp3", "file:///b.mp3"});
  const char* kDeep = media::kPlistTooDeepText;
  // With an `error` the list must be refused with that text. With nullopt it must be let through,
  // and its count is compared with the tree libplist really builds.
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> error;
  };
  // The limit is tested on both sides: 511 nested arrays pass and 512 fail in XML, 512 levels pass
  // and 513 fail in binary. The 5000 empty arrays are siblings and add no depth. Binary levels
  // named twice double at each step: 20 levels come to about a million nodes, 40 to about a
  // trillion, so a shallow list can still be too large.
  const Case cases[] = {
      {"library", library, std::nullopt},
      {"binary library", testing::library_bytes({"file:///a.mp3", "file:///b.mp3"}, true), std::nullopt},
      {"511 arrays", testing::nested_xml(511), std::nullopt},
      {"512 arrays", testing::nested_xml(512), kDeep},
      {"200,000 arrays", testing::nested_xml(200000), kDeep},
      {"200,000 arrays left open", testing::nested_xml(200000, false), kDeep},
      {"closes in comments", head + repeated("<array><!-- </array> -->", 600), kDeep},
      {"closes in CDATA", head + "<array>" + repeated("<string><![CDATA[</array>]]></string><array>", 600), kDeep},
      {"CDATA holding opens",
       head + "<array><string><![CDATA[" + repeated("<array>", 600) + "]]></string></array></plist>", std::nullopt},
      {"closes in a DOCTYPE", "<!DOCTYPE plist [ <!ENTITY x \"</array>\"> ]>" + testing::nested_xml(600), kDeep},
      {"quoted '>' in an attribute", "<plist version=\"1>0\">" + repeated("<array x=\"</array>\">", 600), kDeep},
      {"empty arrays", head + "<array>" + repeated("<array/>", 5000) + "</array></plist>", std::nullopt},
      {"junk after the root", library + "<<<not xml", std::nullopt},
      {"deep after the root", library + repeated("<array>", 600), kDeep},
      {"mismatched close", head + "<array></dict></array></plist>", media::kUnparsableText},
      {"512 binary levels", testing::nested_binary(512, 1), std::nullopt},
      {"513 binary levels", testing::nested_binary(513, 1), kDeep},
      {"200,000 binary levels", testing::nested_binary(200000, 1), kDeep},
      {"binary, each level named twice", testing::nested_binary(40, 2), media::kPlistTooLargeText},
      {"binary, 20 levels named twice", testing::nested_binary(20, 2), std::nullopt},
  };
  for (const auto& c : cases) {
    auto reach = media::plist_reach(c.bytes);
    if (c.error) {
      EXPECT_FALSE(reach.ok()) << c.name;
      // EXPECT_FALSE does not stop the test, so error() is read only when there is an error to
      // read.
      if (!reach) {
        EXPECT_EQ(reach.error(), *c.error) << c.name;
      }
      continue;
    }
    // This has to be an ASSERT, because the lines below read the value through `reach->`.
    ASSERT_TRUE(reach.ok()) << c.name << ": " << reach.error();
    // The count may be higher than the real depth, but a lower one would let through a tree deeper
    // than the limit.
    EXPECT_GE(reach->depth, parsed_depth(c.bytes)) << c.name;
    EXPECT_LE(reach->depth, media::kMaxPlistDepth) << c.name;
  }
  // A binary reference size libplist cannot read is refused.
  std::string bad_refs = testing::nested_binary(3, 1);
  // A binary property list ends with a 32-byte trailer, and the byte 25 from the end is its
  // eighth, the size of an object reference. Nine bytes is more than a 64-bit integer can hold.
  bad_refs[bad_refs.size() - 25] = 9;
  EXPECT_EQ(media::plist_reach(bad_refs).error(), media::kUnparsableText);
}

// The commands run in a process of their own here, so a stack overflow in a reader would show as a
// failed status instead of ending the whole test program.
TEST(ItunesHostile, DeepAndExpandingListsFailWithTheirTextThroughTslInvoke) {
  TempDir tmp;
  LibraryFixture f;
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // All the names end in .xml, binary content included, so that list_tracks_from_itunes_library
  // accepts them and hands them to the XML reader.
  const Case cases[] = {
      {"deep.xml", testing::nested_xml(200000), media::kPlistTooDeepText},
      {"open.xml", testing::nested_xml(200000, false), media::kPlistTooDeepText},
      {"binary.xml", testing::nested_binary(200000, 1), media::kPlistTooDeepText},
      {"expanding.xml", testing::nested_binary(40, 2), media::kPlistTooLargeText},
  };
  for (const auto& c : cases) {
    const std::string path = make_file(tmp / c.name, c.bytes).string();
    for (auto [command, key] : {std::pair{"list_tracks_from_itunes_xml", "xmlPath"},
                                std::pair{"list_tracks_from_itunes_library", "libraryPath"}}) {
      auto r = testing::run_tsl_invoke(tmp / "data", command, Json{{key, path}}.dump());
      // A refused library is still a normal answer: the process ends with 0 and the failure is in
      // the "err" member.
      EXPECT_EQ(r.status, 0) << c.name << " " << command << ": " << r.err;
      // With `false` as its last argument, parse returns a discarded value for broken output
      // instead of throwing, so the comparison fails and the loop goes on.
      EXPECT_EQ(Json::parse(r.out, nullptr, false), Json({{"err", c.error}})) << c.name << " " << command;
    }
  }
  // A binary library under an .xml name is read as one.
  auto binary = make_file(tmp / "binary library.xml", testing::library_bytes(f.locations(), true)).string();
  auto r = testing::run_tsl_invoke(tmp / "data", "list_tracks_from_itunes_library", Json{{"libraryPath", binary}}.dump());
  EXPECT_EQ(Json::parse(r.out, nullptr, false), Json({{"ok", f.expected()}})) << r.err;

  // The library the home folder holds is found, and its reading fails.
  TempDir home;
  // run_tsl_invoke starts a child process, which sees this folder as HOME, so the variable must be
  // set before the calls below.
  ScopedHome scoped(home.path().string());
  auto found = make_file(home / "Music/iTunes/iTunes Library.xml", testing::nested_xml(200000)).string();
  // Finding does not parse: the path comes back as "ok" although the same file is then refused as
  // too deep.
  r = testing::run_tsl_invoke(tmp / "data", "find_itunes_library_xml");
  EXPECT_EQ(Json::parse(r.out, nullptr, false), Json({{"ok", found}})) << r.err;
  r = testing::run_tsl_invoke(tmp / "data", "list_tracks_from_itunes_xml", Json{{"xmlPath", found}}.dump());
  EXPECT_EQ(Json::parse(r.out, nullptr, false), Json({{"err", media::kPlistTooDeepText}})) << r.err;
}

// Only regular files are tracks, and two spellings of one path are one.
TEST(ItunesHostile, XmlListsRegularFilesOnceAfterNormalisingTheirPaths) {
  TempDir tmp;
  const std::string music = make_dir(tmp / "Music").string();
  const std::string a = make_file(music + "/a.mp3", "a").string();
  const std::string b = make_file(music + "/Sub/b.flac", "b").string();
  // The pipe has an audio extension and stands first in the library, so it would head the list if
  // existence and extension were enough.
  const std::string pipe = music + "/pipe.mp3";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The first entry for `a` is spelled "Sub/../a.mp3", yet the plain path is expected, so the
  // normalised path is what gets listed. The final entry is a plain path without a scheme, and it
  // too must fold into `a`.
  auto xml = make_file(tmp / "iTunes Library.xml",
                       library_xml({
                           "file://" + percent_encode(pipe),
                           "file://" + percent_encode(music + "/Sub/../a.mp3"),
                           "file://" + percent_encode(a),
                           "file://" + percent_encode(music + "/./Sub//b.flac"),
                           "file://" + percent_encode(music + "/Missing/../Sub/b.flac"),
                           music + "/Sub/../Sub/../a.mp3",
                       }))
                 .string();
  // Both commands must give the same list, whether the reader is named directly or chosen by
  // extension.
  for (auto [command, key] : {std::pair{"list_tracks_from_itunes_xml", "xmlPath"},
                              std::pair{"list_tracks_from_itunes_library", "libraryPath"}}) {
    auto r = testing::run_tsl_invoke(tmp / "data", command, Json{{key, xml}}.dump());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out, nullptr, false), Json({{"ok", {a, b}}})) << command;
  }
}

}  // namespace
}  // namespace tsl
