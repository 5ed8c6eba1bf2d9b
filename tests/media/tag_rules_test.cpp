// The Music Fixer's writes as other programs read them: cover types in MP4,
// FLAC picture sizes, the ID3v2 version, years and full dates, RIFF INFO in
// WAV, APE tags in MP3, WMA attributes, and the file checked before the name
// template. Every fixture is made in the run; mutagen, ffprobe, metaflac and
// exiftool read the results.
#include <gtest/gtest.h>

#include "app/app_commands.h"
#include "lib/base64.h"
#include "media/audio_tags.h"
#include "support/audio_fixtures.h"
#include "support/fs_fixtures.h"
#include "support/command_call.h"

namespace tsl {
namespace {

using namespace tsl::testing;
namespace fs = std::filesystem;

// Sets or reads the date as each container keeps it, through mutagen:
//   set FILE DATE ID3VERSION   (the ID3 kinds also get the title "Old")
//   get FILE                   -> {"date": text or "", "id3": 3, 4 or 0}
const char* kMutagenDate = R"PY(
import sys, json, mutagen
from mutagen.id3 import TDRC, TIT2
path, op = sys.argv[1], sys.argv[2]
f = mutagen.File(path)
kind = type(f).__name__
keys = {"FLAC": "date", "OggVorbis": "date", "OggOpus": "date", "MP4": "\xa9day", "WavPack": "Year",
        "MonkeysAudio": "Year", "ASF": "WM/Year"}
id3 = kind in ("MP3", "WAVE", "AIFF")
if op == "set":
    if f.tags is None: f.add_tags()
    if id3:
        f.tags.add(TDRC(encoding=3, text=sys.argv[3])); f.tags.add(TIT2(encoding=3, text="Old"))
        f.save(v2_version=int(sys.argv[4]))
    else:
        f.tags[keys[kind]] = [sys.argv[3]]; f.save()
elif id3:
    t = f.tags
    print(json.dumps({"date": str(t["TDRC"].text[0]) if t is not None and "TDRC" in t else "",
                      "id3": t.version[1] if t is not None else 0}))
else:
    v = f.tags.get(keys[kind]) if f.tags is not None else None
    print(json.dumps({"date": str(v[0]) if v else "", "id3": 0}))
)PY";

// Every ASF attribute mutagen finds, as texts: {"Title": ["T"], ...}.
const char* kMutagenAsf = R"PY(
import sys, json, mutagen
f = mutagen.File(sys.argv[1])
print(json.dumps({k: [str(v) for v in vs] for k, vs in (f.tags or {}).items() if k != "WM/Picture"}))
)PY";

// The type codes of the "data" atoms under covr, found by mutagen's atom
// parser: [13] for one JPEG cover.
const char* kMutagenCoverCodes = R"PY(
import sys, json, struct
from mutagen.mp4 import Atoms
with open(sys.argv[1], "rb") as fh:
    atoms = Atoms(fh)
    try:
        covr = atoms.path(b"moov", b"udta", b"meta", b"ilst", b"covr")[-1]
    except KeyError:
        print("[]"); sys.exit(0)
    fh.seek(covr.offset + 8)
    data = fh.read(covr.length - 8)
codes, pos = [], 0
while pos + 16 <= len(data):
    length, name, code = struct.unpack(">I4sI", data[pos:pos + 12])
    if name == b"data": codes.append(code & 0xFFFFFF)
    pos += max(length, 16)
print(json.dumps(codes))
)PY";

// The top-level chunk ids of a RIFF file, "LIST" given with its type:
// ["fmt ", "data", "LIST INFO"].
const char* kRiffChunks = R"PY(
import sys, json, struct
data = open(sys.argv[1], "rb").read()
ids, pos = [], 12
while pos + 8 <= len(data):
    cid, size = struct.unpack("<4sI", data[pos:pos + 8])
    name = cid.decode("latin-1")
    if name == "LIST": name += " " + data[pos + 8:pos + 12].decode("latin-1")
    ids.append(name)
    pos += 8 + size + (size & 1)
print(json.dumps(ids))
)PY";

Json python_json(const char* program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process(argv);
  if (r.status != 0) return Json{{"error", r.err}};
  return Json::parse(r.out, nullptr, false);
}

