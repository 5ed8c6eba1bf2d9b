// The EXIF reader: the date, camera and place of a photo, and its size.
//
//   Result<ExifData> r = read_exif("/photos/IMG_0001.JPG");
//   if (r) use(r->date_taken);   // "2021-03-04T10:20:30" or none
//
// Containers: JPEG, TIFF, PNG and WebP (and whatever else Exiv2 opens) are
// read by Exiv2; HEIF (HEIC, and AVIF) by libheif, whose "Exif" block is then
// decoded by Exiv2. Exiv2 0.27 finds no EXIF in the HEIF files libheif writes
// and reports their size wrongly, hence the split.
//
// Field rules (each field is none when its source is absent or unusable):
//  * date_taken: the first of DateTimeOriginal, DateTimeDigitized and
//    DateTime (IFD0) that holds a valid date and time "YYYY:MM:DD HH:MM:SS"
//    (dashes also accepted in the date, and "T" between date and time),
//    written "YYYY-MM-DDTHH:MM:SS"; followed by the matching OffsetTime
//    tag's "+HH:MM" / "-HH:MM" when the file records a valid one. A blank
//    or zero date ("0000:00:00 00:00:00", how cameras write "unknown") is
//    not a date, and the next tag is tried.
//  * camera_make, camera_model: Make and Model of IFD0, with surrounding
//    white space and NULs trimmed; none when nothing is left. Texts are
//    UTF-8, ill-formed bytes replaced by U+FFFD.
//  * width, height: the pixel size of the image as its container gives it
//    (for HEIF the primary image's, rotation applied); PixelXDimension and
//    PixelYDimension only when the container gives none.
//  * gps_lat, gps_lon: GPSLatitude / GPSLongitude (degrees, minutes,
//    seconds as rationals; fewer components allowed) in signed decimal
//    degrees, negative for the references "S" and "W"; none when a
//    denominator is 0 or the value lies beyond the globe (a latitude beyond
//    ±90°, a longitude beyond ±180°).
//
// Errors: the file system's text when the file cannot be opened (a folder
// gives "Is a directory (os error 21)", a FIFO or device "Path is not a
// file", see media/file_open.h); otherwise the image reader's own message
// when the image cannot be read.
//
// Thread-safe: the libraries are set up once, on first use (Exiv2's
// warnings muted, its XMP parser initialised, BMFF support on).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/record.h"
#include "lib/result.h"

namespace tsl::media {

struct ExifData {
  std::optional<std::string> date_taken;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> gps_lat;
  std::optional<double> gps_lon;

  bool operator==(const ExifData&) const = default;
};

Result<ExifData> read_exif(const std::string& path);

// The date rule above for one pair of tag values: "2021:03:04 10:20:30" and
// "+02:00" give "2021-03-04T10:20:30+02:00"; none when `date` is not valid.
std::optional<std::string> exif_date_text(std::string_view date, std::string_view offset);

}  // namespace tsl::media

// The reply record: written as a JSON object with all seven keys in this
// order, null where the reader found nothing:
//   {"date_taken": "2021-03-04T10:20:30+02:00", "camera_make": "Canon",
//    "camera_model": "EOS 80D", "width": 6000, "height": 4000,
//    "gps_lat": -40.4462, "gps_lon": 144.9631}
// Texts as strings, width and height as integers, the coordinates as numbers.
// Read back by the same keys (each optional).
template <>
struct tsl::de::Record<tsl::media::ExifData> {
  using M = tsl::media::ExifData;
  static constexpr std::string_view name = "ExifData";
  static inline const auto fields = std::make_tuple(
      optional("date_taken", &M::date_taken), optional("camera_make", &M::camera_make),
      optional("camera_model", &M::camera_model), optional("width", &M::width), optional("height", &M::height),
      optional("gps_lat", &M::gps_lat), optional("gps_lon", &M::gps_lon));
};
