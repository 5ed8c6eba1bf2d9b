// Mutated audio files for the fuzz targets of the tag commands.
//
// At start, one file of each container is encoded with Debian's tools (the
// tests' fixtures, support/audio_fixtures.h), then given every tag field and
// a front cover through our own writer, so that the seeds carry real tags.
// The seeds are every kind of the tests' fixtures, and FLAC in Ogg. An
// input picks a container with its first byte and patches that seed with
// the rest, four bytes a patch:
//   op % 4 == 0  byte at offset (from the start) := value
//   op % 4 == 1  byte at offset from the end := value
//   op % 4 == 2  the file cut to offset bytes (the first cut only)
//   op % 4 == 3  value + 1 bytes from offset on cut out of the file (a page
//                cut short with the rest of the stream behind it)
// where offset is the next two bytes (big-endian) modulo the file's size.
// Headers and tags sit in the first and last 64 KiB of every seed, so small
// inputs reach the deep paths with damaged sizes at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/music_fixer/records.h"
#include "media/audio_tags.h"
#include "support/audio_fixtures.h"

namespace tsl::fuzzing {

namespace fs = std::filesystem;

struct Seed {
  std::string kind;
  std::string bytes;
};

// The folder the targets write their files into, removed at exit.
inline const testing::TempDir& work_dir() {
  static testing::TempDir dir;
  return dir;
}

inline const std::vector<Seed>& seeds() {
  static const std::vector<Seed> all = [] {
    std::vector<Seed> out;
    const AudioTags tags = *de::read<AudioTags>(Json{
        {"title", "Title"}, {"artist", "Artist"}, {"album", "Album"}, {"album_artist", "Album Artist"},
        {"genre", "Genre"}, {"year", 2021}, {"track", 3}, {"track_total", 9}, {"disc", 1},
        {"comment", "Comment"}, {"composer", "Composer"}});
    const media::AudioPicture cover{"image/png", "\x89PNG\r\n\x1a\n" + std::string(64, 'p')};
    fs::path store;
    std::vector<std::string> kinds = testing::audio_kinds();
    kinds.push_back("oga");
    for (const auto& kind : kinds) {
      const fs::path encoded = testing::encoded_fixture(kind);
      store = encoded.parent_path();
      const fs::path copy = work_dir() / ("seed." + kind);
      fs::copy_file(encoded, copy, fs::copy_options::overwrite_existing);
      (void)media::write_audio_tags(copy.string(), tags);
      (void)media::set_front_cover(copy.string(), cover);
      out.push_back({kind, testing::read_bytes(copy)});
      fs::remove(copy);
    }
    // The encoder's folder is not needed once the seeds are in memory.
    std::error_code ec;
    if (!store.empty()) fs::remove_all(store, ec);
    return out;
  }();
  return all;
}

// The seed the input names, patched by it.
inline const Seed& patched(const std::uint8_t* data, std::size_t size, std::string& bytes) {
  const Seed& seed = seeds()[size == 0 ? 0 : data[0] % seeds().size()];
  bytes = seed.bytes;
  bool cut = false;
  for (std::size_t i = 1; i + 3 < size && !bytes.empty(); i += 4) {
    const std::size_t offset = (std::size_t{data[i + 1]} << 8 | data[i + 2]) % bytes.size();
    switch (data[i] % 4) {
      case 0: bytes[offset] = static_cast<char>(data[i + 3]); break;
      case 1: bytes[bytes.size() - 1 - offset] = static_cast<char>(data[i + 3]); break;
      case 2:
        if (!cut) bytes.resize(offset);
        cut = true;
        break;
      default: bytes.erase(offset, std::size_t{data[i + 3]} + 1);
    }
  }
  return seed;
}

// Aborts when the folder holds anything but `keep`: a failed or finished
// write must leave no copy behind.
inline void expect_only(const fs::path& keep) {
  for (const auto& e : fs::directory_iterator(keep.parent_path()))
    if (e.path() != keep) std::abort();
}

}  // namespace tsl::fuzzing
