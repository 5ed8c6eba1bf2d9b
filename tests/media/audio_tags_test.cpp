// The audio tag reader and writer against real files made by Debian's
// encoders, checked with mutagen as the independent reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/music_fixer/records.h"
#include "lib/base64.h"
#include "lib/os_error.h"
#include "media/audio_tags.h"
#include "media/image_type.h"
#include "media/safe_save.h"
#include "../support/audio_fixtures.h"
#include "../support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;
namespace fs = std::filesystem;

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
  Json all = mutagen_read(p);
  Json j;
  for (const char* k : {"title", "artist", "album", "album_artist", "genre", "year", "track", "track_total", "disc",
                        "comment", "composer"})
    j[k] = all.value(k, Json(nullptr));
  return j;
}

class EveryContainer : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryContainer, EveryFieldIsWrittenReadBackAndSeenByMutagen) {
  TempDir dir;
  fs::path file = audio_fixture(dir, GetParam());
  double length = mutagen_read(file)["length"].get<double>();

  ASSERT_TRUE(media::write_audio_tags(file, full_tags()).ok());
  auto back = media::read_audio_tags(file);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(as_json(*back), as_json(full_tags()));
  EXPECT_EQ(mutagen_fields(file), as_json(full_tags()));
  EXPECT_DOUBLE_EQ(mutagen_read(file)["length"].get<double>(), length);
  EXPECT_TRUE(decodes_cleanly(file));

  // A second write touches only the present fields: a new title, the
  // comment removed by an empty text, the track total removed by 0.
  AudioTags change;
  change.title = "Second";
  change.comment = "";
  change.track_total = 0;
  ASSERT_TRUE(media::write_audio_tags(file, change).ok());
  AudioTags expected = full_tags();
  expected.title = "Second";
  expected.comment.reset();
  expected.track_total.reset();
  EXPECT_EQ(as_json(*media::read_audio_tags(file)), as_json(expected));
  EXPECT_EQ(mutagen_fields(file), as_json(expected));
}

TEST_P(EveryContainer, ClearRemovesEveryFieldAndPicture) {
  TempDir dir;
  fs::path file = audio_fixture(dir, GetParam());
  fs::path png = image_fixture(dir, "png");
  ASSERT_TRUE(media::write_audio_tags(file, full_tags()).ok());
  ASSERT_TRUE(media::set_front_cover(file, {"image/png", read_bytes(png)}).ok());
  ASSERT_EQ(mutagen_read(file, "art")["count"], 1);

  ASSERT_TRUE(media::clear_audio_tags(file).ok());
  EXPECT_EQ(as_json(*media::read_audio_tags(file)), as_json(AudioTags{}));
  EXPECT_EQ(mutagen_fields(file), as_json(AudioTags{}));
  EXPECT_EQ(mutagen_read(file, "art")["count"], 0);
  EXPECT_FALSE(media::read_cover(file)->has_value());
  EXPECT_TRUE(decodes_cleanly(file));
}

TEST_P(EveryContainer, CoverArtRoundTripsByteForByteAndReplacesTheFrontCover) {
  TempDir dir;
  fs::path file = audio_fixture(dir, GetParam());
  EXPECT_FALSE(media::read_cover(file)->has_value());

  const std::string first = read_bytes(image_fixture(dir, "png", "red"));
  const std::string second = read_bytes(image_fixture(dir, "jpg", "blue"));
  ASSERT_TRUE(media::set_front_cover(file, {"image/png", first}).ok());
  ASSERT_TRUE(media::set_front_cover(file, {"image/jpeg", second}).ok());

  auto cover = media::read_cover(file);
  ASSERT_TRUE(cover.ok() && cover->has_value());
  EXPECT_EQ((*cover)->mime_type, "image/jpeg");
  EXPECT_TRUE((*cover)->data == second);

  Json art = mutagen_read(file, "art");
  ASSERT_EQ(art["count"], 1) << art.dump();
  EXPECT_EQ(art["pictures"][0]["data"], base64_encode(second));
  EXPECT_EQ(art["fronts"], 1);
  EXPECT_TRUE(decodes_cleanly(file));
}

INSTANTIATE_TEST_SUITE_P(Audio, EveryContainer, ::testing::ValuesIn(audio_kinds()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tsl
