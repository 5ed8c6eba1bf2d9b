// Audio tags and cover pictures of music files, read and written in place.
//
//   Result<AudioTags> tags = media::read_audio_tags("/music/a.flac");
//   AudioTags change;
//   change.title = "New title";          // set
//   change.comment = "";                 // clear
//   Status s = media::write_audio_tags("/music/a.flac", change);
//
// The chosen tag. Every container has one tag that is read and written, the
// same one for every operation:
//
//   | container                       | chosen tag                          |
//   |---------------------------------|-------------------------------------|
//   | MP3 (.mp3)                      | ID3v2; an APE tag, else ID3v1, is   |
//   |                                 | read when the ID3v2 tag holds no    |
//   |                                 | field, upgraded to ID3v2 on write   |
//   |                                 | and kept equal to it after          |
//   | FLAC (.flac)                    | Xiph comment (+ FLAC picture blocks)|
//   | Ogg Vorbis, Opus, FLAC in Ogg   | Xiph comment                        |
//   |   (.ogg .oga .opus)             |                                     |
//   | MP4 (.m4a .m4b .mp4 .aac)       | MP4 item list                       |
//   | WAV (.wav)                      | ID3v2 chunk; RIFF INFO is read when |
//   |                                 | the ID3v2 chunk holds no field, and |
//   |                                 | kept equal to it after a write      |
//   | AIFF (.aif .aiff .aifc)         | ID3v2 chunk                         |
//   | Monkey's Audio (.ape),          | APE tag                             |
//   |   WavPack (.wv)                 |                                     |
//   | ASF (.wma .asf)                 | ASF tag                             |
//
// The container is chosen by the file's extension (letter case ignored); an
// .ogg or .oga file by the codec its first page names. Other tags a file may
// carry (an ID3v2 in a FLAC) are left as they are.
//
// Kept equal. An MP3's APE and ID3v1 tags and a WAV's INFO list, when the
// file has one, follow every write for the fields they hold (APE: Title,
// Artist, Album, Album Artist, Genre, Year, Track with "n/m", Disc, Comment,
// Composer, its other items left as they are; ID3v1: title, artist, album,
// comment, genre, year, track; INFO: INAM, IART, IPRD, ICMT, IGNR, ICRD with
// the date as written, IPRT with "n/m"); clearing empties them, and an empty
// one is removed. A file that has none gets none. Where the ID3v2 tag holds
// no field, the first of an MP3's APE and ID3v1 tags that holds one is read
// (its fields as above).
//
// ID3v2 version. A saved ID3v2 tag keeps the version it had: v2.3 stays
// v2.3 (dates in TYER and TDAT, as v2.3 keeps them); v2.4 stays v2.4; a new
// tag, and a v2.2 one (which the library cannot write), is saved as v2.4.
//
// Fields. The fields are read and written through the library's generic
// property model: TITLE, ARTIST, ALBUM, ALBUMARTIST, GENRE, DATE,
// TRACKNUMBER, DISCNUMBER, COMMENT, COMPOSER. Rules:
//  * A text field reads as none when the tag lacks it or holds only an empty
//    text; several values read as the first.
//  * `year` is the leading four digits of DATE ("2021-03-04" reads 2021).
//    `track` and `track_total` come from TRACKNUMBER "n/m"; a Xiph comment
//    keeps the total in TRACKTOTAL (TOTALTRACKS is read when TRACKTOTAL is
//    absent); an ASF tag keeps the number alone in WM/TrackNumber and the
//    total in the attribute "TotalTracks", as beets and Picard do (an "n/m"
//    in WM/TrackNumber is read too). `disc` is the n of DISCNUMBER "n" or
//    "n/m". A number that does not parse, or 0, reads as none.
//  * Writing sets only the fields that are present. An empty text removes a
//    text field; 0 removes a number field. Writing `disc` keeps a "/m" the
//    tag already had. Writing only one of `track` and `track_total` keeps
//    the other as the tag had it; a total without a track is written "0/m"
//    (where the total is apart: the total alone, no track number).
//  * `year` takes 0 to 9999 (above: kYearRangeText, nothing is written) and
//    is written as the number alone. Writing the year DATE already has
//    leaves DATE as it is, so a full date (FLAC DATE, MP4 ©day, ID3 TDRC or
//    TYER + TDAT, ASF WM/Year, APE Year, INFO ICRD "2021-03-04") keeps its
//    month and day; another year replaces the date.
//  * ASF: a removed Title, Author, Copyright, Description or Rating is left
//    out of the file (the library writes these five as empty texts, which
//    other readers show as empty attributes); nothing empty is added.
//
// Pictures. `cover` is the front cover, else the first picture. Setting a
// front cover removes every front cover the tag had and adds the new one;
// other pictures stay. MP4 pictures have no kind: the first is the front
// cover and a new one takes its place; each is flagged with its type (JPEG
// 13, PNG 14, GIF 12, BMP 27), and a WebP, for which MP4 has no type, is
// refused with kMp4CoverTypeText. A FLAC picture (in FLAC and in Ogg files)
// records the image's width, height, colour depth and palette size as
// image_geometry (image_type.h) reads them, 0 where it cannot. APE keeps
// pictures in "Cover Art (…)" items.
//
// Bounds on reading. What a read builds stays of a size a page can show,
// however large the file's tags are:
//  * The tag library is handed at most kMaxTagReadBytes (64 MiB) of a file
//    in all when its tags or pictures are read; a file whose tags need more
//    (a 250 MB title frame, a 200 MB picture) fails with kTagsTooLargeText
//    before any of it is held in memory.
//  * Each text field read is cut to kMaxTagTextBytes (16 KiB) at a character
//    boundary and ends with "…" (U+2026) when it was longer.
//  * A cover of more than kMaxPictureBytes (32 MiB) is not read:
//    kPictureTooLargeText.
// Writing keeps every field and picture it does not change as the file has
// it, whatever its size.
//
// Safety: every change goes through safe_save (safe_save.h): the original is
// replaced only by a complete copy that opens and plays as long as before.
//
// Errors are values: every library call is made inside a guard, and no
// exception leaves this module. All functions are thread-safe for different
// files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/result.h"

