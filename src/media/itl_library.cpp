/*
 * Turns the bytes of a binary library file into the list of its track locations. read_itl_header
 * checks the envelope, itl_contents decrypts the body and inflates it for newer versions, and
 * itl_contents_locations walks the resulting chunks in the byte order told by the first tag. The
 * steps run in that order, each handing its result to the next, and the first failure ends the run
 * with an error text. Lengths read from the file are compared with the space left before they are
 * used.
 */
#include "media/itl_library.h"

#include <openssl/evp.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace tsl::media {
namespace {

constexpr std::string_view kErrorPrefix = "Invalid iTunes library file: ";
// Also the size of the envelope's fixed part: the byte just before this offset holds the version
// text's length.
constexpr std::size_t kVersionOffset = 17;

Err invalid(const std::string& detail) { return Err(std::string(kErrorPrefix) + detail); }

std::uint32_t load_be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t load_le32(const unsigned char* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

int leading_number(std::string_view text) {
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || n > 100000) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Decrypts the first `length` bytes of `data` in place (length % 16 == 0).
Status decrypt_in_place(std::string& data, std::size_t length) {
  if (length == 0) return ok_status();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  auto* key = reinterpret_cast<const unsigned char*>(kItlBodyKey.data());
  auto* bytes = reinterpret_cast<unsigned char*>(data.data());
  int out = 0;
  // Padding is turned off because the encrypted part is cut at a block boundary and carries none.
  // With it on, the library would hold back the last block and the test of out against n below
  // would fail.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return invalid("the decryption could not start");
  // Processed in slices so that each length fits the library's int.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  // The slice size is a multiple of 16, as is length, so each call gets whole blocks and must
  // return as many bytes as it took. ECB blocks do not depend on one another, which lets the
  // output overwrite the input.
  for (std::size_t done = 0; done < length;) {
    int n = static_cast<int>(std::min(kSlice, length - done));
    if (EVP_DecryptUpdate(ctx.get(), bytes + done, &out, bytes + done, n) != 1 || out != n)
      return invalid("the decryption failed");
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

// Runs one zlib stream, given as consecutive pieces, through inflate. With
// `out` null the output goes to a scratch buffer and is only counted;
// otherwise into `out`, which holds `capacity` bytes. Returns the size.
Result<std::size_t> inflate_pass(std::initializer_list<std::string_view> pieces, char* out, std::size_t capacity) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return invalid("the decompression could not start");
  // Declared after inflateInit has succeeded, so inflateEnd runs on each later return, errors
  // included.
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&zs, &inflateEnd);
  static constexpr std::size_t kScratch = 1 << 16;
  std::unique_ptr<char[]> scratch(out == nullptr ? new char[kScratch] : nullptr);
  std::size_t produced = 0;
  // Feeds one piece to the shared stream state, so a compressed block may start in one piece and
  // finish in the next. The value is false when the piece is used up and the stream wants more.
  auto run = [&](const char* in, std::size_t in_left) -> Result<bool> {  // true at the stream's end
    do {
      const uInt in_chunk = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
      const uInt out_chunk =
          out == nullptr ? kScratch : static_cast<uInt>(std::min<std::size_t>(capacity - produced, 1u << 30));
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
      zs.avail_in = in_chunk;
      zs.next_out = reinterpret_cast<Bytef*>(out == nullptr ? scratch.get() : out + produced);
      zs.avail_out = out_chunk;
      const int rc = inflate(&zs, Z_NO_FLUSH);
      // No input taken and no output made means another call with the same buffers would change
      // nothing. Z_BUF_ERROR reports that same state and is therefore not treated as damage.
      const bool stuck = zs.avail_in == in_chunk && zs.avail_out == out_chunk;
      in += in_chunk - zs.avail_in;
      in_left -= in_chunk - zs.avail_in;
      produced += out_chunk - zs.avail_out;
      // Tested after each chunk, so the counting pass stops soon after the ceiling is passed,
      // having stored no more than the scratch buffer.
      if (produced > kItlMaxContentBytes) return invalid("the contents inflate to more than 1 GiB");
      if (rc == Z_STREAM_END) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR)
        return invalid(std::string("the compressed contents are damaged (zlib: ") + (zs.msg ? zs.msg : "error") + ")");
      if (stuck) return false;  // needs more input
    } while (true);
  };
  // An empty piece is harmless: inflate makes no progress, run returns false and the next piece
  // follows. Pieces after the stream's end are not looked at.
  for (auto piece : pieces) {
    auto ended = run(piece.data(), piece.size());
    if (!ended) return ended.err();
    if (*ended) return produced;
  }
  return invalid("the compressed contents end early");
}

// Inflates the stream in two passes, so that the contents are held once, in
// a buffer of their exact size.
Result<std::string> inflate_all(std::initializer_list<std::string_view> pieces) {
  auto size = inflate_pass(pieces, nullptr, 0);
  if (!size) return size.err();
  std::string out(*size, '\0');
  // The first pass has already held the size to the ceiling, and the same input yields the same
  // size again, so the buffer fits exactly. The price is inflating twice.
  auto again = inflate_pass(pieces, out.data(), out.size());
  if (!again) return again.err();
  return out;
}

// The chunk tags of one byte order.
struct Tags {
  std::string_view section, track, data;
  bool big_endian;
};
constexpr Tags kBigEndianTags{"hdsm", "htim", "hohm", true};
constexpr Tags kLittleEndianTags{"msdh", "mith", "mhoh", false};

// Walks the chunks in one forward sweep, holding a stack of section ends in place of recursion, so
// deep nesting costs heap memory and not call stack. It keeps a view of the contents and a
// reference to the tags, both of which must outlive it.
class ChunkWalker {
 public:
  ChunkWalker(std::string_view contents, const Tags& tags) : c_(contents), tags_(tags) {}