void mutagen_set_date(const fs::path& file, const std::string& date, int id3_version = 4) {
  auto r = run_process(
      {"/usr/bin/python3", "-c", kMutagenDate, file.string(), "set", date, std::to_string(id3_version)});
  ASSERT_EQ(r.status, 0) << r.err;
}
Json mutagen_date(const fs::path& file) { return python_json(kMutagenDate, {file.string(), "get"}); }

// ffprobe's format tags (ffmpeg reads a WAV's RIFF INFO before its ID3 chunk).
Json ffprobe_tags(const fs::path& file) {
  auto r = run_process({"/usr/bin/ffprobe", "-v", "error", "-show_format", "-of", "json", file.string()});
  if (r.status != 0) return Json{{"error", r.err}};
  Json format = Json::parse(r.out, nullptr, false)["format"];
  Json tags = format.value("tags", Json::object());
  tags.erase("encoder");  // ffmpeg's own note (ISFT), not a tag of ours
  return tags;
}

// A JSON object's keys in sorted order, for comparing readings whose order
// is the other program's.
nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump()); }

void must_shell(const std::string& script) {
  auto r = run_shell(script + " 2>&1");
  ASSERT_EQ(r.status, 0) << script << ": " << r.out;
}

struct TagRules : ::testing::Test {
  TempDir dir;
  App app{nullptr, app_commands()};
  Json call(const std::string& name, Json args) { return invoke_json(app, name, std::move(args)); }
  Json write(const fs::path& file, Json tags) { return call("write_audio_tags", {{"path", file}, {"tags", tags}}); }
  Json set_cover(const fs::path& file, const fs::path& image) {
    return call("inject_audio_art", {{"audioPaths", {file}}, {"imagePath", image}})[0];
  }
};

// MP4 flags each cover with its type: JPEG 13, PNG 14, GIF 12, BMP 27. It
// has no code for WebP, which is refused and leaves the file as it was.
// mutagen's tag reader reports every type but PNG as JPEG, so the codes are
// read from the atoms themselves; ffprobe shows the covers it knows.
TEST_F(TagRules, Mp4CoversCarryTheirTypeAndWebpIsRefused) {
  struct Case {
    const char* image;
    Json codes;           // what the file holds after the call
    const char* mime;     // what get_audio_art gives, or null
    const char* ffprobe;  // the codec ffprobe shows, or null where ffmpeg knows no such cover
    Json error;
  } cases[] = {
      {"jpg", {13}, "image/jpeg", "mjpeg", nullptr},
      {"png", {14}, "image/png", "png", nullptr},
      {"gif", {12}, "image/gif", nullptr, nullptr},
      {"bmp", {27}, "image/bmp", "bmp", nullptr},
      {"webp", Json::array(), nullptr, nullptr, media::kMp4CoverTypeText},
  };
  for (const auto& c : cases) {
    for (const std::string ext : {"m4a", "mp4"}) {
      const std::string what = std::string(c.image) + " in " + ext;
      fs::path file = audio_fixture(dir, "m4a", std::string("tone-") + c.image + "." + ext);
      fs::path image = image_fixture(dir, c.image);
      const std::string before = read_bytes(file);
      Json row = set_cover(file, image);
      EXPECT_EQ(row["success"], c.error.is_null()) << what;
      EXPECT_EQ(row["error"], c.error) << what;
      EXPECT_EQ(python_json(kMutagenCoverCodes, {file.string()}), c.codes) << what;
      if (c.mime) {
        EXPECT_EQ(call("get_audio_art", {{"path", file}})["mime_type"], c.mime) << what;
        EXPECT_EQ(mutagen_read(file, "art")["pictures"][0]["data"], base64_encode(read_bytes(image))) << what;
      } else {
        EXPECT_EQ(read_bytes(file), before) << what;
        for (const auto& entry : fs::directory_iterator(dir.path()))
          EXPECT_EQ(entry.path().filename().string().find(".tsl-"), std::string::npos) << what << ": a copy was left";
      }
      if (c.ffprobe) {
        auto r = run_process({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                              "stream=codec_name", "-of", "csv=p=0", file.string()});
        EXPECT_EQ(r.out, std::string(c.ffprobe) + "\n") << what;
      }
    }
  }
  // Other containers take WebP covers as before.
  fs::path ogg = audio_fixture(dir, "ogg");
  EXPECT_EQ(set_cover(ogg, image_fixture(dir, "webp"))["success"], true);
}

