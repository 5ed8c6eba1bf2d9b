// Commands of the photo family: read_exif (synchronous). Its reply is the
// ExifData record of media/exif_reader.h, written by that record's rules.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> photo_commands();

}  // namespace tsl
