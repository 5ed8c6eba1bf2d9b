// The date folder of the organizer: "YYYY/MM" of the day a file was taken.
//
//   date_folder("/photos/IMG_1.JPG")   // "2023/07"
//
// The date is the file's modification time in local time. None when the
// file's metadata cannot be read. Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace tsl {

std::optional<std::string> date_folder(const std::string& path);

}  // namespace tsl