// A FLAC picture block records the image's width, height, depth and, for an
// indexed image, its colours: the same as metaflac records for the image
// types it reads, in FLAC files and in the picture fields of Ogg files.
TEST_F(TagRules, FlacPicturesRecordTheImagesSize) {
  struct Case {
    const char* name;
    const char* make;  // ImageMagick's convert arguments before the output name
    Json size;         // [width, height, depth, colours]
    bool metaflac;     // metaflac reads this type too
  } cases[] = {
      {"rgb.jpg", "-size 16x12 xc:red", {16, 12, 24, 0}, true},
      {"grey.jpg", "-size 16x12 xc:gray50 -colorspace Gray", {16, 12, 8, 0}, true},
      {"rgb.png", "-size 16x12 xc:red PNG24:", {16, 12, 24, 0}, true},
      {"rgba.png", "-size 16x12 xc:'rgba(255,0,0,0.5)' PNG32:", {16, 12, 32, 0}, true},
      {"grey16.png",
       "-size 16x12 xc:gray50 -colorspace Gray -depth 16 -define png:bit-depth=16 -define png:color-type=0",
       {16, 12, 16, 0}, true},
      {"palette.png", "-size 16x12 xc:red -fill blue -draw 'point 1,1' PNG8:", {16, 12, 24, 2}, true},
      {"palette.gif", "-size 16x12 xc:red -fill blue -draw 'point 1,1' -fill lime -draw 'point 2,2'",
       {16, 12, 24, 4}, true},
      {"rgb.bmp", "-size 16x12 xc:red BMP3:", {16, 12, 24, 0}, false},
      {"palette.bmp", "-size 16x12 xc:red -fill blue -draw 'point 1,1' -type Palette BMP3:", {16, 12, 24, 2}, false},
      {"lossy.webp", "-size 16x12 xc:red -quality 80", {16, 12, 24, 0}, false},
      {"lossless.webp", "-size 16x12 xc:red -define webp:lossless=true", {16, 12, 24, 0}, false},
      {"alpha.webp", "-size 16x12 xc:'rgba(255,0,0,0.5)'", {16, 12, 32, 0}, false},
  };
  for (const auto& c : cases) {
    const fs::path image = dir / c.name;
    std::string make = c.make;
    const std::size_t split = make.rfind(' ');
    // "... PNG8:" puts the format before the output name.
    const bool prefixed = make.back() == ':';
    const std::string out = prefixed ? make.substr(split + 1) + image.string() : image.string();
    must_shell("convert " + (prefixed ? make.substr(0, split) : make) + " '" + out + "'");
    auto identified = run_process({"/usr/bin/identify", "-format", "%w %h", image.string()});
    EXPECT_EQ(identified.out, std::to_string(c.size[0].get<int>()) + " " + std::to_string(c.size[1].get<int>()))
        << c.name;
    Json expected = c.size;
    if (c.metaflac) {
      fs::path reference = audio_fixture(dir, "flac", "reference.flac");
      must_shell("metaflac --import-picture-from='3||||" + image.string() + "' '" + reference.string() + "'");
      expected = mutagen_read(reference, "art")["pictures"][0]["size"];
      EXPECT_EQ(expected, c.size) << c.name << ": metaflac's reading";
    }
    for (const std::string kind : {"flac", "ogg", "opus"}) {
      fs::path file = audio_fixture(dir, kind);
      ASSERT_EQ(set_cover(file, image)["success"], true) << c.name << " in " << kind;
      Json art = mutagen_read(file, "art");
      ASSERT_EQ(art["count"], 1) << c.name << " in " << kind;
      EXPECT_EQ(art["pictures"][0]["size"], expected) << c.name << " in " << kind;
      EXPECT_EQ(art["pictures"][0]["data"], base64_encode(read_bytes(image))) << c.name << " in " << kind;
    }
  }
}

