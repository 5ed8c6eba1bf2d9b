#include "media/image_type.h"

namespace tsl::media {

std::optional<ImageType> sniff_image(std::string_view b) {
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
