// The Music Fixer's commands through the real dispatcher, on real files,
// with mutagen and ffmpeg as the independent readers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "app/app_commands.h"
#include "lib/base64.h"
#include "media/audio_tags.h"
#include "media/safe_save.h"
#include "support/audio_fixtures.h"
#include "support/fs_fixtures.h"
#include "support/command_call.h"

namespace tsl {
namespace {

using namespace tsl::testing;
namespace fs = std::filesystem;

// Calls the tag and cover-art commands by name on audio fixtures in a per-test temporary folder,
// then compares the JSON replies with what outside tools and plain byte reads find in the same
// files. A refusal is usually checked from two sides: the reply carries the error text, and the
// file's bytes equal a copy taken before the call. Successful writes are checked for tags, decoded
// audio or leftover copies. Two tests go below the dispatcher to the media functions, one to make
// an edit fail its probe and one to be killed in mid-write. kNoTags is the reply for a readable
// file without tags; tests copy it and fill in the fields they expect.
const Json kNoTags = Json::parse(
    R"({"title":null,"artist":null,"album":null,"album_artist":null,"genre":null,"year":null,"track":null,"track_total":null,"disc":null,"comment":null,"composer":null})");

// gtest builds a new fixture object for each test, so no files or app state pass from one test to
// the next. The app is declared after the folder and is therefore destroyed before it.
struct MusicFixer : ::testing::Test {
  TempDir dir;
  App app{nullptr, app_commands()};

  // A failed command comes back as a JSON string that starts with "ERR: ", and a command with
  // nothing to return gives null, so both outcomes can be compared with a plain EXPECT_EQ.
  Json call(const std::string& name, Json args) { return invoke_json(app, name, std::move(args)); }
  // The names in the folder that the safe save would leave behind.
  std::vector<std::string> stray_copies() const {
    std::vector<std::string> out;
    // The iterator does not descend: it finds copies left beside files directly in the temporary
    // folder, not beside one in a subfolder such as locked/.
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().find(".tsl-") != std::string::npos) out.push_back(e.path().filename());
    return out;
  }
};

// The decoded audio's MD5, as ffmpeg computes it.
std::string audio_md5(const fs::path& file) {
  // Mapping 0:a leaves out an embedded cover, which ffmpeg treats as a video stream, and the hash
  // is taken over decoded samples. New tags, a new picture or moved chunks therefore leave the
  // value alone, while a damaged sample changes it.
  auto r = run_process({"/usr/bin/ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"});
  // On failure ffmpeg's message takes the place of the hash, so a file that no longer decodes
  // differs from a hash taken earlier and the test output shows the reason.
  return r.status == 0 ? r.out : "failed: " + r.err;
}

// The batch commands get the bad paths in one call, so row i has to belong to cases[i] and one
// failure must not stop the rows after it. The single-file commands then see the same paths one by
// one and must give the same texts.
TEST_F(MusicFixer, PathsThatAreNoAudioFileGetClearRowsAndStayAsTheyWere) {
  const fs::path folder = make_dir(dir / "folder");
  fs::create_directory_symlink(folder, dir / "folder-link");
  make_file(dir / "notes.mp3", "these are not MPEG frames, only text\n");
  make_file(dir / "notes.txt", "text");
  make_file(dir / "empty.flac", "");
  // A plain open of a FIFO for reading blocks until a writer appears. A command that opened this
  // path before checking its type could hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0644), 0);
  // The explicit length 12 keeps the NUL and the rest of the name in the first path; without it
  // the string would end after "bad". Both notes files hold text, yet notes.mp3 is refused for its
  // content and notes.txt for its format.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {std::string("bad\0name.mp3", 12), "Path contains a NUL character"},
      {folder, "Is a directory (os error 21)"},
      {dir / "folder-link", "Is a directory (os error 21)"},
      {dir / "missing.mp3", "No such file or directory (os error 2)"},
      {dir / "notes.mp3", "Not a valid audio file"},
      {dir / "notes.txt", "Unsupported audio format"},
      {dir / "empty.flac", "Not a valid audio file"},
      {dir / "pipe.mp3", "Path is not a file"},
  };
  Json paths = Json::array();
  for (const auto& c : cases) paths.push_back(c.path);
  const std::string notes_before = read_bytes(dir / "notes.mp3");

