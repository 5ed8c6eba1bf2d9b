// The reader of iTunes' binary library file (.itl): the locations of its
// tracks, in library order.
//
//   Result<std::vector<std::string>> urls = read_itl_locations(file_bytes);
//   // {"file://localhost/Users/a/Music/x.mp3", ...} or an error text
//
// The file's layout (all lengths are byte counts):
//
//   The envelope header "hdfm", integers big-endian:
//     offset  size  field
//        0      4   "hdfm"
//        4      4   H, the header length: the body starts at offset H
//        8      4   the file length
//       12      4   (unknown)
//       16      1   N, the length of the version text
//       17      N   the version text, ASCII ("7.6.2", "12.9.4.94")
//       92      4   the crypt size (present when H >= 96; newer versions)
//
//   The body, offsets H to the end of the file:
//     * Versions before 10: the whole body, cut down to a multiple of 16
//       bytes, is AES-128-ECB encrypted with the fixed key kItlBodyKey; the
//       last (body length mod 16) bytes are clear. Nothing is compressed.
//     * Version 10 and later: the first min(crypt size, body length) bytes,
//       cut down to a multiple of 16, are encrypted the same way (a crypt
//       size of 0 or a header without one means the whole body); the body
//       is then one zlib stream (RFC 1950), whose inflated bytes are the
//       contents. Bytes after the end of the stream are ignored.
//
//   The contents: a sequence of chunks. Each starts with a four-letter tag
//   and a 32-bit header length L >= 8. Libraries written on big-endian
//   machines use the tags "hdsm", "htim", "hohm" and big-endian integers;
//   the others spell every tag backwards ("msdh", "mith", "mhoh") and use
//   little-endian integers. The first chunk's tag sets the order for the
//   whole file: "h..m" (such as "hdsm") big-endian, "m..h" (such as
//   "msdh") little-endian.
//     hdsm  section:    4 L, 8 T = section length (L <= T), 12 block type;
//                       the section's chunks follow at L, up to T.
//     htim  track:      4 L, 8 R = record length (L <= R), 12 count of
//                       hohm chunks, 16 track id; the track's hohm chunks
//                       follow at L, up to R.
//     hohm  data:       4 L, 8 R = record length (L <= R), 12 data type.
//                       Text data (the location type kItlLocationType):
//                       24 encoding flag (1 = UTF-16 in the file's byte
//                       order, else byte text), 28 B = text length,
//                       40 the text (40 + B <= R).
//     other tags:       a header of L bytes, skipped.
//
// Reading rules:
//  1. Every length is checked against the innermost enclosing section (or
//     the end of the contents) before anything it covers is read; a chunk
//     that runs past it, a header length below its chunk's fixed fields, or
//     a record length below the header length is an error. Nothing outside
//     the input is ever read.
//  2. A track's location is the first hohm of the location type after its
//     htim, before the next htim and within the same section (the record
//     length need not cover its hohm chunks); a location hohm in a section
//     before any htim (the media folder's) is no track's. Tracks without
//     one are left out.
//  3. The location is returned as written (a file URL or a path), UTF-16
//     converted to UTF-8 (unpaired surrogates become U+FFFD).
//  4. Inflated contents may not exceed kItlMaxContentBytes.
//
// Every error is a text starting "Invalid iTunes library file: ".
// All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tsl::media {

// The AES-128 key of the body's encryption: a constant of the file format,
// the same in every iTunes library file.
inline constexpr std::string_view kItlBodyKey = "BHUILuilfghuila3";

// The hohm data type of a track's location.
inline constexpr std::uint32_t kItlLocationType = 0x0B;

// The first major version whose body is compressed and only partly encrypted.
inline constexpr int kItlCompressedFromVersion = 10;

// The offset of the crypt size in the envelope header.
inline constexpr std::size_t kItlCryptSizeOffset = 92;

// The ceiling on inflated contents: far above any real library, low enough
// that a damaged or hostile stream cannot exhaust memory.
inline constexpr std::size_t kItlMaxContentBytes = std::size_t{1} << 30;

// The envelope header's fields (see the layout above).
struct ItlHeader {
  std::uint32_t header_length = 0;
  std::string version;
  int major_version = 0;        // leading digits of `version`, 0 when none
  std::uint32_t crypt_size = 0;  // 0 when the header has none
};

// Reads the envelope header of a whole file's bytes.
Result<ItlHeader> read_itl_header(std::string_view file);

// The contents of a whole file's bytes: the body decrypted and, for
// compressed versions, inflated.
Result<std::string> itl_contents(std::string_view file);

// The track locations found in contents (rules 1 to 3).
Result<std::vector<std::string>> itl_contents_locations(std::string_view contents);

// itl_contents, then itl_contents_locations.
Result<std::vector<std::string>> read_itl_locations(std::string_view file);

}  // namespace tsl::media