// An ID3v2 tag is saved in the version it had: v2.3 stays v2.3 (its date
// in TYER and TDAT), v2.4 stays v2.4, a new tag is v2.4.
TEST_F(TagRules, TheId3v2VersionIsKept) {
  struct Case {
    int before;  // 0: the file has no ID3v2 tag
    int after;
  } cases[] = {{3, 3}, {4, 4}, {0, 4}};
  for (const std::string kind : {"mp3", "wav", "aiff"}) {
    for (const auto& c : cases) {
      const std::string what = kind + " v2." + std::to_string(c.before);
      fs::path file = audio_fixture(dir, kind);
      if (c.before != 0) mutagen_set_date(file, "2021-03-04", c.before);
      EXPECT_EQ(mutagen_date(file)["id3"], c.before) << what;
      ASSERT_EQ(write(file, {{"title", "New"}, {"year", 2021}}), Json(nullptr)) << what;
      Json seen = mutagen_date(file);
      EXPECT_EQ(seen["id3"], c.after) << what;
      EXPECT_EQ(seen["date"], c.before != 0 ? "2021-03-04" : "2021") << what;
      EXPECT_EQ(mutagen_read(file)["title"], "New") << what;
      ASSERT_EQ(set_cover(file, image_fixture(dir, "png"))["success"], true);
      EXPECT_EQ(mutagen_date(file)["id3"], c.after) << what << " after a cover";
    }
  }
}

// `year` takes 0 to 9999. The year a date already has leaves the date
// whole; another year replaces it; 0 removes it.
TEST_F(TagRules, YearsAreBoundedAndFullDatesStay) {
  struct Step {
    Json year;
    Json reply;      // of write_audio_tags
    const char* date;  // the date text mutagen reads after it
    Json read;       // the year read_audio_tags gives after it
  } steps[] = {
      {2021, nullptr, "2021-03-04", 2021},
      {12345, std::string("ERR: ") + media::kYearRangeText, "2021-03-04", 2021},
      {10000, std::string("ERR: ") + media::kYearRangeText, "2021-03-04", 2021},
      {9999, nullptr, "9999", 9999},
      {0, nullptr, "", nullptr},
  };
  for (const auto& kind : audio_kinds()) {
    fs::path file = audio_fixture(dir, kind);
    mutagen_set_date(file, "2021-03-04");
    ASSERT_EQ(mutagen_date(file)["date"], "2021-03-04") << kind;
    for (const auto& s : steps) {
      const std::string what = kind + " year " + s.year.dump();
      const std::string before = read_bytes(file);
      EXPECT_EQ(write(file, {{"year", s.year}, {"composer", "C"}}), s.reply) << what;
      if (!s.reply.is_null()) {
        EXPECT_EQ(read_bytes(file), before) << what << ": a refused write changed the file";
      }
      EXPECT_EQ(mutagen_date(file)["date"], s.date) << what;
      EXPECT_EQ(call("read_audio_tags", {{"path", file}})["year"], s.read) << what;
    }
  }
  // The same bound for a year taken from a file name.
  fs::path named = audio_fixture(dir, "flac", "12345 - Song.flac");
  EXPECT_EQ(call("apply_filename_to_tags", {{"paths", {named}}, {"template", "%year% - %title%"}})[0]["error"],
            media::kYearRangeText);
}

