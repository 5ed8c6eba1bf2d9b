// read_exif through the dispatcher, on JPEG, TIFF, PNG, WebP and HEIF files
// made with ImageMagick, tagged with the exiv2 command (HEIF converted by
// heif-enc), and checked against exiftool's reading of the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "media/exif_reader.h"
#include "support/fs_fixtures.h"
#include "support/command_call.h"
#include "support/process.h"

namespace tsl {
namespace {

using testing::invoke;
using testing::invoke_json;
using testing::make_dir;
using testing::make_file;
using testing::run_process;
using testing::TempDir;

// Must return void because ASSERT_EQ does so on failure. It ends only this function, so a caller
// goes on with its next step after a failed tool.
void must_run(const std::vector<std::string>& argv) {
  auto r = run_process(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << " " << argv.back() << ": " << r.err;
}

// A 64 x 48 picture of `format` ("jpg", "tif", "png", "webp"; "heic" is
// converted from a tagged JPEG), tagged by exiv2 with `sets` ("Key value").
std::string make_photo(const std::filesystem::path& dir, const std::string& name, const std::string& format,
                       const std::vector<std::string>& sets) {
  const bool heif = format == "heic";
  const std::string path = (dir / (name + "." + (heif ? "jpg" : format))).string();
  must_run({"/usr/bin/convert", "-size", "64x48", "xc:steelblue", path});
  if (!sets.empty()) {
    std::vector<std::string> argv{"/usr/bin/exiv2"};
    for (const auto& s : sets) {
      argv.push_back("-M");
      argv.push_back("set " + s);
    }
    argv.push_back(path);
    must_run(argv);
  }
  if (!heif) return path;
  const std::string out = (dir / (name + ".heic")).string();
  // The JPEG stays in dir under the same stem. A loop that makes several formats under one name
  // must be done with the jpg before it makes the heic.
  must_run({"/usr/bin/heif-enc", "-o", out, path});
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ExifData as exiftool reads the file, by the same field rules.
Json exiftool_view(const std::string& path) {
  // -n asks for plain numbers, so coordinates come as signed degrees and not as formatted text; -j
  // gives an array with one object per file, hence the [0].
  auto r = run_process({"/usr/bin/exiftool", "-j", "-n", "-DateTimeOriginal", "-OffsetTimeOriginal", "-Make", "-Model",
                        "-ImageWidth", "-ImageHeight", "-GPSLatitude", "-GPSLongitude", path});
  EXPECT_EQ(r.status, 0) << r.err;
  Json t = Json::parse(r.out)[0];
  // All seven keys start as null, so a tag that exiftool leaves out counts as "none" in the
  // comparison.
  Json out = {{"date_taken", nullptr}, {"camera_make", nullptr}, {"camera_model", nullptr}, {"width", nullptr},
              {"height", nullptr},     {"gps_lat", nullptr},     {"gps_lon", nullptr}};
  if (t.contains("DateTimeOriginal")) {
    std::string d = t["DateTimeOriginal"];
    // Turns "2021:03:04 10:20:30" into "2021-03-04T10:20:30" by position. The offset is then added
    // unchecked and no other date tag is tried, so this view suits files whose original date is
    // well formed.
    d[4] = d[7] = '-';
    d[10] = 'T';
    if (t.contains("OffsetTimeOriginal")) d += t["OffsetTimeOriginal"].get<std::string>();
    out["date_taken"] = d;
  }
  if (t.contains("Make")) out["camera_make"] = trimmed(t["Make"]);
  if (t.contains("Model")) out["camera_model"] = trimmed(t["Model"]);
  for (auto [ours, theirs] : {std::pair{"width", "ImageWidth"}, std::pair{"height", "ImageHeight"},
                              std::pair{"gps_lat", "GPSLatitude"}, std::pair{"gps_lon", "GPSLongitude"}})
    if (t.contains(theirs)) out[ours] = t[theirs];
  return out;
}

// Walks the keys of theirs; the size check catches an extra key in ours. Floats may differ by
// 1e-6, since fractions worked out from minutes and seconds need not match to the last bit, while
// texts, nulls and whole numbers must be equal.
void expect_same(const Json& ours, const Json& theirs, const std::string& what) {
  ASSERT_TRUE(ours.is_object()) << what << ": " << ours.dump();
  ASSERT_EQ(ours.size(), 7u) << what;
  for (auto& [key, value] : theirs.items()) {
    if (value.is_number_float()) {
      ASSERT_TRUE(ours[key].is_number()) << what << " " << key;
      EXPECT_NEAR(ours[key].get<double>(), value.get<double>(), 1e-6) << what << " " << key;
    } else {
      EXPECT_EQ(ours[key], value) << what << " " << key;
    }
  }
}

// No database is put in the registry here, so read_exif has to work without one.
class ReadExif : public ::testing::Test {
 protected:
  App app{nullptr, app_commands()};
  TempDir tmp;
};

TEST_F(ReadExif, EveryContainerAgreesWithExiftool) {
  const std::vector<std::string> sets{
      "Exif.Photo.DateTimeOriginal 2021:03:04 10:20:30",
      "Exif.Photo.OffsetTimeOriginal -05:30",
      "Exif.Image.Make \"  Canon  \"",
      "Exif.Image.Model EOS 80D",
      "Exif.GPSInfo.GPSLatitude 40/1 26/1 4632/100",
      "Exif.GPSInfo.GPSLatitudeRef S",
      "Exif.GPSInfo.GPSLongitude 144/1 57/1 4716/100",
      "Exif.GPSInfo.GPSLongitudeRef W",
      // The container's size wins over these.
      "Exif.Photo.PixelXDimension 4000",
      "Exif.Photo.PixelYDimension 3000",
  };
  // The latitude is 40 + 26/60 + 46.32/3600 = 40.4462, negative for S; the longitude 144.9631
  // turns negative for W. The spaces around Canon are gone, and the size is the picture's 64 x 48,
  // not the tagged 4000 x 3000.
  const Json expected = {{"date_taken", "2021-03-04T10:20:30-05:30"},
                         {"camera_make", "Canon"},
                         {"camera_model", "EOS 80D"},
                         {"width", 64},
                         {"height", 48},
                         {"gps_lat", -(40 + 26 / 60.0 + 46.32 / 3600)},
                         {"gps_lon", -(144 + 57 / 60.0 + 47.16 / 3600)}};
  for (const std::string format : {"jpg", "tif", "png", "webp", "heic"}) {
    const std::string path = make_photo(tmp.path(), "tagged", format, sets);
    const Json ours = invoke_json(app, "read_exif", {{"path", path}});
    // The values worked out by hand catch a mistake shared with exiftool_view, and exiftool
    // catches a wrong expectation.
    expect_same(ours, expected, format);
    expect_same(ours, exiftool_view(path), format + " vs exiftool");
    // Keys in the reply's fixed order.
    std::vector<std::string> keys;
    // expect_same looks values up by key, so the order has to be checked apart.
    for (auto& [k, v] : ours.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"date_taken", "camera_make", "camera_model", "width", "height",
                                              "gps_lat", "gps_lon"}));
  }
}

// Coordinates as exiv2 writes them: on the globe they read as exiftool
// reads them; beyond ±90° / ±180°, or with a zero denominator, as none,
// while exiftool still shows the stored value.
TEST_F(ReadExif, CoordinatesOffTheGlobeAreNone) {
  struct Case {
    const char* name;
    const char* lat;
    const char* lat_ref;
    const char* lon;
    const char* lon_ref;
    Json gps_lat, gps_lon;
  };
  // Exactly 90 and 180 degrees still count. MinutesPastTheEdge has 89 + 60/60 + 1/3600, about
  // 90.0003, so the limit applies to the sum and not to the degrees alone. Latitude200 and
  // Longitude400 show that one bad coordinate does not take the other with it. In the longitude of
  // ZeroDenominator the bad part is the minutes, 5/0, and that is enough to drop the value.
  const Case cases[] = {
      {"Edges", "90/1 0/1 0/1", "S", "180/1 0/1 0/1", "E", -90.0, 180.0},
      {"Inside", "12/1 30/1 0/1", "N", "179/1 59/1 59/1", "W", 12.5, -(179 + 59 / 60.0 + 59 / 3600.0)},
      {"Latitude200", "200/1 0/1 0/1", "N", "10/1 0/1 0/1", "E", nullptr, 10.0},
      {"Longitude400", "10/1 0/1 0/1", "S", "400/1 0/1 0/1", "W", -10.0, nullptr},
      {"MinutesPastTheEdge", "89/1 60/1 1/1", "N", "180/1 0/1 1/1", "E", nullptr, nullptr},
      {"ZeroDenominator", "40/0 0/1 0/1", "N", "10/1 5/0 0/1", "E", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = make_photo(
        tmp.path(), c.name, "jpg",
        {std::string("Exif.GPSInfo.GPSLatitude ") + c.lat, std::string("Exif.GPSInfo.GPSLatitudeRef ") + c.lat_ref,
         std::string("Exif.GPSInfo.GPSLongitude ") + c.lon, std::string("Exif.GPSInfo.GPSLongitudeRef ") + c.lon_ref});
    const Json ours = invoke_json(app, "read_exif", {{"path", path}});
    const Json theirs = exiftool_view(path);
    for (const auto& [key, expected] : {std::pair{"gps_lat", c.gps_lat}, std::pair{"gps_lon", c.gps_lon}}) {
      if (expected.is_null()) {
        EXPECT_TRUE(ours[key].is_null()) << c.name << " " << key << ": " << ours[key];
        // The fixture does hold the value: exiftool shows it (or fails to).
        if (theirs[key].is_number()) {
          EXPECT_GT(std::abs(theirs[key].get<double>()), key == std::string("gps_lat") ? 90 : 180) << c.name;
        }
      } else {
        ASSERT_TRUE(ours[key].is_number()) << c.name << " " << key << ": " << ours[key];
        // Held closely to the worked value, such as 12 + 30/60 = 12.5, and then within a wider
        // margin to what exiftool printed.
        EXPECT_NEAR(ours[key].get<double>(), expected.get<double>(), 1e-9) << c.name << " " << key;
        EXPECT_NEAR(ours[key].get<double>(), theirs[key].get<double>(), 1e-6) << c.name << " " << key;
      }
    }
  }
}

// Width and height come from the picture itself, as no Exif tags were set; the remaining fields
// are null, not missing.
TEST_F(ReadExif, AFileWithoutExifHasOnlyItsSize) {
  for (const std::string format : {"jpg", "png", "heic"}) {
    const std::string path = make_photo(tmp.path(), "plain", format, {});
    const Json ours = invoke_json(app, "read_exif", {{"path", path}});
    EXPECT_EQ(ours, (Json{{"date_taken", nullptr}, {"camera_make", nullptr}, {"camera_model", nullptr},
                          {"width", 64}, {"height", 48}, {"gps_lat", nullptr}, {"gps_lon", nullptr}}))
        << format;
    expect_same(ours, exiftool_view(path), format + " vs exiftool");
  }
}

TEST_F(ReadExif, DateTakenFallsBackThroughTheThreeDateTags) {
  struct Case {
    const char* name;
    std::vector<std::string> sets;
    Json date;
  };
  // Without an original date the digitized one is used, ahead of the image's own. An offset
  // belongs to its date: the digitized date takes +01:00 and ignores the +09:00 of the original,
  // which has no date here. A date of all zeros counts as absent and lets the next tag in. An
  // offset that cannot be read is dropped while its date stays.
  const Case cases[] = {
      {"Digitized", {"Exif.Photo.DateTimeDigitized 2020:01:02 03:04:05", "Exif.Photo.OffsetTimeDigitized +01:00",
                     "Exif.Photo.OffsetTimeOriginal +09:00", "Exif.Image.DateTime 2019:01:01 00:00:00"},
       "2020-01-02T03:04:05+01:00"},
      {"ImageDateTime", {"Exif.Image.DateTime 2019:12:31 23:59:59"}, "2019-12-31T23:59:59"},
      {"ZeroOriginal", {"Exif.Photo.DateTimeOriginal 0000:00:00 00:00:00",
                        "Exif.Photo.DateTimeDigitized 2018:05:06 07:08:09"},
       "2018-05-06T07:08:09"},
      {"BadOffsetIsLeftOut", {"Exif.Photo.DateTimeOriginal 2017:02:03 04:05:06", "Exif.Photo.OffsetTimeOriginal   :  "},
       "2017-02-03T04:05:06"},
      {"NoDate", {"Exif.Image.Make Nikon"}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = make_photo(tmp.path(), c.name, "jpg", c.sets);
    EXPECT_EQ(invoke_json(app, "read_exif", {{"path", path}})["date_taken"], c.date) << c.name;
  }
}

TEST(ExifDateText, Forms) {
  struct Case {
    const char* date;
    const char* offset;
    std::optional<std::string> text;
  };
  // A faulty offset costs the offset alone: with "+2:00" or "Z" the date remains. A faulty date
  // gives nothing: month 13, hour 24, zeros, blanks, a missing time or mixed separators as in
  // "2021:03-04". Dates with dashes and a T are accepted, and a fraction of a second is left out.
  const Case cases[] = {
      {"2021:03:04 10:20:30", "", "2021-03-04T10:20:30"},
      {"2021:03:04 10:20:30", "+02:00", "2021-03-04T10:20:30+02:00"},
      {"2021-03-04T10:20:30", "-11:30", "2021-03-04T10:20:30-11:30"},
      {"2021:03:04 10:20:30.25", "", "2021-03-04T10:20:30"},
      {"2021:03:04 10:20:30", "+2:00", "2021-03-04T10:20:30"},
      {"2021:03:04 10:20:30", "Z", "2021-03-04T10:20:30"},
      {"2021:13:04 10:20:30", "", std::nullopt},
      {"2021:03:04 24:00:00", "", std::nullopt},
      {"0000:00:00 00:00:00", "", std::nullopt},
      {"    :  :     :  :  ", "", std::nullopt},
      {"2021:03:04", "", std::nullopt},
      {"2021:03-04 10:20:30", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media::exif_date_text(c.date, c.offset), c.text) << c.date << " " << c.offset;
}

TEST_F(ReadExif, ErrorsAreTheFileSystemsOrTheReaders) {
  Outcome missing = invoke(app, "read_exif", {{"path", (tmp / "missing.jpg").string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload, "No such file or directory (os error 2)");

  // The folder has a picture's name, so the refusal must come from what it is, not from its
  // extension.
  Outcome folder = invoke(app, "read_exif", {{"path", make_dir(tmp / "album.jpg").string()}});
  EXPECT_EQ(folder.payload, "Is a directory (os error 21)");

  // A FIFO without a writer would block the open; a device would never end.
  const std::string fifo = (tmp / "pipe.jpg").string();
  // Without the FIFO the call would report a missing file, and the loop below would test something
  // else.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special : {fifo, std::string("/dev/zero")})
    EXPECT_EQ(invoke(app, "read_exif", {{"path", special}}).payload, "Path is not a file") << special;

  const std::string text = make_file(tmp / "notes.jpg", std::string(300, 'x')).string();
  Outcome not_image = invoke(app, "read_exif", {{"path", text}});
  EXPECT_FALSE(not_image.ok);
  EXPECT_EQ(not_image.payload, "The file contains data of an unknown image type");

  // A HEIF file cut short: libheif's own message.
  const std::string heic = make_photo(tmp.path(), "cut", "heic", {});
  const std::string cut =
      make_file(tmp / "cut-short.heic", run_process({"/usr/bin/head", "-c", "200", heic}).out).string();
  Outcome heif = invoke(app, "read_exif", {{"path", cut}});
  EXPECT_FALSE(heif.ok);
  EXPECT_FALSE(heif.payload.empty());
  // No wording is pinned, since the text belongs to the library; what matters is that it is not a
  // system error like the missing file above.
  EXPECT_EQ(heif.payload.find("os error"), std::string::npos) << heif.payload;

  Outcome no_args = invoke(app, "read_exif", Json::object());
  EXPECT_EQ(no_args.payload,
            "invalid args `path` for command `read_exif`: command read_exif missing required key path");
}

TEST_F(ReadExif, NamesThatExiv2WouldReadElsewhereAreLocalFiles) {
  // "-" is standard input to Exiv2, "http:..." a download; here both are files.
  const std::string photo = make_photo(tmp.path(), "local", "jpg", {"Exif.Image.Model Local"});
  make_dir(tmp / "http:");
  std::filesystem::copy_file(photo, tmp / "-");
  std::filesystem::copy_file(photo, tmp / "http:" / "example.jpg");
  // The names have to be relative to look like Exiv2's special forms, so the working directory is
  // changed. It belongs to the whole process, so both calls run first and the directory is set
  // back before any check and before tmp goes away.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  const Json dash = invoke_json(app, "read_exif", {{"path", "-"}});
  const Json http = invoke_json(app, "read_exif", {{"path", "http://example.jpg"}});
  std::filesystem::current_path(cwd);
  EXPECT_EQ(dash["camera_model"], "Local") << dash.dump();
  EXPECT_EQ(http["camera_model"], "Local") << http.dump();
}

TEST_F(ReadExif, OnlyTheExactNameIsFound) {
  EXPECT_NE(app.commands().find("read_exif"), nullptr);
  // Case, a trailing space, a shortened name and an empty one: the lookup must not trim or fold.
  // With the empty name the message has two spaces between "Command" and "not found".
  for (const char* name : {"Read_exif", "read_exif ", "read_exi", ""}) {
    Outcome o = invoke(app, name, {{"path", "/x.jpg"}});
    EXPECT_EQ(o.payload, "Command " + std::string(name) + " not found") << name;
  }
}

}  // namespace
}  // namespace tsl
