// Audio files made to hurt the tag commands, through tsl-invoke in a
// process of its own: a WMA with a damaged header, an MP4 with a damaged
// chunk-offset count, Ogg files cut inside their headers (under valgrind),
// and tags and pictures far larger than a page can show, read under an
// address-space limit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/music_fixer/commands.h"
#include "media/audio_tags.h"
#include "support/audio_fixtures.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;
namespace fs = std::filesystem;

// The replies of tsl-invoke --calls for `calls`, one per call, run under an
// address-space limit of `limit_kib` (none when 0), or under `runner` (a
// command that runs the rest of its line).
std::vector<Json> invoke_calls(const TempDir& dir, const std::vector<Json>& calls, long limit_kib = 0,
                               std::size_t* longest_line = nullptr, const std::string& runner = "") {
  std::string lines;
  for (const auto& c : calls) lines += c.dump() + "\n";
  make_file(dir / "calls.jsonl", lines);
  std::string command = "exec " + runner + " '" + std::string(TESSALY_BIN_DIR) + "/tsl-invoke' --data-dir '" +
                        (dir / "data").string() + "' --calls '" + (dir / "calls.jsonl").string() + "'";
  if (limit_kib > 0) command = "ulimit -v " + std::to_string(limit_kib) + " && " + command;
  auto r = run_process({"/bin/sh", "-c", command});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Json> replies;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    if (longest_line) *longest_line = std::max(*longest_line, line.size());
    replies.push_back(Json::parse(line, nullptr, false));
  }
  EXPECT_EQ(replies.size(), calls.size()) << r.err;
  replies.resize(calls.size());
  return replies;
}

Json call(const std::string& name, Json args) { return {{"cmd", name}, {"args", std::move(args)}}; }

std::vector<std::string> stray_copies(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().find(".tsl-") != std::string::npos) out.push_back(e.path().filename());
  return out;
}

// ---- a damaged WMA ----

// The ASF header object's size (a little-endian QWORD after its GUID) made
// to claim what the file does not hold: the top byte set to 0xFF (as found
// by mutating files), one byte past the end, less than the object's own 30
// bytes. Every write fails with a text and leaves the file as it was; a read
// still answers.
TEST(HostileAudio, AWmaWhoseHeaderSizeIsDamagedFailsEveryWriteWithAText) {
  TempDir dir;
  const fs::path image = image_fixture(dir, "png");
  const std::string clean = read_bytes(audio_fixture(dir, "wma", "clean.wma"));
  auto with_size = [&](std::uint64_t size) {
    std::string bytes = clean;
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return bytes;
  };
  std::uint64_t stated = 0;
  for (int i = 7; i >= 0; --i) stated = stated << 8 | static_cast<unsigned char>(clean[16 + i]);
  const std::string cases[] = {
      with_size(stated | 0xFF00000000000000ull),
      with_size(clean.size() + 1),
      with_size(20),
  };
  for (const auto& damaged : cases) {
    const fs::path file = make_file(dir / "Band - Song.wma", damaged);
    const std::string path = file.string();
    auto replies = invoke_calls(dir, {
                                         call("write_audio_tags", {{"path", path}, {"tags", {{"title", "T"}}}}),
                                         call("inject_audio_art", {{"audioPaths", {path}}, {"imagePath", image}}),
                                         call("clear_audio_tags", {{"paths", {path}}}),
                                         call("apply_filename_to_tags", {{"paths", {path}}, {"template", "%artist% - %title%"}}),
                                         call("read_audio_tags", {{"path", path}}),
                                     });
    const Json row = {{"path", path}, {"success", false}, {"error", media::kDamagedHeaderText}};
    EXPECT_EQ(replies[0], Json({{"err", media::kDamagedHeaderText}}));
    for (int i : {1, 2, 3}) EXPECT_EQ(replies[i], Json({{"ok", {row}}})) << i;
    EXPECT_TRUE(replies[4].contains("ok")) << replies[4];
    EXPECT_EQ(read_bytes(file), damaged);
    EXPECT_TRUE(stray_copies(dir).empty());
  }
}

// ---- an MP4 whose chunk-offset table states too many entries ----

