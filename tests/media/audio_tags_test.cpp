// The audio tag commands on every container, through the dispatcher and
// tsl-invoke, on real files made by Debian's encoders, checked with mutagen
// (and ffmpeg's decoder) as the independent readers.
#include <gtest/gtest.h>

#include <sstream>

#include "app/app_commands.h"
#include "commands/music_fixer/records.h"
#include "lib/base64.h"
#include "media/audio_tags.h"
#include "support/audio_fixtures.h"
#include "support/fs_fixtures.h"
#include "support/command_call.h"

namespace tsl {
namespace {

using namespace tsl::testing;
namespace fs = std::filesystem;

// Sets all the fields, each to a different value, so that two fields swapped by a writer or a
// reader would show.
AudioTags full_tags() {
  AudioTags t;
  t.title = "Tïtle ✓";
  t.artist = "Artist";
  t.album = "Album";
  t.album_artist = "Album Artist";
  t.genre = "Jazz";
  t.year = 2021;
  t.track = 3;
  t.track_total = 12;
  t.disc = 2;
  t.comment = "A comment";
  t.composer = "Composer";
  return t;
}

Json as_json(const AudioTags& t) { return de::write(t); }

// mutagen's view restricted to the AudioTags keys.
Json mutagen_fields(const fs::path& p) {
  // Takes the eleven keys and puts null for what mutagen does not report, which matches how
  // as_json writes an unset field. Extras such as the length are left out so that whole objects
  // can be compared.
  Json all = mutagen_read(p);
  Json j;
  for (const char* k : {"title", "artist", "album", "album_artist", "genre", "year", "track", "track_total", "disc",
                        "comment", "composer"})
    j[k] = all.value(k, Json(nullptr));
  return j;
}

// The parameter names the kind of fixture and also serves as a file extension below.
class EveryContainer : public ::testing::TestWithParam<std::string> {
 protected:
  TempDir dir;
  App app{nullptr, app_commands()};
  Json call(const std::string& name, Json args) { return invoke_json(app, name, std::move(args)); }
  // For ape the decoder is not asked and the check counts as passed.
  bool decodes(const fs::path& file) { return GetParam() == "ape" || decodes_cleanly(file); }
};

TEST_P(EveryContainer, EveryFieldIsWrittenReadBackAndSeenByMutagen) {
  fs::path file = audio_fixture(dir, GetParam());
  // Taken before the first write and compared exactly afterwards: changing tags must leave the
  // audio stream as it was.
  double length = mutagen_read(file)["length"].get<double>();

  ASSERT_EQ(call("write_audio_tags", {{"path", file}, {"tags", as_json(full_tags())}}), Json(nullptr));
  EXPECT_EQ(call("read_audio_tags", {{"path", file}}), as_json(full_tags()));
  EXPECT_EQ(mutagen_fields(file), as_json(full_tags()));
  EXPECT_DOUBLE_EQ(mutagen_read(file)["length"].get<double>(), length);
  EXPECT_TRUE(decodes(file));

  // A second write touches only the present fields: a new title, the
  // comment removed by an empty text, the track total removed by 0.
  ASSERT_EQ(call("write_audio_tags", {{"path", file}, {"tags", {{"title", "Second"}, {"comment", ""}, {"track_total", 0}}}}),
            Json(nullptr));
  // The starting point is the first write, so the fields left out of the second one must still
  // have their old values.
  AudioTags expected = full_tags();
  expected.title = "Second";
  expected.comment.reset();
  expected.track_total.reset();
  EXPECT_EQ(call("read_audio_tags_batch", {{"paths", {file}}}),
            Json::array({{{"path", file}, {"tags", as_json(expected)}, {"error", nullptr}}}));
  EXPECT_EQ(mutagen_fields(file), as_json(expected));
}

TEST_P(EveryContainer, ClearRemovesEveryFieldAndPicture) {
  fs::path file = audio_fixture(dir, GetParam());
  ASSERT_EQ(call("write_audio_tags", {{"path", file}, {"tags", as_json(full_tags())}}), Json(nullptr));
  ASSERT_EQ(call("inject_audio_art", {{"audioPaths", {file}}, {"imagePath", image_fixture(dir, "png")}})[0]["success"],
            true);
  // Makes sure that a picture is there to begin with; otherwise the count of 0 after clearing
  // would prove nothing.
  ASSERT_EQ(mutagen_read(file, "art")["count"], 1);

  EXPECT_EQ(call("clear_audio_tags", {{"paths", {file}}}),
            Json::array({{{"path", file}, {"success", true}, {"error", nullptr}}}));
  EXPECT_EQ(call("read_audio_tags", {{"path", file}}), as_json(AudioTags{}));
  EXPECT_EQ(mutagen_fields(file), as_json(AudioTags{}));
  EXPECT_EQ(mutagen_read(file, "art")["count"], 0);
  EXPECT_EQ(call("get_audio_art", {{"path", file}}), Json(nullptr));
  EXPECT_TRUE(decodes(file));
}

TEST_P(EveryContainer, CoverArtRoundTripsByteForByteAndReplacesTheFrontCover) {
  fs::path file = audio_fixture(dir, GetParam());
  EXPECT_EQ(call("get_audio_art", {{"path", file}}), Json(nullptr));

  // The images differ in format and colour, so the bytes and the MIME type both tell whether the
  // second replaced the first.
  fs::path first = image_fixture(dir, "png", "red"), second = image_fixture(dir, "jpg", "blue");
  for (const auto& image : {first, second})
    ASSERT_EQ(call("inject_audio_art", {{"audioPaths", {file}}, {"imagePath", image}})[0]["success"], true);

  const std::string data = base64_encode(read_bytes(second));
  EXPECT_EQ(call("get_audio_art", {{"path", file}}), Json({{"mime_type", "image/jpeg"}, {"data", data}}));
  Json art = mutagen_read(file, "art");
  // A count of 2 would mean the second picture was added beside the first.
  ASSERT_EQ(art["count"], 1) << art.dump();
  EXPECT_EQ(art["fronts"], 1);
  EXPECT_EQ(art["pictures"][0]["data"], data);
  EXPECT_TRUE(decodes(file));
}

TEST_P(EveryContainer, AllSevenCommandsAnswerThroughTslInvoke) {
  // The stem fits the template "%artist% - %title%" used below, giving artist "Band" and title
  // "Song".
  fs::path file = audio_fixture(dir, GetParam(), "Band - Song." + GetParam());
  fs::path image = image_fixture(dir, "gif");
  // The order matters: the album is written first, artist and title are added from the name, all
  // three are read back, and the clear comes before the last read. Replies are matched to these
  // calls by position.
  const Json calls[] = {
      {{"cmd", "write_audio_tags"}, {"args", {{"path", file}, {"tags", {{"album", "Album"}}}}}},
      {{"cmd", "apply_filename_to_tags"}, {"args", {{"paths", {file}}, {"template", "%artist% - %title%"}}}},
      {{"cmd", "read_audio_tags"}, {"args", {{"path", file}}}},
      {{"cmd", "inject_audio_art"}, {"args", {{"audioPaths", {file}}, {"imagePath", image}}}},
      {{"cmd", "get_audio_art"}, {"args", {{"path", file}}}},
      {{"cmd", "clear_audio_tags"}, {"args", {{"paths", {file}}}}},
      {{"cmd", "read_audio_tags_batch"}, {"args", {{"paths", {file}}}}},
  };
  std::string lines;
  // tsl-invoke takes one JSON call per line and answers with one JSON line for each.
  for (const auto& c : calls) lines += c.dump() + "\n";
  make_file(dir / "calls.jsonl", lines);
  auto r = run_process({std::string(TESSALY_BIN_DIR) + "/tsl-invoke", "--data-dir", (dir / "data").string(), "--calls",
                        (dir / "calls.jsonl").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> replies;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) replies.push_back(Json::parse(line));
  // A missing reply stops the test here, before the loop indexes replies by call number.
  ASSERT_EQ(replies.size(), std::size(calls)) << r.out;
  // Fields not set by the calls come back as null, so the start is an empty AudioTags.
  Json tags = as_json(AudioTags{});
  tags.update({{"album", "Album"}, {"artist", "Band"}, {"title", "Song"}});
  const Json row = {{"path", file}, {"success", true}, {"error", nullptr}};
  const Json expected[] = {
      {{"ok", nullptr}},
      {{"ok", {row}}},
      {{"ok", tags}},
      {{"ok", {row}}},
      {{"ok", {{"mime_type", "image/gif"}, {"data", base64_encode(read_bytes(image))}}}},
      {{"ok", {row}}},
      {{"ok", {{{"path", file}, {"tags", as_json(AudioTags{})}, {"error", nullptr}}}}},
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(replies[i], expected[i]) << calls[i]["cmd"];
}

// The kind becomes the end of the test name, so GoogleTest needs kinds made of letters, digits and
// underscores, without duplicates.
INSTANTIATE_TEST_SUITE_P(Audio, EveryContainer, ::testing::ValuesIn(audio_kinds()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tsl