  Result<std::vector<std::string>> run() {
    std::vector<std::string> locations;
    // Ends of the sections that enclose `pos`, innermost last.
    std::vector<std::size_t> ends{c_.size()};
    std::size_t pos = 0;
    // The track whose hohm chunks follow: open from its htim to the next
    // htim or the end of its section (whether or not its record length
    // covers them); a location is taken once per track.
    bool track_open = false;
    bool track_has_location = false;
    while (true) {
      // Several sections may end at the same offset, hence a loop. The first entry, the end of the
      // contents, is never popped, so ends.back() stays valid.
      while (ends.size() > 1 && pos == ends.back()) {
        ends.pop_back();
        track_open = false;
      }
      if (pos == c_.size()) break;
      const std::size_t end = ends.back();
      // Eight bytes cover the tag and the header length, the two fields read next. Since pos never
      // passes end, the subtraction cannot wrap.
      if (end - pos < 8) return overrun("a chunk", pos);
      const std::string_view tag = c_.substr(pos, 4);
      const std::uint32_t header = u32(pos + 4);
      // The minimum of 8 also guarantees that pos moves forward on each round, so the walk ends.
      if (header < 8 || header > end - pos) return overrun(chunk_name(tag), pos);

      if (tag == tags_.section || tag == tags_.track || tag == tags_.data) {
        // A data chunk's type at offset 12 is read below, so its header must reach 16.
        const std::size_t fixed = tag == tags_.data ? 16 : tag == tags_.section ? 16 : 12;
        if (header < fixed) return invalid(chunk_name(tag) + " at offset " + std::to_string(pos) + " has a header of " +
                                           std::to_string(header) + " bytes, fewer than its fields need");
        const std::uint32_t total = u32(pos + 8);
        // Because total fits in the space left, a nested section's end never lies beyond that of
        // its parent.
        if (total < header || total > end - pos) return overrun(chunk_name(tag), pos);
        if (tag == tags_.section) {
          ends.push_back(pos + total);
          track_open = false;
          // Steps over the header alone, so that the chunks inside the section are visited next. A
          // section at 0 with header 96 and total 500 pushes 500 and continues at 96.
          pos += header;
        } else if (tag == tags_.track) {
          track_open = true;
          track_has_location = false;
          // The record length is checked but not skipped, since the track's data chunks may lie
          // inside it.
          pos += header;
        } else {
          if (track_open && !track_has_location && u32(pos + 12) == kItlLocationType) {
            auto text = location_text(pos, total);
            if (!text) return text.err();
            locations.push_back(std::move(*text));
            track_has_location = true;
          }
          // Data chunks are passed over whole, because their payload is text or other data and not
          // chunks.
          pos += total;
        }
      } else {
        pos += header;
      }
    }
    return locations;
  }

 private:
  std::uint32_t u32(std::size_t at) const {
    auto* p = reinterpret_cast<const unsigned char*>(c_.data() + at);
    return tags_.big_endian ? load_be32(p) : load_le32(p);
  }

  // `chunk "htim"`, unprintable bytes shown as "?".
  static std::string chunk_name(std::string_view tag) {
    std::string s = "chunk \"";
    for (unsigned char ch : tag) s.push_back((ch >= 0x20 && ch < 0x7f && ch != '"') ? static_cast<char>(ch) : '?');
    s.push_back('"');
    return s;
  }

  static Err overrun(const std::string& what, std::size_t pos) {
    return invalid(what + " at offset " + std::to_string(pos) + " runs past the end of its section");
  }

