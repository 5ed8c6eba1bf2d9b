// Fuzzes the tag read path of every container: a seed with real tags and a
// cover, patched by the input (fuzz/audio_inputs.h), written to a file and
// read as read_audio_tags and get_audio_art read it. Any file must give tags
// or an error text, never a crash; a text read is never longer than its
// bound, and a cover never larger than its.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "audio_inputs.h"
#include "lib/reply_bound.h"

namespace {

using namespace tsl;

void check(const Result<AudioTags>& tags) {
  if (!tags) return;
  for (const auto* text : {&tags->title, &tags->artist, &tags->album, &tags->album_artist, &tags->genre,
                           &tags->comment, &tags->composer})
    if (*text && (*text)->size() > media::kMaxTagTextBytes + kCutMark.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::seeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes;
  const auto& seed = fuzzing::patched(data, size, bytes);
  const std::string path = (fuzzing::work_dir() / ("read." + seed.kind)).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  check(media::read_audio_tags(path));
  auto cover = media::read_cover(path);
  if (cover && *cover && (*cover)->data.size() > media::kMaxPictureBytes) std::abort();
  return 0;
}