  Json read = call("read_audio_tags_batch", {{"paths", paths}});
  Json cleared = call("clear_audio_tags", {{"paths", paths}});
  Json filled = call("apply_filename_to_tags", {{"paths", paths}, {"template", "%title%"}});
  // A command that fails as a whole replies with one string, which has no rows to index, so the
  // shape is settled before the loop.
  ASSERT_TRUE(read.is_array() && cleared.is_array() && filled.is_array()) << read << cleared << filled;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(read[i], Json({{"path", c.path}, {"tags", nullptr}, {"error", c.error}})) << c.path;
    EXPECT_EQ(cleared[i], Json({{"path", c.path}, {"success", false}, {"error", c.error}})) << c.path;
    EXPECT_EQ(filled[i], Json({{"path", c.path}, {"success", false}, {"error", c.error}})) << c.path;
    EXPECT_EQ(call("read_audio_tags", {{"path", c.path}}), Json("ERR: " + c.error)) << c.path;
    EXPECT_EQ(call("write_audio_tags", {{"path", c.path}, {"tags", {{"title", "x"}}}}), Json("ERR: " + c.error));
    // Art lookup has no error reply for these paths: a file that cannot be used looks the same to
    // the caller as one without a picture.
    EXPECT_EQ(call("get_audio_art", {{"path", c.path}}), Json(nullptr)) << c.path;
  }
  EXPECT_EQ(read_bytes(dir / "notes.mp3"), notes_before);
  EXPECT_EQ(fs::file_size(dir / "empty.flac"), 0u);
  EXPECT_TRUE(stray_copies().empty());
}

TEST_F(MusicFixer, ReadOnlyFilesAndFoldersGetTheSystemsTextAndStayAsTheyWere) {
  fs::path file = audio_fixture(dir, "flac", "locked.flac");
  fs::path sub = make_dir(dir / "locked");
  fs::path inner = audio_fixture(dir, "mp3", "locked/inner.mp3");
  // The folder around this file stays writable, so renaming a new copy over it would be permitted.
  // The refusal has to come from the file's own missing write bit.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  // Here it is the folder that loses its write bit, so no copy can be created beside inner.mp3.
  // The inner file has to exist before this step, because an ordinary user could not add it
  // afterwards.
  fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
  fs::path hidden = audio_fixture(dir, "ogg", "hidden.ogg");
  fs::permissions(hidden, fs::perms::none);
  const std::string file_before = read_bytes(file), inner_before = read_bytes(inner);
  // Root normally passes permission checks whatever the mode bits say, so the commands run under
  // this guard, which lasts to the end of the test.
  ScopedNoDacOverride as_a_user;
  EXPECT_EQ(call("read_audio_tags", {{"path", hidden}}), Json("ERR: Permission denied (os error 13)"));
  EXPECT_EQ(call("get_audio_art", {{"path", hidden}}), Json(nullptr));
  for (const auto& path : {file, inner}) {
    EXPECT_EQ(call("write_audio_tags", {{"path", path}, {"tags", {{"title", "x"}}}}),
              Json("ERR: Permission denied (os error 13)"))
        << path;
    // Batch rows carry the bare system text; the "ERR: " prefix belongs to commands that fail as a
    // whole.
    EXPECT_EQ(call("clear_audio_tags", {{"paths", {path}}})[0]["error"], "Permission denied (os error 13)");
    EXPECT_EQ(call("read_audio_tags", {{"path", path}}), kNoTags) << "reading needs no write access";
  }
  EXPECT_EQ(read_bytes(file), file_before);
  EXPECT_EQ(read_bytes(inner), inner_before);
}

