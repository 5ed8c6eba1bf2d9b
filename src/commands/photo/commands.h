// Commands of the photo family: read_exif (synchronous).
//
// Its reply, ExifData, is written as a JSON object with all seven keys in
// this order, null where the reader found nothing:
//   {"date_taken": "2021-03-04T10:20:30+02:00", "camera_make": "Canon",
//    "camera_model": "EOS 80D", "width": 6000, "height": 4000,
//    "gps_lat": -40.4462, "gps_lon": 144.9631}
// date_taken, camera_make and camera_model are texts; width and height
// integers; gps_lat and gps_lon numbers. The field rules are the reader's
// (media/exif_reader.h).
#pragma once

#include <span>

#include "lib/dispatcher.h"
#include "media/exif_reader.h"

namespace tsl {

std::span<const CommandSpec> photo_commands();

Json to_json(const media::ExifData& exif);

}  // namespace tsl
