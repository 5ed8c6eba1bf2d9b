// The date folder of the organizer: "YYYY/MM" of the day a file was taken.
//
//   date_folder("/photos/IMG_1.JPG")   // "2023/07"
//
// For an image (an extension of the catalogue's images) the EXIF date taken
// (media/exif_reader.h) gives year and month as the camera wrote them; for
// any other file, and an image without a usable date, the modification time
// in local time does. None when the file's metadata cannot be read.
// Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace tsl {

std::optional<std::string> date_folder(const std::string& path);

}  // namespace tsl
