/*
 * read_exif turns one photo into an ExifData record. It sets up the libraries, opens the path to
 * get the file system's verdict and the leading bytes, then hands the path to the libheif or the
 * Exiv2 reader. Both end in fields_of, so the same field rules apply whichever library parsed the
 * container. A tag that is absent or unusable becomes an empty optional, while a file that cannot
 * be opened or parsed becomes an Err.
 */
#include "media/exif_reader.h"

#include <libheif/heif.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

// Exiv2 0.27's headers use std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "lib/os_error.h"
#include "lib/path_text.h"
#include "media/file_open.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tsl::media {
namespace {

// Exiv2's settings and XMP parser are process-wide state, so call_once makes concurrent first
// callers wait until the setup is complete.
void set_up_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
    heif_init(nullptr);
  });
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Has no overflow check: callers pass two or four characters that is_digits has already accepted.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

std::string trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The pointer refers into `data` and is valid only while `data` lives unchanged; null when the key
// is absent.
const Exiv2::Exifdatum* find(const Exiv2::ExifData& data, const char* key) {
  auto it = data.findKey(Exiv2::ExifKey(key));
  return it == data.end() ? nullptr : &*it;
}

// Never returns an empty text, which coordinate_of relies on when it calls front() on the
// reference.
std::optional<std::string> text_of(const Exiv2::ExifData& data, const char* key) {
  const auto* d = find(data, key);
  if (d == nullptr) return std::nullopt;
  std::string s = path_text::lossy_text(trim(d->toString()));
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<std::uint32_t> dimension_of(const Exiv2::ExifData& data, const char* key) {
  const auto* d = find(data, key);
  if (d == nullptr || d->count() == 0) return std::nullopt;
  // The signed value is tested before the cast, so 0, negatives and values above 32 bits become
  // none instead of wrapping.
  long v = d->toLong(0);
  if (v <= 0 || v > 0xFFFFFFFFL) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Degrees beyond `limit` (90 for a latitude, 180 for a longitude) are no
// place on the globe: none.
std::optional<double> coordinate_of(const Exiv2::ExifData& data, const char* key, const char* ref_key,
                                    char negative_ref, double limit) {
  const auto* d = find(data, key);
  if (d == nullptr || d->count() == 0) return std::nullopt;
  double value = 0, scale = 1;
  // Components are divided by 1, 60 and 3600 in turn: 40, 26 and 46.302 give 40 + 0.43333 +
  // 0.01286, about 40.4462. Components past the third are ignored, and one zero denominator
  // discards the whole coordinate.
  for (long i = 0; i < d->count() && i < 3; ++i, scale *= 60) {
    Exiv2::Rational r = d->toRational(i);
    if (r.second == 0) return std::nullopt;
    value += static_cast<double>(r.first) / r.second / scale;
  }
  if (!(value >= -limit && value <= limit)) return std::nullopt;
  auto ref = text_of(data, ref_key);
  // Lower-case references count too. With no reference the value keeps its sign, so 40.4462
  // becomes -40.4462 only when "S" or "s" is recorded.
  if (ref && (ref->front() == negative_ref || ref->front() == negative_ref + ('a' - 'A'))) value = -value;
  return value;
}

std::optional<std::string> date_taken(const Exiv2::ExifData& data) {
  static constexpr const char* kPairs[][2] = {
      {"Exif.Photo.DateTimeOriginal", "Exif.Photo.OffsetTimeOriginal"},
      {"Exif.Photo.DateTimeDigitized", "Exif.Photo.OffsetTimeDigitized"},
      {"Exif.Image.DateTime", "Exif.Photo.OffsetTime"},
  };
  for (const auto& [date_key, offset_key] : kPairs) {
    auto date = text_of(data, date_key);
    if (!date) continue;
    // The offset comes from the same row as the date, so one tag's zone is never attached to
    // another tag's time. A date that is present but invalid falls through to the next row.
    auto text = exif_date_text(*date, text_of(data, offset_key).value_or(""));
    if (text) return text;
  }
  return std::nullopt;
}

ExifData fields_of(const Exiv2::ExifData& data, int pixel_width, int pixel_height) {
  ExifData out;
  out.date_taken = date_taken(data);
  out.camera_make = text_of(data, "Exif.Image.Make");
  out.camera_model = text_of(data, "Exif.Image.Model");
  // Width and height are taken as a pair: if the container lacks either one, both come from the
  // EXIF tags, so the two sources are never mixed.
  if (pixel_width > 0 && pixel_height > 0) {
    out.width = static_cast<std::uint32_t>(pixel_width);
    out.height = static_cast<std::uint32_t>(pixel_height);
  } else {
    out.width = dimension_of(data, "Exif.Photo.PixelXDimension");
    out.height = dimension_of(data, "Exif.Photo.PixelYDimension");
  }
  out.gps_lat = coordinate_of(data, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S', 90);
  out.gps_lon = coordinate_of(data, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W', 180);
  return out;
}

Result<ExifData> read_with_exiv2(const std::string& path) {
  // The try block also covers fields_of, since Exiv2's value conversions can throw as well as its
  // parsing.
  try {
    // Always the file itself: Exiv2 would read "-" as standard input and
    // "http://..." from the network.
    auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(path)));
    if (image.get() == nullptr) return Err("The file contains data of an unknown image type");
    // The EXIF data and pixel size are filled in by this call, so it must precede fields_of.
    image->readMetadata();
    return fields_of(image->exifData(), image->pixelWidth(), image->pixelHeight());
  } catch (const std::exception& e) {
    return Err(e.what());
  }
}

Result<ExifData> read_with_libheif(const std::string& path) {
  // Declared before `handle`, so the context is released after the image handle taken from it.
  std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), &heif_context_free);
  if (!ctx) return Err("Failed to allocate a HEIF context");
  heif_error err = heif_context_read_from_file(ctx.get(), path.c_str(), nullptr);
  if (err.code != heif_error_Ok) return Err(err.message);
  heif_image_handle* raw = nullptr;
  err = heif_context_get_primary_image_handle(ctx.get(), &raw);
  if (err.code != heif_error_Ok) return Err(err.message);
  std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(raw, &heif_image_handle_release);

  // Stays empty when the file has no usable "Exif" block; the result then carries the pixel size
  // alone.
  Exiv2::ExifData data;
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) == 1) {
    std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle.get(), id));
    if (!block.empty() && heif_image_handle_get_metadata(handle.get(), id, block.data()).code == heif_error_Ok &&
        block.size() >= 4) {
      // The block opens with the big-endian offset of the TIFF header.
      const std::size_t offset = (std::size_t{block[0]} << 24) | (std::size_t{block[1]} << 16) |
                                 (std::size_t{block[2]} << 8) | block[3];
      // block.size() is known to be at least 4 here, so the subtraction cannot wrap, and the test
      // keeps the start of the data inside the block. With an offset of 6, decoding starts at byte
      // 10, past the four offset bytes and six more.
      if (offset <= block.size() - 4) {
        try {
          Exiv2::ExifParser::decode(data, block.data() + 4 + offset, static_cast<uint32_t>(block.size() - 4 - offset));
        } catch (const std::exception& e) {
          return Err(e.what());
        }
      }
    }
  }
  return fields_of(data, heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
}

}  // namespace