namespace tsl {

// The common fields of a tag; none means absent (read) or untouched (write).
struct AudioTags {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> genre;
  std::optional<std::uint32_t> year;
  std::optional<std::uint32_t> track;
  std::optional<std::uint32_t> track_total;
  std::optional<std::uint32_t> disc;
  std::optional<std::string> comment;
  std::optional<std::string> composer;

  bool operator==(const AudioTags&) const = default;
};

}  // namespace tsl

namespace tsl::media {

// One embedded picture: its MIME type and its bytes.
struct AudioPicture {
  std::string mime_type;
  std::string data;
};

// Texts of failures this module reports itself. File-system failures carry
// the system's text ("No such file or directory (os error 2)"), a folder
// "Is a directory (os error 21)", any other file that is not a regular one
// kNotARegularFileText (file_open.h).
inline constexpr const char* kNulInPathText = "Path contains a NUL character";
inline constexpr const char* kUnsupportedText = "Unsupported audio format";
inline constexpr const char* kInvalidText = "Not a valid audio file";
inline constexpr const char* kNoTagText = "No tag to write";
inline constexpr const char* kSaveFailedText = "Failed to save the tag";
// A file whose container header states sizes the file does not hold (a WMA
// whose header object claims more bytes than the file has, an Ogg file cut
// inside the pages of its comment header) is refused for writing and left
// as it was; reading it goes on as far as the library can.
inline constexpr const char* kDamagedHeaderText = "Not a valid audio file: its header is damaged";
inline constexpr const char* kMp4CoverTypeText = "MP4 covers must be JPEG, PNG, GIF or BMP";
inline constexpr const char* kYearRangeText = "Year must be from 0 to 9999";
inline constexpr std::uint32_t kMaxYear = 9999;

// Whether `path` names a regular file: kNulInPathText, or the file system's
// text (as for every function here). Opens nothing as audio.
Status check_audio_path(const std::string& path);

inline constexpr std::int64_t kMaxTagReadBytes = std::int64_t{64} << 20;
inline constexpr std::size_t kMaxTagTextBytes = 16 * 1024;
inline constexpr std::size_t kMaxPictureBytes = std::size_t{32} << 20;
inline constexpr const char* kTagsTooLargeText = "The file's tags take more than 64 MiB; they are not read";
inline constexpr const char* kPictureTooLargeText = "The picture takes more than 32 MiB; it is not read";

// The fields of the chosen tag; all none when the file has none. Texts are
// cut to kMaxTagTextBytes (see Bounds on reading).
Result<AudioTags> read_audio_tags(const std::string& path);

// Writes the present fields into the chosen tag and saves the file. A year
// above kMaxYear is refused with kYearRangeText, and the file is untouched.
Status write_audio_tags(const std::string& path, const AudioTags& tags);

// Removes every item and picture of the chosen tag and saves the file.
Status clear_audio_tags(const std::string& path);

// The front cover, else the first picture; none when the tag has none;
// kPictureTooLargeText when it has more than kMaxPictureBytes.
Result<std::optional<AudioPicture>> read_cover(const std::string& path);

// Makes `picture` the front cover and saves the file.
Status set_front_cover(const std::string& path, const AudioPicture& picture);

}  // namespace tsl::media
