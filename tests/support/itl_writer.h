// Test helper: writes iTunes .itl library files by the published layout (see
// media/itl_library.h for the field table), for fixtures, the fuzz target's
// seeds and the benchmark.
//
//   std::string contents = itl::library_contents(tracks, itl::Order::kLittle);
//   std::string file = itl::envelope("12.9.4.94", contents);   // compressed
//
// Chunk shapes written (offsets within each chunk):
//   hdsm  0 tag, 4 L = 96, 8 section length, 12 block type, rest zero
//   htlm  0 tag, 4 L = 92, 8 track count, rest zero
//   htim  0 tag, 4 L = 156, 8 record length, 12 hohm count, 16 track id
//   hohm  0 tag, 4 L = 24, 8 record length, 12 data type, 24 encoding flag
//         (1 UTF-16, 2 byte text), 28 text length, 40 text
//   hplm / hpim / hptm: playlist headers of 92 / 156 / 76 bytes, and hohm
//         titles, which the track reader passes over
// Little-endian files spell every tag backwards and write little-endian
// integers; big-endian files the reverse.
#pragma once

#include <openssl/evp.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "media/itl_library.h"

namespace tsl::testing::itl {

enum class Order { kBig, kLittle };

inline std::string u32(std::uint32_t v, Order o) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const int shift = o == Order::kBig ? 24 - 8 * i : 8 * i;
    s[i] = static_cast<char>((v >> shift) & 0xFF);
  }
  return s;
}

// "hdsm" as written in a file of order `o`.
inline std::string tag(std::string_view big_endian_tag, Order o) {
  std::string s(big_endian_tag);
  if (o == Order::kLittle) s = std::string(s.rbegin(), s.rend());
  return s;
}

// A chunk header: tag, L, then the given 32-bit fields, zero-padded to L.
inline std::string header(std::string_view t, std::uint32_t length, const std::vector<std::uint32_t>& fields,
                          Order o) {
  std::string s = tag(t, o) + u32(length, o);
  for (auto f : fields) s += u32(f, o);
  s.resize(length, '\0');
  return s;
}

inline std::string utf16(std::string_view utf8, Order o) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string s;
  for (int32_t i = 0; i < u.length(); ++i) {
    const char16_t c = u.charAt(i);
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    if (o == Order::kBig) {
      s += hi;
      s += lo;
    } else {
      s += lo;
      s += hi;
    }
  }
  return s;
}

inline std::string hohm(std::uint32_t type, std::string_view text, bool as_utf16, Order o) {
  const std::string bytes = as_utf16 ? utf16(text, o) : std::string(text);
  const auto record = static_cast<std::uint32_t>(40 + bytes.size());
  std::string s = header("hohm", 24, {record, type}, o);
  s += u32(as_utf16 ? 1 : 2, o) + u32(static_cast<std::uint32_t>(bytes.size()), o) + std::string(8, '\0');
  return s + bytes;
}

inline std::string htim(std::uint32_t id, const std::vector<std::string>& hohms, Order o) {
  std::string body;
  for (const auto& h : hohms) body += h;
  return header("htim", 156, {static_cast<std::uint32_t>(156 + body.size()), static_cast<std::uint32_t>(hohms.size()), id},
                o) +
         body;
}

inline std::string hdsm(std::uint32_t block_type, const std::string& contents, Order o) {
  return header("hdsm", 96, {static_cast<std::uint32_t>(96 + contents.size()), block_type}, o) + contents;
}

inline constexpr std::uint32_t kTitleType = 0x02;

struct Track {
  std::uint32_t id = 0;
  std::string location;  // empty: the track has no location hohm
  bool utf16 = true;
  std::string title = "Song";
};

// A library: a section with the media folder (a location-typed hohm outside
// any track), the track list, and a playlist naming every track.
inline std::string library_contents(const std::vector<Track>& tracks, Order o) {
  std::string folder = hohm(media::kItlLocationType, "file://localhost/Music/iTunes/iTunes%20Media/", true, o);
  std::string list = header("htlm", 92, {static_cast<std::uint32_t>(tracks.size())}, o);
  for (const auto& t : tracks) {
    std::vector<std::string> hohms{hohm(kTitleType, t.title, true, o)};
    if (!t.location.empty()) hohms.push_back(hohm(media::kItlLocationType, t.location, t.utf16, o));
    list += htim(t.id, hohms, o);
  }
  std::string playlist = header("hplm", 92, {1}, o) + header("hpim", 156, {0, 1, static_cast<std::uint32_t>(tracks.size())}, o) +
                         hohm(0x64, "Library", true, o);
  for (const auto& t : tracks) playlist += header("hptm", 76, {0, 0, 0, 0, t.id}, o);
  return hdsm(4, folder, o) + hdsm(1, list, o) + hdsm(2, playlist, o);
}

inline std::string aes_ecb(std::string data, std::size_t length) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  auto* key = reinterpret_cast<const unsigned char*>(media::kItlBodyKey.data());
  auto* p = reinterpret_cast<unsigned char*>(data.data());
  int out = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  if (length > 0) EVP_EncryptUpdate(ctx.get(), p, &out, p, static_cast<int>(length));
  return data;
}

inline std::string zlib_compress(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), 6) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

inline constexpr std::uint32_t kDefaultCryptSize = 102400;

// The envelope header of `header_length` bytes (at least 96) for a file of
// `file_length` bytes.
inline std::string envelope_header(std::string_view version, std::uint32_t header_length, std::uint32_t file_length,
                                   std::uint32_t crypt_size) {
  std::string h = "hdfm" + u32(header_length, Order::kBig) + u32(file_length, Order::kBig) + u32(0, Order::kBig);
  h += static_cast<char>(version.size());
  h += version;
  h.resize(header_length, '\0');
  h.replace(media::kItlCryptSizeOffset, 4, u32(crypt_size, Order::kBig));
  return h;
}

// A whole file: versions from 10 on compress the contents and encrypt the
// first crypt_size bytes (cut to a multiple of 16); older ones encrypt all.
inline std::string envelope(std::string_view version, const std::string& contents,
                            std::uint32_t crypt_size = kDefaultCryptSize, std::uint32_t header_length = 144) {
  const bool compressed = std::stoi(std::string(version)) >= media::kItlCompressedFromVersion;
  std::string body = compressed ? zlib_compress(contents) : contents;
  std::size_t encrypted = compressed && crypt_size != 0 ? std::min<std::size_t>(crypt_size, body.size()) : body.size();
  encrypted -= encrypted % 16;
  body = aes_ecb(std::move(body), encrypted);
  const auto total = static_cast<std::uint32_t>(header_length + body.size());
  return envelope_header(version, header_length, total, compressed ? crypt_size : 0) + body;
}

}  // namespace tsl::testing::itl