std::optional<std::string> exif_date_text(std::string_view date, std::string_view offset) {
  // "YYYY:MM:DD HH:MM:SS", positions fixed; anything after the seconds
  // (sub-seconds, a zone some writers append) is ignored.
  if (date.size() < 19) return std::nullopt;
  const char ds = date[4];
  // Both date separators must be the same character: "2021-03-04" passes, "2021:03-04" does not.
  // The length test above makes every fixed index valid.
  if ((ds != ':' && ds != '-') || date[7] != ds || (date[10] != ' ' && date[10] != 'T') || date[13] != ':' ||
      date[16] != ':')
    return std::nullopt;
  std::string_view parts[6] = {date.substr(0, 4),  date.substr(5, 2),  date.substr(8, 2),
                               date.substr(11, 2), date.substr(14, 2), date.substr(17, 2)};
  for (auto p : parts)
    if (!is_digits(p)) return std::nullopt;
  const int year = number(parts[0]), month = number(parts[1]), day = number(parts[2]);
  const int hour = number(parts[3]), minute = number(parts[4]), second = number(parts[5]);
  // Second 60 is let through for leap seconds. Year 0 is refused, which is what turns an all-zero
  // date into none.
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::string out = std::string(parts[0]) + "-" + std::string(parts[1]) + "-" + std::string(parts[2]) + "T" +
                    std::string(parts[3]) + ":" + std::string(parts[4]) + ":" + std::string(parts[5]);
  // A malformed or out-of-range offset is dropped without losing the date: "+02:00" is appended,
  // "+15:00" is not. The digit tests come before number(), which needs them.
  if (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && is_digits(offset.substr(1, 2)) &&
      offset[3] == ':' && is_digits(offset.substr(4, 2)) && number(offset.substr(1, 2)) <= 14 &&
      number(offset.substr(4, 2)) <= 59)
    out += offset;
  return out;
}

Result<ExifData> read_exif(const std::string& path) {
  set_up_libraries();
  // The file system's verdict first, and the first bytes to tell HEIF apart.
  unsigned char head[64];
  ssize_t n = 0;
  {
    auto file = open_regular_file(path);
    if (!file) return file.err();
    while ((n = ::read(file->fd(), head, sizeof head)) < 0 && errno == EINTR) {
    }
    if (n < 0) return Err(os_error_text(errno));
  }
  // heif_check_filetype needs 12 bytes to judge the type, so a shorter file goes to Exiv2, as does
  // a HEIF variant that libheif does not report as supported.
  if (n >= 12 && heif_check_filetype(head, static_cast<int>(n)) == heif_filetype_yes_supported)
    return read_with_libheif(path);
  return read_with_exiv2(path);
}

}  // namespace tsl::media
