/*
 * Builds the extension lists for images, videos, audio and documents, then merges them into
 * all_extensions. Every list passes through sorted_unique, so the order in which the literals are
 * written has no effect on the result.
 */
#include "commands/files_index/supported_extensions.h"

#include <algorithm>
#include <initializer_list>

namespace tsl {
namespace {

// Sorted by bytes, repeats dropped.
std::vector<std::string> sorted_unique(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  // unique drops only neighbouring repeats, so the sort has to come first.
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// An extension may stand in both lists: aiff is given twice for audio and comes out once.
std::vector<std::string> category(std::initializer_list<const char*> first, std::initializer_list<const char*> second) {
  std::vector<std::string> v(first.begin(), first.end());
  v.insert(v.end(), second.begin(), second.end());
  return sorted_unique(std::move(v));
}

}  // namespace

SupportedExtensions supported_extensions() {
  SupportedExtensions c;
  c.images = category({"jpg", "jpeg", "png", "gif", "webp", "bmp", "tiff", "tif", "heic", "svg", "raw", "cr2", "nef", "arw"},
                      {"jfif", "jpe", "dib", "wdp"});
  c.videos = category({"mp4", "mov", "mkv", "avi", "webm", "m4v", "wmv", "flv", "mpeg", "mpg", "ogv"},
                      {"asf", "3gp", "3g2", "ts", "vob"});
  c.audio = category({"mp3", "m4a", "aac", "wav", "flac", "ogg", "wma", "opus", "aiff", "alac"},
                     {"aiff", "aif", "mid", "midi"});
  c.documents = category({"pdf", "doc", "docx", "txt", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "rtf", "csv",
                          "md", "html", "htm", "xml", "json"},
                         {"pub", "accdb", "mdb", "one", "vsdx"});
  std::vector<std::string> all;
  // The four lists must be filled before this merge; an extension shared by two categories would
  // appear once.
  for (const auto* list : {&c.images, &c.videos, &c.audio, &c.documents}) all.insert(all.end(), list->begin(), list->end());
  c.all_extensions = sorted_unique(std::move(all));
  return c;
}

}  // namespace tsl
