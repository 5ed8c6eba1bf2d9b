/*
 * Recognises five image formats by their leading signature bytes and reads pixel size, depth and
 * palette size from the format's header, without decoding the picture. image_geometry runs
 * sniff_image first and picks a reader by the extension it returns, so the readers rely on a
 * matched signature and check just the lengths and fields they go on to read. Numbers are
 * assembled byte by byte, big-endian for JPEG and PNG, little-endian for GIF, BMP and WebP.
 */
#include "media/image_type.h"

namespace tsl::media {

std::optional<ImageType> sniff_image(std::string_view b) {
  // substr clips at the end of b, so input shorter than a signature compares unequal instead of
  // reading past the end.
  auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
  if (starts("\xFF\xD8\xFF")) return ImageType{"image/jpeg", "jpg"};
  if (starts("\x89PNG\r\n\x1A\n")) return ImageType{"image/png", "png"};
  if (starts("GIF87a") || starts("GIF89a")) return ImageType{"image/gif", "gif"};
  if (starts("BM")) return ImageType{"image/bmp", "bmp"};
  if (starts("RIFF") && b.size() >= kImageSniffBytes && b.substr(8, 4) == "WEBP")
    return ImageType{"image/webp", "webp"};
  return std::nullopt;
}

}  // namespace tsl::media

namespace tsl::media {
namespace {

// The cast to unsigned char comes first, since a negative char would widen to 0xFFFFFFxx and spoil
// the shifts built on it. These helpers check no bounds: the caller must know that, say, be32 at i
// has i + 4 bytes to read.
std::uint32_t byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t be16(std::string_view b, std::size_t i) { return byte_at(b, i) << 8 | byte_at(b, i + 1); }
std::uint32_t be32(std::string_view b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
std::uint32_t le16(std::string_view b, std::size_t i) { return byte_at(b, i) | byte_at(b, i + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t i) { return le16(b, i) | byte_at(b, i + 2) << 16; }
std::uint32_t le32(std::string_view b, std::size_t i) { return le16(b, i) | le16(b, i + 2) << 16; }

constexpr std::uint32_t kPaletteDepth = 24;

// Hops from marker to marker, starting after the two-byte start marker, until a frame header gives
// the size.
std::optional<ImageGeometry> jpeg_geometry(std::string_view b) {
  std::size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (byte_at(b, pos) != 0xFF) return std::nullopt;
    const std::uint32_t marker = byte_at(b, pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or scan data before any frame
    const std::uint32_t length = be16(b, pos + 2);
    // C4, C8 and CC lie inside the frame range but are not frame headers, so they are stepped over
    // by length like other segments.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8 || pos + 10 > b.size()) return std::nullopt;
      // A frame stores its height before its width. Precision 8 with 3 components gives depth 24.
      return ImageGeometry{be16(b, pos + 7), be16(b, pos + 5), byte_at(b, pos + 4) * byte_at(b, pos + 9), 0};
    }
    // The length counts its own two bytes but not the marker's: length 16 at pos 2 puts the next
    // marker at 20. A length past the end of the data just ends the loop.
    pos += 2 + length;
  }
  return std::nullopt;
}

std::optional<ImageGeometry> png_geometry(std::string_view b) {
  // 8 signature bytes plus the whole IHDR chunk: length 4, type 4, data 13, checksum 4.
  if (b.size() < 8 + 25 || b.substr(12, 4) != "IHDR") return std::nullopt;
  const std::uint32_t bits = byte_at(b, 24), colour_type = byte_at(b, 25);
  ImageGeometry g{be32(b, 16), be32(b, 20), 0, 0};
  switch (colour_type) {
    case 0: g.depth = bits; break;
    case 2: g.depth = bits * 3; break;
    case 4: g.depth = bits * 2; break;
    case 6: g.depth = bits * 4; break;
    case 3: {
      g.depth = kPaletteDepth;
      // The chunks after IHDR, up to the palette.
      for (std::size_t pos = 8 + 25; pos + 8 <= b.size();) {
        const std::uint32_t length = be32(b, pos);
        const std::string_view type = b.substr(pos + 4, 4);
        if (type == "PLTE") {
          // A palette entry is three bytes, so a length of 768 means 256 colours.
          g.colours = length / 3;
          break;
        }
        if (type == "IDAT" || type == "IEND") break;
        // The 12 bytes are the chunk's length, type and checksum fields, which its length leaves
        // out.
        pos += 12 + static_cast<std::size_t>(length);
      }
      break;
    }
    default: return std::nullopt;
  }
  return g;
}

std::optional<ImageGeometry> gif_geometry(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  const std::uint32_t flags = byte_at(b, 10);
  // The low three bits hold the table's size as a power of two less one: 7 gives 1 << 8, or 256
  // entries.
  return ImageGeometry{le16(b, 6), le16(b, 8), kPaletteDepth, (flags & 0x80) ? 1u << ((flags & 0x07) + 1) : 0};
}

std::optional<ImageGeometry> bmp_geometry(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  const std::uint32_t header = le32(b, 14);
  ImageGeometry g;
  std::uint32_t used = 0;
  if (header == 12) {  // OS/2 core header: 16-bit sizes
    g = {le16(b, 18), le16(b, 20), le16(b, 24), 0};
  } else {
    if (header < 40 || b.size() < 50) return std::nullopt;
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    // Widened to 64 bits before negating, because the lowest 32-bit height has no positive 32-bit
    // counterpart.
    g = {le32(b, 18), static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height),
         le16(b, 28), 0};
    used = le32(b, 46);
  }
  if (g.depth >= 1 && g.depth <= 8) {
    // A zero count means the full palette for the bit depth, such as 16 entries for 4 bits. The
    // count must be worked out before depth is overwritten on the next line.
    g.colours = used != 0 ? used : 1u << g.depth;
    g.depth = kPaletteDepth;
  }
  return g;
}

std::optional<ImageGeometry> webp_geometry(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  // The mask keeps the 14 size bits; the two above them are a scaling hint.
  if (chunk == "VP8 " && b.substr(23, 3) == "\x9D\x01\x2A")
    return ImageGeometry{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF, 24, 0};
  if (chunk == "VP8L" && byte_at(b, 20) == 0x2F) {
    const std::uint32_t bits = le32(b, 21);
    // Both sizes are stored less one, packed in 14 bits each, with the alpha flag at bit 28: a
    // stored 599 is 600 pixels.
    return ImageGeometry{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, (bits >> 28) & 1 ? 32u : 24u, 0};
  }
  if (chunk == "VP8X")
    return ImageGeometry{le24(b, 24) + 1, le24(b, 27) + 1, (byte_at(b, 20) & 0x10) ? 32u : 24u, 0};
  return std::nullopt;
}

}  // namespace

std::optional<ImageGeometry> image_geometry(std::string_view bytes) {
  auto type = sniff_image(bytes);
  if (!type) return std::nullopt;
  std::optional<ImageGeometry> g;
  if (type->extension == "jpg") g = jpeg_geometry(bytes);
  else if (type->extension == "png") g = png_geometry(bytes);
  else if (type->extension == "gif") g = gif_geometry(bytes);
  else if (type->extension == "bmp") g = bmp_geometry(bytes);
  else g = webp_geometry(bytes);
  if (g && (g->width == 0 || g->height == 0)) return std::nullopt;
  return g;
}

}  // namespace tsl::media
