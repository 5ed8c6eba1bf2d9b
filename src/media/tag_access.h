// The chosen tag of one opened audio file, behind one small interface for
// every container (see audio_tags.h for which tag each container uses).
//
//   auto opened = open_audio(path, OpenMode::kRead);
//   if (!opened) return opened.err();
//   TagLib::PropertyMap fields = opened->tag->properties();
//
// Everything here calls the tag library; callers wrap calls in guarded() so
// that no library exception leaves the module. Not thread-safe per file.
#pragma once

#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"
#include "media/audio_tags.h"

namespace tsl::media {

struct TaggedPicture {
  bool front_cover = false;
  AudioPicture picture;
};

class ChosenTag {
 public:
  virtual ~ChosenTag() = default;
  // The tag's fields in the library's generic property model.
  virtual TagLib::PropertyMap properties() const = 0;
  virtual void set_properties(const TagLib::PropertyMap& fields) = 0;
  // True when the track total is a field of its own (TRACKTOTAL) rather
  // than the m of TRACKNUMBER "n/m".
  virtual bool track_total_apart() const { return false; }
  virtual std::vector<TaggedPicture> pictures() const = 0;
  // Errors: kMp4CoverTypeText for a type an MP4 cannot flag.
  virtual Status set_front_cover(const AudioPicture& picture) = 0;
  // Removes every item and picture.
  virtual void clear() = 0;
  // Writes the tag into the file; false when the library refuses.
  virtual bool save() = 0;
};

enum class OpenMode {
  kRead,  // read-only, through a ReadStream (read_stream.h)
  kEdit,  // read-write, in place
};

struct OpenedAudio {
  // Declared in this order so the file goes before its stream.
  std::unique_ptr<TagLib::IOStream> stream;
  std::unique_ptr<TagLib::File> file;
  std::unique_ptr<ChosenTag> tag;
  // Set for a file opened from memory: the stream's bytes, saves included.
  TagLib::ByteVectorStream* memory = nullptr;
  // Set for a file opened for editing: true once a save asked to change
  // bytes the file does not hold (see save()).
  const bool* edit_refused = nullptr;

  // The audio length in milliseconds.
  std::int64_t length_ms() const;
  // Saves the chosen tag. Errors: kSaveFailedText when the library refuses;
  // kDamagedHeaderText when it asked to replace or remove bytes past the
  // file's end, or to write past it: its saves trust the sizes and counts
  // the file states (an Ogg page's segment table, an ASF object's size, an
  // MP4 chunk-offset table's count), and those of a damaged or cut file
  // pass its end. No such edit is made, and the stream takes no other edit
  // after it; the save is void.
  Status save();
};

// Opens the file and finds its chosen tag. Errors: NUL in the path, not a
// regular file, the system's text, kUnsupportedText for an unknown
// extension or codec, kInvalidText when the library does not recognise the
// content, kNoTagText when the container offers no tag, kDamagedHeaderText
// for an ASF file whose header size passes its end (edit modes). In kRead
// mode the library is handed at most kMaxTagReadBytes of the file
// (kTagsTooLargeText past it). The container is chosen by the name
// `named_as` (a copy is opened as its original).
Result<OpenedAudio> open_audio(const std::string& path, OpenMode mode, const std::string& named_as);
inline Result<OpenedAudio> open_audio(const std::string& path, OpenMode mode) { return open_audio(path, mode, path); }

// Opens a file's whole content held in memory, for editing there; the
// container is chosen by the name `named_as`. Errors as for open_audio.
Result<OpenedAudio> open_audio_in_memory(const std::string& content, const std::string& named_as);

// Runs `body`, turning any exception into an error text.
template <class T>
Result<T> guarded(const std::function<Result<T>()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return Err(std::string("Tag library failure: ") + e.what());
  } catch (...) {
    return Err("Tag library failure");
  }
}

}  // namespace tsl::media
