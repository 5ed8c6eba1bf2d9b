/*
 * Tries two dates in turn: the EXIF date for a path whose extension is in the image list, then the
 * modification time. A missing or too short EXIF date simply falls through to the second, so only
 * a failed stat or time conversion gives none.
 */
#include "commands/organizer/date_folder.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "commands/files_index/extension_filter.h"
#include "commands/files_index/supported_extensions.h"
#include "media/exif_reader.h"

namespace tsl {
namespace {

bool is_image(const std::string& path) {
  static const std::unordered_set<std::string> images = [] {
    auto list = supported_extensions().images;
    return std::unordered_set<std::string>(list.begin(), list.end());
  }();
  auto ext = lowered_extension(path);
  return ext && images.count(*ext) > 0;
}

// "YYYY/MM" of an EXIF date text "YYYY-MM-DDTHH:MM:SS[offset]".
std::optional<std::string> exif_month(const std::string& path) {
  auto exif = media::read_exif(path);
  // Seven characters reach the end of the month, so the substr calls below stay within the text.
  if (!exif || !exif->date_taken || exif->date_taken->size() < 7) return std::nullopt;
  const std::string& date = *exif->date_taken;
  return date.substr(0, 4) + "/" + date.substr(5, 2);
}

}  // namespace

std::optional<std::string> date_folder(const std::string& path) {
  if (is_image(path))
    if (auto month = exif_month(path)) return month;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::tm local{};
  if (::localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) return std::nullopt;
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 123 and 6 give "2023/07".
  std::snprintf(text, sizeof text, "%04d/%02d", local.tm_year + 1900, local.tm_mon + 1);
  return std::string(text);
}

}  // namespace tsl
