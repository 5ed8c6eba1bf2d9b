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
#include "support/fs_fixtures.h"
#include "support/invoke.h"
#include "support/itl_writer.h"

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
  struct Case {
    const char* location;
    std::optional<std::string> path;
  };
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
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// An XML library as iTunes writes it, with these locations, one per track.
std::string library_xml(const std::vector<std::string>& locations) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "Major Version", plist_new_uint(1));
  plist_t tracks = plist_new_dict();
  int id = 100;
  for (const auto& location : locations) {
    plist_t track = plist_new_dict();
    plist_dict_set_item(track, "Track ID", plist_new_uint(id));
    plist_dict_set_item(track, "Name", plist_new_string("Song"));
    plist_dict_set_item(track, "Location", plist_new_string(location.c_str()));
    // Keys in descending order so that library order differs from key order.
    plist_dict_set_item(tracks, std::to_string(900 - id).c_str(), track);
    ++id;
  }
  plist_dict_set_item(root, "Tracks", tracks);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  std::string out(xml, length);
  plist_to_xml_free(xml);
  plist_free(root);
  return out;
}

// A library folder with audio files, a non-audio file, and the locations
// that point to them in a mix of spellings.
struct LibraryFixture {
  TempDir tmp;
  std::string music = make_dir(tmp / "Music Folder").string();
  std::string a = make_file(music + "/One Two.mp3", "a").string();
  std::string b = make_file(music + "/Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.FLAC", "b").string();
  std::string c = make_file(music + "/c.m4a", "c").string();
  std::string cover = make_file(music + "/cover.jpg", "j").string();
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
  std::vector<std::string> expected() const { return {a, b, c}; }
};

class ItunesCommands : public ::testing::Test {
 protected:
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
  auto replaced = xml.replace(xml.find("<key>Tracks</key>"), 17, "<key>Other</key>");
  auto other = make_file(tmp / "other.xml", replaced).string();
  auto array_tracks = make_file(tmp / "array.xml",
                                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Tracks</key><array/>"
                                "</dict></plist>")
                          .string();
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {text, "Not a property list: the file could not be parsed"},
      {other, "The property list has no \"Tracks\" dictionary"},
      {array_tracks, "The property list has no \"Tracks\" dictionary"},
      {(tmp / "missing.xml").string(), "No such file or directory (os error 2)"},
      {tmp.path().string(), "Is a directory (os error 21)"},
  };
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
  for (auto [version, order] : {std::pair{"9.2", itl::Order::kBig}, std::pair{"12.9.4.94", itl::Order::kLittle}}) {
    auto file = make_file(f.tmp / (std::string(version) + ".itl"),
                          itl::envelope(version, itl::library_contents(tracks, order)))
                    .string();
    EXPECT_EQ(invoke_json(app, "list_tracks_from_itunes_itl", {{"itlPath", file}}), Json(f.expected())) << version;
  }
  Outcome o = invoke(app, "list_tracks_from_itunes_itl", {{"itlPath", make_file(f.tmp / "x.itl", "hdfm").string()}});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.payload, "Invalid iTunes library file: the file is too short for its header");
}

// ---- list_tracks_from_itunes_library ----

TEST_F(ItunesCommands, LibraryChoosesTheReaderByExtension) {
  LibraryFixture f;
  auto xml = make_file(f.tmp / "Library.XML", library_xml(f.locations())).string();
  std::vector<itl::Track> tracks;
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
  Outcome o = invoke(app, "list_tracks_from_itunes_library", {{"xmlPath", "/x.xml"}});
  EXPECT_EQ(o.payload,
            "invalid args `libraryPath` for command `list_tracks_from_itunes_library`: command "
            "list_tracks_from_itunes_library missing required key libraryPath");
  o = invoke(app, "list_tracks_from_itunes_itl", {{"itlPath", 5}});
  EXPECT_EQ(o.payload,
            "invalid args `itlPath` for command `list_tracks_from_itunes_itl`: invalid type: integer `5`, expected "
            "a string");
}

// ---- find_itunes_library_xml ----

class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ItunesCommands, FindTakesTheFirstExistingPlaceUnderTheHomeFolder) {
  TempDir home;
  ScopedHome scoped(home.path().string());
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml"), Json(nullptr));

  // A folder by a library's name is not a library.
  make_dir(home / "Music/iTunes/iTunes Music Library.xml");
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml"), Json(nullptr));

  auto my_music = make_file(home / "My Music/iTunes/iTunes Library.xml", "x").string();
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml"), Json(my_music));
  auto music = make_file(home / "Music/iTunes/iTunes Library.xml", "x").string();
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml", {{"ignored", 1}}), Json(music));
  // Arguments that are not an object do not matter either.
  EXPECT_EQ(invoke_json(app, "find_itunes_library_xml", Json::array()), Json(music));
}

}  // namespace
}  // namespace tsl