  // Reads the text of the data chunk at pos, whose record length the caller has already checked
  // against its section. Text without the UTF-16 flag is returned byte for byte.
  Result<std::string> location_text(std::size_t pos, std::uint32_t record) const {
    if (record < 40) return invalid("location at offset " + std::to_string(pos) + " is too short for its text");
    const std::uint32_t flag = u32(pos + 24);
    const std::uint32_t length = u32(pos + 28);
    // Written as a subtraction, which the test for 40 above keeps from wrapping; 40 + length could
    // overflow 32 bits. A record of 100 bytes has room for 60 bytes of text.
    if (length > record - 40) return overrun("location text", pos);
    std::string_view bytes = c_.substr(pos + 40, length);
    if (flag != 1) return std::string(bytes);
    if (length % 2 != 0) return invalid("location at offset " + std::to_string(pos) + " has UTF-16 text of odd length");
    std::u16string units(length / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      auto hi = static_cast<unsigned char>(bytes[2 * i]), lo = static_cast<unsigned char>(bytes[2 * i + 1]);
      // After the swap hi is the high byte in either order: "A" is 00 41 in big-endian text and 41
      // 00 in little-endian.
      if (!tags_.big_endian) std::swap(hi, lo);
      units[i] = static_cast<char16_t>((hi << 8) | lo);
    }
    std::string utf8;
    icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(utf8);
    return utf8;
  }

  std::string_view c_;
  const Tags& tags_;
};

}  // namespace

// Checks run in the order of the reads: the size first, so that offsets 4 and 16 exist, then the
// header length, then the version text within it.
Result<ItlHeader> read_itl_header(std::string_view file) {
  if (file.size() < kVersionOffset) return invalid("the file is too short for its header");
  if (file.substr(0, 4) != "hdfm") return invalid("the file does not start with \"hdfm\"");
  auto* p = reinterpret_cast<const unsigned char*>(file.data());
  ItlHeader h;
  h.header_length = load_be32(p + 4);
  if (h.header_length < kVersionOffset || h.header_length > file.size())
    return invalid("the header length " + std::to_string(h.header_length) + " does not fit the file of " +
                   std::to_string(file.size()) + " bytes");
  const std::size_t version_length = p[16];
  if (kVersionOffset + version_length > h.header_length) return invalid("the version text runs past the header");
  h.version = std::string(file.substr(kVersionOffset, version_length));
  h.major_version = leading_number(h.version);
  // Shorter headers end before this field, and crypt_size then stays 0, which itl_contents takes
  // as no limit.
  if (h.header_length >= kItlCryptSizeOffset + 4) h.crypt_size = load_be32(p + kItlCryptSizeOffset);
  return h;
}

// Returns a string of its own, so the caller may release the file's bytes afterwards.
Result<std::string> itl_contents(std::string_view file) {
  auto header = read_itl_header(file);
  if (!header) return header.err();
  const std::string_view body = file.substr(header->header_length);
  const bool compressed = header->major_version >= kItlCompressedFromVersion;
  std::size_t encrypted = body.size();
  // The crypt size counts for compressed versions alone; older files are decrypted over the whole
  // body whatever the field holds.
  if (compressed && header->crypt_size != 0) encrypted = std::min<std::size_t>(encrypted, header->crypt_size);
  // Cuts to whole AES blocks: a body of 1000 bytes with crypt size 100 has 96 bytes decrypted, and
  // the other 904 are used as they are.
  encrypted -= encrypted % 16;
  if (!compressed) {
    std::string contents(body);
    if (auto s = decrypt_in_place(contents, encrypted); !s) return s.err();
    return contents;
  }
  // Only the encrypted prefix is copied; the rest is inflated where it lies.
  std::string prefix(body.substr(0, encrypted));
  if (auto s = decrypt_in_place(prefix, encrypted); !s) return s.err();
  return inflate_all({prefix, body.substr(encrypted)});
}

Result<std::vector<std::string>> itl_contents_locations(std::string_view contents) {
  // An empty body is a library without tracks, not an error.
  if (contents.empty()) return std::vector<std::string>{};
  // Big-endian tags read "h..m" ("hdsm", "hdfm"), little-endian ones the
  // same backwards ("msdh", "mfdh").
  if (contents.size() >= 4 && contents[0] == 'h' && contents[3] == 'm')
    return ChunkWalker(contents, kBigEndianTags).run();
  if (contents.size() >= 4 && contents[0] == 'm' && contents[3] == 'h')
    return ChunkWalker(contents, kLittleEndianTags).run();
  return invalid("the contents do not start with a chunk tag (such as \"hdsm\" or \"msdh\")");
}

// Holds the file and its contents in memory together; a caller short of memory can run the two
// steps itself and drop the file's bytes in between.
Result<std::vector<std::string>> read_itl_locations(std::string_view file) {
  auto contents = itl_contents(file);
  if (!contents) return contents.err();
  return itl_contents_locations(*contents);
}

}  // namespace tsl::media