// A WAV tagged by ffmpeg keeps its tags in RIFF INFO. They are read while
// the file has no ID3 chunk, and every write keeps INFO equal to the ID3
// chunk for the fields INFO holds (ffprobe reads INFO first).
TEST_F(TagRules, WavInfoIsReadAndKeptEqual) {
  fs::path file = audio_fixture(dir, "wav", "info.wav");
  fs::path tagged = dir / "tagged.wav";
  must_shell("ffmpeg -v error -y -i '" + file.string() +
             "' -metadata title='Old Tïtle' -metadata artist=Band -metadata album=Album -metadata genre=Jazz "
             "-metadata date=2019-05-06 -metadata track=4 -metadata comment=Note -c copy '" + tagged.string() + "'");
  Json tags = Json::parse(R"({"title":"Old Tïtle","artist":"Band","album":"Album","album_artist":null,"genre":"Jazz",
      "year":2019,"track":4,"track_total":null,"disc":null,"comment":"Note","composer":null})");
  Json info = {{"title", "Old Tïtle"}, {"artist", "Band"}, {"album", "Album"}, {"genre", "Jazz"},
               {"date", "2019-05-06"},  {"track", "4"},     {"comment", "Note"}};
  ASSERT_EQ(unordered(ffprobe_tags(tagged)), unordered(info));
  EXPECT_EQ(call("read_audio_tags", {{"path", tagged}}), tags);

  struct Step {
    const char* what;
    Json change;   // the write's tags; null for clear_audio_tags
    Json tags;     // read_audio_tags after it (and mutagen's reading of the ID3 chunk)
    Json info;     // ffprobe after it
  };
  Json titled = tags, titled_info = info;
  titled.update({{"title", "New"}, {"track_total", 9}, {"composer", "Writer"}});
  titled_info.update({{"title", "New"}, {"track", "4/9"}});
  Json untitled = titled, untitled_info = titled_info;
  untitled["title"] = nullptr;
  untitled_info.erase("title");
  Json other_year = untitled, other_year_info = untitled_info;
  other_year["year"] = 2020;
  other_year_info["date"] = "2020";
  const Step steps[] = {
      {"title, same year, total, composer",
       {{"title", "New"}, {"year", 2019}, {"track_total", 9}, {"composer", "Writer"}}, titled, titled_info},
      {"title removed", {{"title", ""}}, untitled, untitled_info},
      {"another year", {{"year", 2020}}, other_year, other_year_info},
      {"clear", nullptr, Json::parse(R"({"title":null,"artist":null,"album":null,"album_artist":null,"genre":null,
          "year":null,"track":null,"track_total":null,"disc":null,"comment":null,"composer":null})"), Json::object()},
  };
  for (const auto& s : steps) {
    if (s.change.is_null()) ASSERT_EQ(call("clear_audio_tags", {{"paths", {tagged}}})[0]["success"], true);
    else ASSERT_EQ(write(tagged, s.change), Json(nullptr)) << s.what;
    EXPECT_EQ(call("read_audio_tags", {{"path", tagged}}), s.tags) << s.what;
    Json seen = mutagen_read(tagged);
    for (const auto& [key, value] : s.tags.items()) EXPECT_EQ(seen[key], value) << s.what << " " << key;
    EXPECT_EQ(unordered(ffprobe_tags(tagged)), unordered(s.info)) << s.what;
    // One INFO list and one ID3 chunk, or neither once cleared.
    const Json chunks = python_json(kRiffChunks, {tagged.string()});
    const auto count = [&](const char* id) { return std::count(chunks.begin(), chunks.end(), Json(id)); };
    EXPECT_EQ(count("LIST INFO"), s.change.is_null() ? 0 : 1) << s.what << ": " << chunks;
    EXPECT_EQ(count("ID3 "), s.change.is_null() ? 0 : 1) << s.what << ": " << chunks;
    EXPECT_TRUE(decodes_cleanly(tagged)) << s.what;
  }

  // A WAV without INFO gets none: ffprobe reads the ID3 chunk alone.
  ASSERT_EQ(write(file, {{"title", "Only ID3"}, {"composer", "Writer"}}), Json(nullptr));
  EXPECT_EQ(unordered(ffprobe_tags(file)), unordered({{"title", "Only ID3"}, {"composer", "Writer"}}));
  EXPECT_EQ(python_json(kRiffChunks, {file.string()}), Json({"fmt ", "data", "ID3 "}));
}

// An MP3's APEv2 tag as mutagen writes it and reads it back: its text items
// by name ({"Title": "T", ...}), null when the file has no APE tag.
//   set FILE JSON   replaces the APE tag by these items
//   get FILE
const char* kMutagenApe = R"PY(
import sys, json
from mutagen.apev2 import APEv2, error
path, op = sys.argv[1], sys.argv[2]
if op == "set":
    t = APEv2()
    for k, v in json.loads(sys.argv[3]).items(): t[k] = v
    t.save(path)
else:
    try: t = APEv2(path)
    except error: print(json.dumps(None)); sys.exit(0)
    print(json.dumps({k: str(v) for k, v in t.items() if v.kind == 0}))
)PY";

// The APE group as exiftool reads it: {"Title": "T", ...}, empty for none.
Json exiftool_ape(const fs::path& file) {
  auto r = run_process({"/usr/bin/exiftool", "-j", "-G1", "-a", "-APE:all", file.string()});
  Json all = Json::parse(r.out, nullptr, false);
  Json out = Json::object();
  if (!all.is_array() || all.empty()) return Json{{"error", r.out + r.err}};
  for (const auto& [key, value] : all[0].items())
    if (key.rfind("APE:", 0) == 0) out[key.substr(4)] = value;
  return out;
}

