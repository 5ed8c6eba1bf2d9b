// Image types and sizes told from a file's leading bytes, for cover
// pictures.
//
//   auto type = sniff_image(bytes);   // JPEG, PNG, GIF, BMP or WebP
//   if (type) use(type->mime_type);
//   auto size = image_geometry(bytes); // 600 x 600, 24 bits
//
// Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsl::media {

struct ImageType {
  std::string mime_type;  // "image/jpeg"
  std::string extension;  // "jpg"
};

// Bytes needed to tell every type apart (WebP's "RIFF....WEBP").
inline constexpr std::size_t kImageSniffBytes = 12;

// The type whose signature `bytes` starts with, or none.
std::optional<ImageType> sniff_image(std::string_view bytes);

// What a FLAC picture block records of its image, read from the image's
// header the way metaflac reads it:
//  * JPEG: the first frame header (SOF0 to SOF15); depth is its sample
//    precision times its components (24 for colour, 8 for grey).
//  * PNG: IHDR; depth is the bit depth times the samples of the colour
//    type (grey 1, grey + alpha 2, RGB 3, RGBA 4).
//  * BMP: the DIB header's size and bits per pixel (a bottom-up height is
//    given as positive).
//  * WebP: the VP8, VP8L or VP8X header; depth 32 with alpha, else 24.
//  * Indexed images (a PNG with a palette, a GIF, a BMP of 8 bits or fewer)
//    have depth 24, the depth of their palette's entries, and `colours` the
//    number of entries (a GIF's global colour table; 0 when it has none).
//    `colours` is 0 for every other image.
// None when the header is missing, cut short or gives a zero size.
struct ImageGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;    // bits per pixel
  std::uint32_t colours = 0;  // palette entries of an indexed image

  bool operator==(const ImageGeometry&) const = default;
};
std::optional<ImageGeometry> image_geometry(std::string_view bytes);

}  // namespace tsl::media