// The entry count of the fixture's stco atom with its top byte set (as
// found by mutating files): a save that grows the tag has the library
// rewrite that many offsets one after the other, past the file's end (in
// memory: a stream grown by gigabytes, then a crash). Such writes fail with
// a text at once, leave the file as it was, and stay within 1 GiB of
// address space.
TEST(HostileAudio, AnMp4WhoseChunkOffsetCountPassesItsTableFailsEveryWriteWithAText) {
  TempDir dir;
  const fs::path image = image_fixture(dir, "png");
  const std::string clean = read_bytes(audio_fixture(dir, "m4a", "clean.m4a"));
  const std::size_t stco = clean.find("stco");
  ASSERT_NE(stco, std::string::npos);
  for (const unsigned char top : {0x60, 0xFF}) {
    std::string damaged = clean;
    damaged[stco + 8] = static_cast<char>(top);  // after the name and the version and flags
    const fs::path file = make_file(dir / "Band - Song.m4a", damaged);
    const std::string path = file.string();
    auto replies = invoke_calls(dir,
                                {
                                    call("write_audio_tags", {{"path", path}, {"tags", {{"title", "T"}}}}),
                                    call("inject_audio_art", {{"audioPaths", {path}}, {"imagePath", image}}),
                                },
                                1 << 20);
    const Json row = {{"path", path}, {"success", false}, {"error", media::kDamagedHeaderText}};
    EXPECT_EQ(replies[0], Json({{"err", media::kDamagedHeaderText}})) << int{top};
    EXPECT_EQ(replies[1], Json({{"ok", {row}}})) << int{top};
    EXPECT_TRUE(read_bytes(file) == damaged) << int{top};
    EXPECT_TRUE(stray_copies(dir).empty());
  }
}

// ---- Ogg files cut inside their headers ----

// The start of every whole page header of an Ogg file, and its end as the
// page states it.
std::vector<std::pair<std::size_t, std::size_t>> ogg_pages(const std::string& bytes) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
    const std::size_t segments = static_cast<unsigned char>(bytes[at + 26]);
    if (at + 27 + segments > bytes.size()) break;
    std::size_t end = at + 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) end += static_cast<unsigned char>(bytes[at + 27 + i]);
    out.emplace_back(at, end);
    at = end;
  }
  return out;
}

