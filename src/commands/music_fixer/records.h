// The records of the Music Fixer's commands, each described once for reading
// and writing (lib/record.h).
//
// Record rules:
//  * AudioTags (argument of write_audio_tags, reply of read_audio_tags):
//    keys title, artist, album, album_artist, genre, year, track,
//    track_total, disc, comment, composer. Every key is optional: absent or
//    null means none (on writing: leave the field as it is). Texts are JSON
//    strings; year, track, track_total and disc are JSON integers from 0 to
//    4294967295 ("floating point `3.0`" and negative numbers are refused by
//    the reader; write_audio_tags then refuses a year above 9999, see
//    media/audio_tags.h). An empty text clears its field, 0 clears a number
//    field.
//    Written with all eleven keys, null for an absent field.
//  * AudioTagsResult: path, tags (an AudioTags object, or null when the file
//    could not be read), error (the reader's text, or null).
//  * AudioFileResult: path, success (boolean), error (text, or null on
//    success).
//  * AudioArt: mime_type (as stored in the file, else as told by the
//    picture's leading bytes, else "application/octet-stream") and data
//    (the picture in standard Base64 with padding).
// The reply records are written by the same description; the page never
// sends them, so reading them only serves tests.
#pragma once

#include <optional>
#include <string>

#include "lib/record.h"
#include "media/audio_tags.h"

namespace tsl {

struct AudioTagsResult {
  std::string path;
  std::optional<AudioTags> tags;
  std::optional<std::string> error;
};

struct AudioFileResult {
  std::string path;
  bool success = false;
  std::optional<std::string> error;
};

struct AudioArt {
  std::string mime_type;
  std::string data;  // standard Base64
};

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::AudioTags> {
  static constexpr std::string_view name = "AudioTags";
  static inline const auto fields = std::make_tuple(
      optional("title", &AudioTags::title), optional("artist", &AudioTags::artist),
      optional("album", &AudioTags::album), optional("album_artist", &AudioTags::album_artist),
      optional("genre", &AudioTags::genre), optional("year", &AudioTags::year), optional("track", &AudioTags::track),
      optional("track_total", &AudioTags::track_total), optional("disc", &AudioTags::disc),
      optional("comment", &AudioTags::comment), optional("composer", &AudioTags::composer));
};

template <>
struct tsl::de::Record<tsl::AudioTagsResult> {
  static constexpr std::string_view name = "AudioTagsResult";
  static inline const auto fields =
      std::make_tuple(required("path", &AudioTagsResult::path), optional("tags", &AudioTagsResult::tags),
                      optional("error", &AudioTagsResult::error));
};

template <>
struct tsl::de::Record<tsl::AudioFileResult> {
  static constexpr std::string_view name = "AudioFileResult";
  static inline const auto fields =
      std::make_tuple(required("path", &AudioFileResult::path), required("success", &AudioFileResult::success),
                      optional("error", &AudioFileResult::error));
};

template <>
struct tsl::de::Record<tsl::AudioArt> {
  static constexpr std::string_view name = "AudioArt";
  static inline const auto fields =
      std::make_tuple(required("mime_type", &AudioArt::mime_type), required("data", &AudioArt::data));
};