// An MP3 whose only tag is APEv2 (as mutagen, foobar2000 or MP3Gain leave
// it): its fields are read while the ID3v2 tag holds none; every write
// keeps its common items equal to the ID3v2 tag (other items, ReplayGain
// here, stay as they are), and clearing removes it. An MP3 without one gets
// none.
TEST_F(TagRules, Mp3ApeTagsAreReadKeptEqualAndCleared) {
  const fs::path file = audio_fixture(dir, "mp3", "ape.mp3");
  const Json items = {{"Title", "Ape Title"}, {"Artist", "Ape Artist"}, {"Track", "5"},
                      {"REPLAYGAIN_TRACK_GAIN", "-3.10 dB"}};
  ASSERT_EQ(run_process({"/usr/bin/python3", "-c", kMutagenApe, file.string(), "set", items.dump()}).status, 0);
  const Json none = Json::parse(R"({"title":null,"artist":null,"album":null,"album_artist":null,"genre":null,
      "year":null,"track":null,"track_total":null,"disc":null,"comment":null,"composer":null})");
  Json tags = none;
  tags.update({{"title", "Ape Title"}, {"artist", "Ape Artist"}, {"track", 5}});
  ASSERT_EQ(unordered(exiftool_ape(file)), unordered({{"Title", "Ape Title"}, {"Artist", "Ape Artist"}, {"Track", 5},
                                                     {"ReplaygainTrackGain", "-3.10 dB"}}));
  EXPECT_EQ(call("read_audio_tags", {{"path", file}}), tags);

  struct Step {
    const char* what;
    Json change;  // the write's tags; null for clear_audio_tags
    Json tags;    // read_audio_tags after it, and mutagen's reading of the ID3v2 tag
    Json ape;     // the APE tag's text items after it; null: no APE tag
    Json seen;    // exiftool's APE group after it
  };
  Json titled = tags, titled_ape = items;
  titled["title"] = "ID3 now";
  titled_ape["Title"] = "ID3 now";
  Json dated = titled, dated_ape = titled_ape;
  dated.update({{"artist", nullptr}, {"album", "Album"}, {"year", 2020}, {"track_total", 9}, {"disc", 2}});
  dated_ape.erase("Artist");
  dated_ape.update({{"Album", "Album"}, {"Year", "2020"}, {"Track", "5/9"}, {"Disc", "2"}});
  const Step steps[] = {
      {"title", {{"title", "ID3 now"}}, titled, titled_ape,
       {{"Title", "ID3 now"}, {"Artist", "Ape Artist"}, {"Track", 5}, {"ReplaygainTrackGain", "-3.10 dB"}}},
      {"artist removed, album, year, total, disc",
       {{"artist", ""}, {"album", "Album"}, {"year", 2020}, {"track_total", 9}, {"disc", 2}}, dated, dated_ape,
       {{"Title", "ID3 now"}, {"Album", "Album"}, {"Year", 2020}, {"Track", "5/9"}, {"Disc", 2},
        {"ReplaygainTrackGain", "-3.10 dB"}}},
      {"clear", nullptr, none, nullptr, Json::object()},
  };
  for (const auto& s : steps) {
    if (s.change.is_null()) ASSERT_EQ(call("clear_audio_tags", {{"paths", {file}}})[0]["success"], true);
    else ASSERT_EQ(write(file, s.change), Json(nullptr)) << s.what;
    EXPECT_EQ(call("read_audio_tags", {{"path", file}}), s.tags) << s.what;
    Json seen = mutagen_read(file);
    for (const auto& [key, value] : s.tags.items()) EXPECT_EQ(seen[key], value) << s.what << " " << key;
    EXPECT_EQ(unordered(python_json(kMutagenApe, {file.string(), "get"})), unordered(s.ape)) << s.what;
    EXPECT_EQ(unordered(exiftool_ape(file)), unordered(s.seen)) << s.what;
    EXPECT_TRUE(decodes_cleanly(file)) << s.what;
  }

  const fs::path plain = audio_fixture(dir, "mp3", "plain.mp3");
  ASSERT_EQ(write(plain, {{"title", "Only ID3"}}), Json(nullptr));
  EXPECT_EQ(python_json(kMutagenApe, {plain.string(), "get"}), Json(nullptr));
  EXPECT_EQ(mutagen_read(plain)["title"], "Only ID3");
}