// Vorbis, Opus and FLAC in Ogg cut inside the page of their comment header
// (in its header, in its body, one byte short of its end), and the Opus file
// cut at the sizes a damaged download was found with: the tag library's save
// would replace that page by the size it states, past the file's end (in
// memory: bytes moved outside the buffer, the heap corrupted). Every write
// of either kind of picture, of fields and of a clear fails with a text and
// leaves the file byte for byte; a file cut inside its audio still takes
// them. One process under valgrind, which finds no invalid access.
TEST(HostileAudio, OggFilesCutInsideTheirHeadersFailEveryWriteWithAText) {
  TempDir dir;
  const fs::path small_image = image_fixture(dir, "png");
  const fs::path large_image = dir / "noise.png";
  ASSERT_EQ(run_shell("ffmpeg -v error -y -f lavfi -i color=red:s=64x64,noise=alls=100:allf=t -frames:v 1 '" +
                      large_image.string() + "' 2>&1")
                .status,
            0);
  ASSERT_GT(fs::file_size(large_image), 4000u);  // more than the comment pages hold
  const fs::path suppressions = make_file(dir / "glibc.supp",
                                          // glibc's vector compare reads whole words past a string's end
                                          "{\n wmemcmp\n Memcheck:Addr32\n fun:__wmemcmp_avx2_movbe\n}\n");

  struct Cut {
    std::string kind;
    std::size_t size;
    const char* error;  // nullptr: the writes succeed
  };
  std::vector<Cut> cuts;
  for (const std::string kind : {"ogg", "opus", "oga"}) {
    const std::string clean = read_bytes(encoded_fixture(kind));
    const auto pages = ogg_pages(clean);
    ASSERT_GE(pages.size(), 3u) << kind;
    const auto [start, end] = pages[1];
    // FLAC in Ogg reads every header packet whole: such a file does not open.
    const char* in_body = kind == "oga" ? media::kInvalidText : media::kDamagedHeaderText;
    cuts.push_back({kind, start + 20, media::kInvalidText});
    cuts.push_back({kind, (start + end) / 2, in_body});
    cuts.push_back({kind, end - 1, in_body});
    cuts.push_back({kind, clean.size() - 100, nullptr});
    if (kind == "opus")
      for (std::size_t size : {120, 193, 300, 457}) {
        ASSERT_LT(start + 30, size);
        ASSERT_LT(size, end);
        cuts.push_back({kind, size, media::kDamagedHeaderText});
      }
  }

  std::vector<Json> calls;
  std::vector<std::string> paths, contents;
  for (const auto& cut : cuts) {
    const std::string path = (dir / ("Band - Song " + std::to_string(cut.size) + "." + cut.kind)).string();
    contents.push_back(read_bytes(encoded_fixture(cut.kind)).substr(0, cut.size));
    make_file(path, contents.back());
    paths.push_back(path);
    calls.push_back(call("write_audio_tags", {{"path", path}, {"tags", {{"title", "T"}, {"comment", ""}}}}));
    for (const auto& image : {small_image, large_image})
      calls.push_back(call("inject_audio_art", {{"audioPaths", {path}}, {"imagePath", image}}));
    calls.push_back(call("clear_audio_tags", {{"paths", {path}}}));
    calls.push_back(call("apply_filename_to_tags", {{"paths", {path}}, {"template", "%artist% - %title%"}}));
  }
  const auto replies = invoke_calls(dir, calls, 0, nullptr,
                                    "valgrind -q --error-exitcode=99 --suppressions='" + suppressions.string() + "'");

  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const auto& cut = cuts[i];
    const std::string label = cut.kind + " cut at " + std::to_string(cut.size);
    const Json* reply = &replies[5 * i];
    const Json row = {{"path", paths[i]}, {"success", cut.error == nullptr}, {"error", cut.error ? Json(cut.error) : Json()}};
    EXPECT_EQ(reply[0], cut.error ? Json({{"err", cut.error}}) : Json({{"ok", nullptr}})) << label;
    for (int j : {1, 2, 3, 4}) EXPECT_EQ(reply[j], Json({{"ok", {row}}})) << label << ", call " << j;
    if (cut.error) {
      EXPECT_TRUE(read_bytes(paths[i]) == contents[i]) << label << " was changed";
    } else {
      const Json seen = mutagen_read(paths[i]);
      EXPECT_EQ(seen["title"], "Song " + std::to_string(cut.size)) << label << seen;
      EXPECT_EQ(seen["artist"], "Band") << label << seen;
    }
  }
  EXPECT_TRUE(stray_copies(dir).empty());
}

// ---- tags and pictures past the bounds ----

std::string syncsafe(std::size_t n) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i, n >>= 7) out[i] = static_cast<char>(n & 0x7F);
  return out;
}

std::string id3_frame(const std::string& id, const std::string& body) {
  return id + syncsafe(body.size()) + std::string(2, '\0') + body;
}
std::string text_frame(const std::string& id, const std::string& text) { return id3_frame(id, "\x03" + text); }
std::string picture_frame(std::size_t bytes) {
  std::string data = "\x89PNG\r\n\x1a\n";
  data.resize(bytes, 'p');
  return id3_frame("APIC", std::string("\x00image/png\x00\x03\x00", 14) + data);
}

// An MP3 (the one-second fixture) behind an ID3v2.4 tag of these frames.
fs::path tagged_mp3(const TempDir& dir, const std::string& name, const std::string& frames) {
  const fs::path out = dir / name;
  std::ofstream f(out, std::ios::binary);
  f << "ID3\x04" << std::string(2, '\0') << syncsafe(frames.size()) << frames
    << read_bytes(encoded_fixture("mp3"));
  return out;
}

