// Fuzzes the tag write path of every container: a seed with real tags and a
// cover, patched by the input (fuzz/audio_inputs.h), written to a file of
// its own folder and changed through the safe write (write_audio_tags,
// set_front_cover or clear_audio_tags, by the input's second byte modulo 3;
// the cover takes up to 11 KB by the rest of it, so that a tag may outgrow
// the pages or blocks it replaces). Any file must give success or an error
// text, never a crash; a failed write leaves the file byte for byte as it
// was, and no write leaves a copy behind.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "audio_inputs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tsl::fuzzing::seeds();
  std::filesystem::create_directories(tsl::fuzzing::work_dir() / "write");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tsl;
  std::string bytes;
  const auto& seed = fuzzing::patched(data, size, bytes);
  const std::filesystem::path file = fuzzing::work_dir() / "write" / ("Band - Song." + seed.kind);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  const std::string path = file.string();
  Status s = ok_status();
  switch (size > 1 ? data[1] % 3 : 0) {
    case 0: {
      AudioTags change;
      change.title = "New title";
      change.comment = "";
      change.track = 4;
      s = media::write_audio_tags(path, change);
      break;
    }
    case 1:
      s = media::set_front_cover(path, {"image/gif", "GIF89a" + std::string(32 + data[1] / 3 * 128, 'g')});
      break;
    default:
      s = media::clear_audio_tags(path);
  }
  if (!s && testing::read_bytes(file) != bytes) std::abort();
  fuzzing::expect_only(file);
  std::filesystem::remove(file);
  return 0;
}
