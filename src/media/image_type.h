// Image types told from a file's leading bytes, for cover pictures.
//
//   auto type = sniff_image(bytes);   // JPEG, PNG, GIF, BMP or WebP
//   if (type) use(type->mime_type);
//
// Pure and thread-safe.
#pragma once

#include <cstddef>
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

}  // namespace tsl::media