// A 262 MB MP3 whose title frame holds 250 MB, another with a 200 MB cover,
// one with a 40 MB cover (readable, but past the picture bound) and one with
// seven 40 KB fields, through the commands of the Music Fixer in a process
// limited to 1 GiB of address space (it needed 2.6 GB for the large title).
TEST(HostileAudio, OversizedTagsAndPicturesAreBoundedUnderAnAddressSpaceLimit) {
  TempDir dir;
  const std::string big_title = tagged_mp3(dir, "title.mp3", text_frame("TIT2", std::string(250'000'000, 't'))).string();
  const std::string big_cover = tagged_mp3(dir, "cover.mp3", text_frame("TIT2", "T") + picture_frame(200'000'000)).string();
  const std::string mid_cover = tagged_mp3(dir, "mid.mp3", text_frame("TIT2", "T") + picture_frame(40'000'000)).string();
  // "a" then "é" (two bytes) throughout: 16 KiB falls inside a character.
  std::string long_text = "a";
  for (int i = 0; i < 20000; ++i) long_text += "\xC3\xA9";
  std::string fields;
  for (const char* id : {"TIT2", "TPE1", "TALB", "TPE2", "TCON", "TCOM"}) fields += text_frame(id, long_text);
  fields += id3_frame("COMM", "\x03" "eng" + std::string(1, '\0') + long_text);
  const std::string long_fields = tagged_mp3(dir, "fields.mp3", fields).string();
  // The independent reader sees the whole fields.
  EXPECT_EQ(mutagen_read(long_fields)["title"], long_text);

  // A cover image too large to inject: its size alone refuses it.
  const fs::path huge_image = make_file(dir / "huge.png", "\x89PNG\r\n\x1a\n");
  fs::resize_file(huge_image, std::size_t{40} << 20);

  std::string cut = "a";
  for (int i = 0; i < 8191; ++i) cut += "\xC3\xA9";
  cut += "\xE2\x80\xA6";
  ASSERT_EQ(cut.size(), media::kMaxTagTextBytes - 1 + 3);

  const std::vector<std::string> many_fields(400, long_fields);
  std::size_t longest = 0;
  auto replies = invoke_calls(dir,
                              {
                                  call("read_audio_tags", {{"path", big_title}}),
                                  call("read_audio_tags_batch", {{"paths", {big_title, big_title, big_title, big_title}}}),
                                  call("get_audio_art", {{"path", big_cover}}),
                                  call("get_audio_art", {{"path", mid_cover}}),
                                  call("read_audio_tags", {{"path", mid_cover}}),
                                  call("read_audio_tags", {{"path", long_fields}}),
                                  call("read_audio_tags_batch", {{"paths", many_fields}}),
                                  call("inject_audio_art", {{"audioPaths", {long_fields}}, {"imagePath", huge_image}}),
                              },
                              1 << 20, &longest);

  EXPECT_EQ(replies[0], Json({{"err", media::kTagsTooLargeText}}));
  ASSERT_EQ(replies[1]["ok"].size(), 4u) << replies[1];
  for (const auto& row : replies[1]["ok"]) EXPECT_EQ(row["error"], media::kTagsTooLargeText);
  EXPECT_EQ(replies[2], Json({{"ok", nullptr}}));
  EXPECT_EQ(replies[3], Json({{"ok", nullptr}}));
  EXPECT_EQ(replies[4]["ok"]["title"], "T");
  for (const char* key : {"title", "artist", "album", "album_artist", "genre", "composer", "comment"})
    EXPECT_EQ(replies[5]["ok"][key], cut) << key;

  // The batch: rows while they fit in 32 MiB, then the rest marked in order.
  const Json& rows = replies[6]["ok"];
  ASSERT_EQ(rows.size(), many_fields.size());
  std::size_t read = 0;
  while (read < rows.size() && rows[read]["error"].is_null()) ++read;
  EXPECT_GT(read, 100u);
  EXPECT_LT(read, rows.size());
  EXPECT_EQ(rows[0]["tags"]["title"], cut);
  for (std::size_t i = read; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["path"], long_fields);
    EXPECT_EQ(rows[i]["error"], kTagsReplyFullText) << i;
  }
  EXPECT_LE(longest, kMaxTagsReplyBytes + 64 * 1024);

  EXPECT_EQ(replies[7]["ok"][0]["error"], "Image file too large: a cover may take at most 32 MiB");
}

}  // namespace
}  // namespace tsl