// Replacing a file by a renamed copy gives it a new inode, so mode, owner and times have to be
// carried over on purpose. This test sets each to a recognisable value before the write.
TEST_F(MusicFixer, AWriteKeepsModeOwnerTimesAndLinksAndReplacesTheFileWhole) {
  fs::path file = audio_fixture(dir, "mp3");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // Giving a file to another user needs root. Without it the owner stays the current user, and the
  // comparison with the earlier stat still holds.
  if (running_as_root()) {
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  }
  // The first entry is the access time, the second the modification time. The 7 ns part would
  // become 0 if times were copied in whole seconds. The access time is the older one, so on a
  // relatime mount reading the file moves it forward, and the write has to put the earlier value
  // back.
  const struct timespec times[2] = {{1000000000, 5}, {1000000500, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  fs::create_symlink(file, dir / "link.mp3");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  EXPECT_EQ(call("write_audio_tags", {{"path", (dir / "link.mp3").string()}, {"tags", {{"title", "Via link"}}}}),
            Json(nullptr));

  struct stat after {};
  // This stat comes before mutagen_read opens the file, since that read may itself change the
  // access time.
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.mp3")) << "the link was replaced instead of its target";
  EXPECT_EQ(mutagen_read(file)["title"], "Via link");
  // The copy and the original exist side by side until the rename, so they cannot share an inode
  // number. An edit in place would have kept the old one.
  EXPECT_NE(after.st_ino, before.st_ino) << "the copy should have been renamed over the original";
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_EQ(after.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_TRUE(stray_copies().empty());
}

// The first half feeds replace_safely an edit that is sure to fail its check; the second reaches
// the same error through a command. One baseline serves both, because neither may change a byte.
TEST_F(MusicFixer, AWrittenFileThatDoesNotVerifyNeverReplacesTheOriginal) {
  fs::path file = audio_fixture(dir, "flac");
  const std::string before = read_bytes(file);
  // A copy cut short by its edit: it no longer opens.
  media::SafeEdit cut;
  cut.in_memory = [](const std::string& content) -> Result<media::EditedContent> {
    return media::EditedContent{1000, content.substr(0, 100)};
  };
  // The probe recognises the cut copy by its size: 100 bytes gives an error, and any other size
  // gives the same 1000 that the edit reports. The truncated result is thus what makes
  // verification fail.
  cut.probe = [](const std::string& copy) -> Result<std::int64_t> {
    return fs::file_size(copy) == 100 ? Result<std::int64_t>(Err("unreadable")) : Result<std::int64_t>(1000);
  };
  Status s = media::replace_safely(file, cut);
  EXPECT_EQ(s.ok() ? "" : s.error(), media::kVerifyFailedText);
  EXPECT_EQ(read_bytes(file), before);
  EXPECT_TRUE(stray_copies().empty());

  // A real case: a picture larger than a FLAC metadata block can hold
  // (16 MiB) makes the library write a broken file.
  std::string huge = "\x89PNG\r\n\x1a\n" + std::string(17 << 20, 'x');
  // The eight signature bytes are enough for the file to pass as a PNG. The 17 << 20 = 17,825,792
  // filler bytes exceed 16,777,215, the largest size a FLAC block's 24-bit length can state.
  make_file(dir / "huge.png", huge);
  Json rows = call("inject_audio_art", {{"audioPaths", {file}}, {"imagePath", (dir / "huge.png").string()}});
  EXPECT_EQ(rows[0]["error"], media::kVerifyFailedText);
  EXPECT_EQ(read_bytes(file), before);
  EXPECT_TRUE(stray_copies().empty());
}

TEST_F(MusicFixer, AnId3v1OnlyMp3IsReadAndUpgradedOnWrite) {
  fs::path file = audio_fixture(dir, "mp3v1");
  Json expected = kNoTags;
  // The other fields stay null, and the comparison covers the whole record, so a stray value in
  // one of them would fail too.
  expected.update({{"title", "Old Title"}, {"artist", "Old Artist"}, {"album", "Old Album"}, {"year", 1999},
                   {"track", 7}, {"comment", "Old comment"}});
  EXPECT_EQ(call("read_audio_tags", {{"path", file}}), expected);

  // Title and disc are the only fields sent, so artist, album, year, track and comment must be
  // carried from the old tag into the new one. ID3v1 has no place for a disc number, which means
  // that value can come back only from the newer tag.
  EXPECT_EQ(call("write_audio_tags", {{"path", file}, {"tags", {{"title", "New Title"}, {"disc", 1}}}}), Json(nullptr));
  expected.update({{"title", "New Title"}, {"disc", 1}});
  EXPECT_EQ(call("read_audio_tags", {{"path", file}}), expected);
  Json seen = mutagen_read(file);
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(seen[key], value) << key;
  // The ID3v1 tag stays and follows the new title.
  EXPECT_EQ(seen["id3v1"], true);
  std::string bytes = read_bytes(file);
  // An ID3v1 tag is the last 128 bytes of the file: the three letters "TAG", then the title.
  // Skipping 3 bytes and taking 9 gives exactly "New Title".
  EXPECT_EQ(bytes.substr(bytes.size() - 128 + 3, 9), "New Title");

  // Clearing has to remove both kinds of tag. If the ID3v1 block stayed, the next read would bring
  // its values back.
  Json cleared = call("clear_audio_tags", {{"paths", {file}}});
  EXPECT_EQ(cleared, Json::parse(R"([{"path":")" + file.string() + R"(","success":true,"error":null}])"));
  EXPECT_EQ(call("read_audio_tags", {{"path", file}}), kNoTags);
  EXPECT_EQ(mutagen_read(file)["id3v1"], false);
}

// Tags as other programs write them: numbers in "n/m" form, the total
// under TOTALTRACKS, a full date.
TEST_F(MusicFixer, NumbersAndDatesWrittenByOtherProgramsAreReadAndKept) {
  fs::path flac = audio_fixture(dir, "flac"), mp3 = audio_fixture(dir, "mp3");
  ASSERT_EQ(run_shell("metaflac --set-tag=TRACKNUMBER=4/10 --set-tag=DATE=2019-05-06 '" + flac.string() + "'").status, 0);
  // The script starts from an empty ID3 object, so the saved tag holds just these three frames and
  // nothing from the fixture can supply the numbers.
  ASSERT_EQ(run_process({"/usr/bin/python3", "-c",
                         "import sys; from mutagen.id3 import ID3, TPOS, TDRC, TRCK; t = ID3(); "
                         "t.add(TPOS(encoding=3, text='1/2')); t.add(TDRC(encoding=3, text='2018-01-02')); "
                         "t.add(TRCK(encoding=3, text='5/9')); t.save(sys.argv[1])",
                         mp3.string()})
                .status,
            0);
  auto tags = [&](const fs::path& f) { return call("read_audio_tags", {{"path", f}}); };
  // "4/10" is split into track 4 and total 10, and the full date 2019-05-06 gives the year 2019.
  EXPECT_EQ(tags(flac)["track"], 4);
  EXPECT_EQ(tags(flac)["track_total"], 10);
  EXPECT_EQ(tags(flac)["year"], 2019);
  EXPECT_EQ(tags(mp3)["disc"], 1);
  EXPECT_EQ(tags(mp3)["year"], 2018);
  EXPECT_EQ(tags(mp3)["track_total"], 9);

  // A new track number keeps the total; a new disc number keeps its "/2".
  EXPECT_EQ(call("write_audio_tags", {{"path", mp3}, {"tags", {{"track", 6}, {"disc", 2}}}}), Json(nullptr));
  // The tag record has no field for a disc total, so a lost "/2" would not show in
  // read_audio_tags. The raw frame text is read instead.
  auto id3 = run_process({"/usr/bin/python3", "-c",
                          "import sys; from mutagen.id3 import ID3; t = ID3(sys.argv[1]); "
                          "print(t['TRCK'].text[0], t['TPOS'].text[0])",
                          mp3.string()});
  EXPECT_EQ(id3.out, "6/9 2/2\n");

  // In a Xiph comment the total moves to TRACKTOTAL, and TOTALTRACKS goes.
  ASSERT_EQ(run_shell("metaflac --remove-tag=TRACKNUMBER --set-tag=TRACKNUMBER=4 --set-tag=TOTALTRACKS=12 '" +
                      flac.string() + "'")
                .status,
            0);
  // TRACKNUMBER is now a plain 4, so the total 12 can come only from TOTALTRACKS.
  EXPECT_EQ(tags(flac)["track_total"], 12);
  EXPECT_EQ(call("write_audio_tags", {{"path", flac}, {"tags", {{"track_total", 13}}}}), Json(nullptr));
  // Sorting makes the result independent of the order of the comments in the file, and a
  // TOTALTRACKS left behind would show up as a third line.
  auto comment = run_shell("metaflac --export-tags-to=- '" + flac.string() + "' | grep -i track | sort");
  EXPECT_EQ(comment.out, "TRACKNUMBER=4\nTRACKTOTAL=13\n");
}

TEST_F(MusicFixer, CoverArtCommandsCarryPicturesAsBase64AndImageFaultsInEveryRow) {
  fs::path mp3 = audio_fixture(dir, "mp3"), flac = audio_fixture(dir, "flac");
  fs::path gif = image_fixture(dir, "gif"), webp = image_fixture(dir, "webp"), bmp = image_fixture(dir, "bmp");
  EXPECT_EQ(call("get_audio_art", {{"path", mp3}}), Json(nullptr));

  // The same two audio files go through the three images in turn. A count of 1 after each round
  // therefore shows that a new picture replaces the previous one instead of joining it.
  for (const auto& [image, mime] : {std::pair{gif, "image/gif"}, {webp, "image/webp"}, {bmp, "image/bmp"}}) {
    Json rows = call("inject_audio_art", {{"audioPaths", {mp3, flac}}, {"imagePath", image}});
    EXPECT_EQ(rows, Json::array({{{"path", mp3}, {"success", true}, {"error", nullptr}},
                                 {{"path", flac}, {"success", true}, {"error", nullptr}}}));
    for (const auto& audio : {mp3, flac}) {
      Json art = call("get_audio_art", {{"path", audio}});
      EXPECT_EQ(art, Json({{"mime_type", mime}, {"data", base64_encode(read_bytes(image))}})) << audio;
      Json seen = mutagen_read(audio, "art");
      EXPECT_EQ(seen["count"], 1);
      EXPECT_EQ(seen["pictures"][0]["mime"], mime);
      // The reply and the picture found by mutagen are compared as base64, so equal text means
      // equal image bytes.
      EXPECT_EQ(seen["pictures"][0]["data"], art["data"]);
    }
  }

  // These six bytes are a PNG signature cut short, and the reply is about size, not type. The
  // longer text.png passes the size check and is refused for its type.
  make_file(dir / "tiny.png", "\x89PNG\r\n");
  make_file(dir / "text.png", "not an image, but long enough");
  struct Case {
    std::string image;
    std::string error;
  } faults[] = {
      {(dir / "tiny.png").string(), "Image file too small"},
      {(dir / "text.png").string(), "Unsupported image type: use JPEG, PNG, GIF, BMP or WebP"},
      {(dir / "none.png").string(), "Failed to read image: No such file or directory (os error 2)"},
      {dir.path().string(), "Failed to read image: Is a directory (os error 21)"},
  };
  const std::string mp3_before = read_bytes(mp3);
  for (const auto& c : faults) {
    // The missing audio file gets the image's error, not its own: a bad image settles the result
    // for the whole list before the audio files matter.
    Json rows = call("inject_audio_art", {{"audioPaths", {mp3, "/nowhere.flac"}}, {"imagePath", c.image}});
    EXPECT_EQ(rows, Json::array({{{"path", mp3}, {"success", false}, {"error", c.error}},
                                 {{"path", "/nowhere.flac"}, {"success", false}, {"error", c.error}}}));
  }
  EXPECT_EQ(read_bytes(mp3), mp3_before);
  // An argument of the wrong JSON type fails the whole command with one string, unlike an unusable
  // image file, which is reported in rows.
  EXPECT_EQ(call("inject_audio_art", {{"audioPaths", {mp3}}, {"imagePath", 5}}),
            Json("ERR: invalid args `imagePath` for command `inject_audio_art`: invalid type: integer `5`, expected a "
                 "string"));
}

TEST_F(MusicFixer, TagsFromFileNamesAreWrittenAndAStemThatDoesNotFitWritesNothing) {
  fs::path good = audio_fixture(dir, "flac", "03 - The Band - A Song.flac");
  fs::path bad = audio_fixture(dir, "mp3", "no separators.mp3");
  fs::path number = audio_fixture(dir, "ogg", "x3 - Band - Song.ogg");
  const std::string bad_before = read_bytes(bad), number_before = read_bytes(number);
  // "no separators" lacks the " - " parts the template asks for. "x3 - Band - Song" does fit,
  // giving x3, Band and Song, but x3 fails as a number. Neither failure stops the file before it
  // from being written.
  Json rows = call("apply_filename_to_tags",
                   {{"paths", {good, bad, number}}, {"template", "%track% - %artist% - %title%"}});
  EXPECT_EQ(rows, Json::array({
                      {{"path", good}, {"success", true}, {"error", nullptr}},
                      {{"path", bad}, {"success", false}, {"error", "File name \"no separators\" does not match the template"}},
                      {{"path", number}, {"success", false}, {"error", "\"x3\" is not a whole number for %track%"}},
                  }));
  Json seen = mutagen_read(good);
  // The "03" in the name is stored as the number 3, without its leading zero.
  EXPECT_EQ(seen["track"], 3);
  EXPECT_EQ(seen["artist"], "The Band");
  EXPECT_EQ(seen["title"], "A Song");
  EXPECT_EQ(read_bytes(bad), bad_before);
  EXPECT_EQ(read_bytes(number), number_before);

  // The template itself is at fault here, yet the error still arrives in the file's row.
  rows = call("apply_filename_to_tags", {{"paths", {good}}, {"template", "%nope%"}});
  EXPECT_EQ(rows[0]["error"], "Unknown placeholder %nope% in the template");
}

TEST_F(MusicFixer, RecordsAreReadByTheirRules) {
  fs::path file = audio_fixture(dir, "m4a");
  const std::string before = read_bytes(file);
  // These are type faults in the tags argument. A whole-valued 2001.0 is still refused as a
  // floating point number, while -1 is an integer but outside what an unsigned field can hold.
  struct Case {
    const char* tags;
    const char* error;
  } cases[] = {
      {R"({"year": 2001.0})", "invalid type: floating point `2001.0`, expected u32"},
      {R"({"track": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
      {R"("title")", "invalid type: string \"title\", expected struct AudioTags"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("write_audio_tags", {{"path", file}, {"tags", Json::parse(c.tags)}}),
              Json(std::string("ERR: invalid args `tags` for command `write_audio_tags`: ") + c.error));
  EXPECT_EQ(read_bytes(file), before);
  // Null and absent keys leave fields alone; unknown keys are ignored.
  EXPECT_EQ(call("write_audio_tags", {{"path", file}, {"tags", Json::parse(R"({"title":"T","album":null,"x":1})")}}),
            Json(nullptr));
  // Full equality shows that the null album did not become an empty text and that the unknown key
  // "x" left nothing in the reply.
  Json expected = kNoTags;
  expected["title"] = "T";
  EXPECT_EQ(call("read_audio_tags", {{"path", file}}), expected);
  EXPECT_EQ(call("read_audio_tags_batch", {{"paths", Json::array()}}), Json::array());
}

TEST_F(MusicFixer, LargeFilesAreWrittenWithTheirAudioIntact) {
  // 10.6 MB is edited in memory; 70.6 MB, above the in-memory limit, on disk.
  for (int seconds : {60, 400}) {
    fs::path file = audio_fixture(dir, "wav", "big" + std::to_string(seconds) + ".wav", seconds);
    // 10u << 20 is 10,485,760 bytes, just under the shorter file's 10.6 MB, so a fixture that came
    // out too small is noticed here.
    ASSERT_GT(fs::file_size(file), 10u << 20);
    // One file must lie on each side of the limit. If kInMemoryLimit moved past either size, this
    // line would fail instead of letting both rounds take the same route.
    EXPECT_EQ(fs::file_size(file) > static_cast<std::uintmax_t>(media::kInMemoryLimit), seconds == 400);
    const std::string md5 = audio_md5(file);
    Json tags = {{"title", "Big"}, {"track", 1}, {"track_total", 2}};
    EXPECT_EQ(call("write_audio_tags", {{"path", file}, {"tags", tags}}), Json(nullptr));
    EXPECT_EQ(call("inject_audio_art", {{"audioPaths", {file}}, {"imagePath", image_fixture(dir, "png")}})[0]["success"],
              true);
    // Two edits have run since the first hash, tags and then a picture, so this covers both
    // rewrites at once.
    EXPECT_EQ(audio_md5(file), md5);
    Json seen = mutagen_read(file);
    EXPECT_EQ(seen["title"], "Big");
    EXPECT_EQ(seen["track_total"], 2);
    EXPECT_DOUBLE_EQ(seen["length"].get<double>(), seconds);
    EXPECT_EQ(mutagen_read(file, "art")["count"], 1);
    fs::remove(file);
  }
  EXPECT_TRUE(stray_copies().empty());
}

// A write killed at a random point leaves either the file as it was or the
// file as written, never a broken one.
TEST_F(MusicFixer, AWriteKilledAtRandomPointsNeverBreaksTheFile) {
  fs::path file = audio_fixture(dir, "wav", "victim.wav", 60);
  const std::string md5 = audio_md5(file);
  // The fixed seed repeats the same list of delays on each run, though the point a kill hits still
  // depends on how fast the child writes.
  std::mt19937 random(20261227);
  int kills = 0, mid_write = 0;
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop by itself, so it cannot return into the test runner and
      // run the remaining tests a second time. Alternating titles make each write differ from the
      // one before.
      for (int i = 0;; ++i) {
        AudioTags t;
        t.title = i % 2 ? "odd" : "even";
        (void)media::write_audio_tags(file, t);
      }
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(2000, 60000)(random));
    // The kill comes 2 to 60 ms after the fork. SIGKILL cannot be caught, so no cleanup code runs
    // in the child and a half-made copy stays on disk.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // The wait comes before the checks: once the child is reaped, nothing is writing to the file
    // while it is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ++kills;

    Json seen = mutagen_read(file);
    ASSERT_FALSE(seen.contains("error")) << "round " << round << ": " << seen.dump();
    // A null title is possible only as long as no write has completed; later rounds start from
    // "odd" or "even".
    EXPECT_TRUE(seen["title"].is_null() || seen["title"] == "odd" || seen["title"] == "even") << seen.dump();
    EXPECT_EQ(audio_md5(file), md5) << "round " << round;
    auto strays = stray_copies();
    // A leftover copy means the kill landed after the copy was created and before it took the
    // original's place. Removing it below keeps the next round from counting it again.
    if (!strays.empty()) ++mid_write;
    for (const auto& name : strays) fs::remove(dir / name);
  }
  EXPECT_GE(kills, 20);
  // If the kills had all landed between writes, the checks above would pass without having tested
  // an interrupted one.
  EXPECT_GT(mid_write, 0) << "no kill landed while a copy was being written";
  std::printf("[          ] %d kills, %d while a copy was being written\n", kills, mid_write);
}

}  // namespace
}  // namespace tsl