// WMA: WM/TrackNumber holds the number and TotalTracks the total; a save
// adds no empty attribute, and clearing removes the attributes.
TEST_F(TagRules, WmaAttributesAreWhatTaggersRead) {
  fs::path file = audio_fixture(dir, "wma");
  const Json encoder = python_json(kMutagenAsf, {file.string()});  // what ffmpeg left (WM/EncodingSettings)
  auto with_encoder = [&](Json attributes) {
    for (const auto& [key, value] : encoder.items()) attributes[key] = value;
    return attributes;
  };
  struct Step {
    const char* what;
    Json change;  // null: clear_audio_tags
    Json attributes;
  } steps[] = {
      {"one field", {{"album", "Album"}}, with_encoder({{"WM/AlbumTitle", {"Album"}}})},
      {"track and total",
       {{"title", "T"}, {"track", 3}, {"track_total", 12}},
       with_encoder(
           {{"WM/AlbumTitle", {"Album"}}, {"Title", {"T"}}, {"WM/TrackNumber", {"3"}}, {"TotalTracks", {"12"}}})},
      {"a new track keeps the total",
       {{"track", 4}, {"title", ""}},
       with_encoder({{"WM/AlbumTitle", {"Album"}}, {"WM/TrackNumber", {"4"}}, {"TotalTracks", {"12"}}})},
      {"total removed", {{"track_total", 0}}, with_encoder({{"WM/AlbumTitle", {"Album"}}, {"WM/TrackNumber", {"4"}}})},
      {"text fields of the description", {{"artist", "A"}, {"comment", "C"}},
       with_encoder(
           {{"WM/AlbumTitle", {"Album"}}, {"WM/TrackNumber", {"4"}}, {"Author", {"A"}}, {"Description", {"C"}}})},
      {"clear", nullptr, Json::object()},
  };
  for (const auto& s : steps) {
    if (s.change.is_null()) ASSERT_EQ(call("clear_audio_tags", {{"paths", {file}}})[0]["success"], true);
    else ASSERT_EQ(write(file, s.change), Json(nullptr)) << s.what;
    EXPECT_EQ(unordered(python_json(kMutagenAsf, {file.string()})), unordered(s.attributes)) << s.what;
    EXPECT_TRUE(decodes_cleanly(file)) << s.what;
  }

  // "n/m" as older writers left it is read, and rewritten apart.
  auto r = run_process(
      {"/usr/bin/python3", "-c",
       "import sys, mutagen; f = mutagen.File(sys.argv[1]); f.tags['WM/TrackNumber'] = ['5/9']; f.save()",
       file.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  Json read = call("read_audio_tags", {{"path", file}});
  EXPECT_EQ(read["track"], 5);
  EXPECT_EQ(read["track_total"], 9);
  ASSERT_EQ(write(file, {{"track", 6}}), Json(nullptr));
  EXPECT_EQ(unordered(python_json(kMutagenAsf, {file.string()})),
            unordered({{"WM/TrackNumber", {"6"}}, {"TotalTracks", {"9"}}}));
  EXPECT_EQ(mutagen_read(file)["track_total"], 9);
}

// apply_filename_to_tags looks at the file before the template: a missing
// file gets the file system's text, whether or not its name fits.
TEST_F(TagRules, TagsFromNamesCheckTheFileFirst) {
  fs::path folder = make_dir(dir / "no separators");
  fs::path present = audio_fixture(dir, "mp3", "no separators.mp3");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir / "no separators.mp3").string() + ".missing", "No such file or directory (os error 2)"},
      {(dir / "gone" / "no separators.mp3").string(), "No such file or directory (os error 2)"},
      {folder.string(), "Is a directory (os error 21)"},
      {std::string("no\0separators.mp3", 17), media::kNulInPathText},
      {present.string(), "File name \"no separators\" does not match the template"},
  };
  for (const auto& c : cases) {
    Json rows = call("apply_filename_to_tags", {{"paths", {c.path}}, {"template", "%artist% - %title%"}});
    EXPECT_EQ(rows, Json::array({{{"path", c.path}, {"success", false}, {"error", c.error}}})) << c.path;
  }
  // Before a template that does not parse, too.
  Json rows = call("apply_filename_to_tags", {{"paths", {cases[0].path, present}}, {"template", "%nope%"}});
  EXPECT_EQ(rows[0]["error"], cases[0].error);
  EXPECT_EQ(rows[1]["error"], "Unknown placeholder %nope% in the template");
}

}  // namespace
}  // namespace tsl
