/*
 * Turns filter texts and file names into lower-cased extensions that can be compared byte for
 * byte. Both sides go through unicode::to_lower, and a match depends on that. ScanExtensionFilter
 * keeps the parsed set and tests one path at a time against it.
 */
#include "commands/files_index/extension_filter.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commands/files_index/index_entry.h"
#include "lib/path_text.h"
#include "lib/unicode.h"

namespace tsl {
namespace {

// Only leading dots go: "..tar.gz" gives "tar.gz", and "..." gives the empty text.
std::string_view strip_leading_dots(std::string_view s) {
  std::size_t i = s.find_first_not_of('.');
  return i == std::string_view::npos ? std::string_view{} : s.substr(i);
}

// `s` (valid UTF-8) without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t begin = 0;
  int32_t end = static_cast<int32_t>(s.size());
  // U8_NEXT moves i past the character it reads, so begin follows only once that character proved
  // to be white space. A negative c marks ill-formed bytes and ends the trimming.
  while (begin < end) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string single_extension_filter(std::string_view text) { return unicode::to_lower(strip_leading_dots(text)); }

ExtensionSet parse_extension_filter(std::string_view text) {
  ExtensionSet set;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Trimming comes first, or the space in " .JPG" would shield the dot.
    std::string ext = unicode::to_lower(strip_leading_dots(trim_white_space(piece)));
    if (!ext.empty()) set.insert(std::move(ext));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return set;
}

std::optional<std::string> lowered_extension(std::string_view path) {
  auto ext = path_text::extension(path);
  if (!ext) return std::nullopt;
  if (!path_text::is_valid_utf8(*ext)) return std::string();
  return unicode::to_lower(*ext);
}

ScanExtensionFilter ScanExtensionFilter::from_text(const std::optional<std::string>& text) {
  ScanExtensionFilter filter;
  // A text such as "," gives a set that is present but empty, so no file passes; an unset one lets
  // all pass.
  if (text && !text->empty()) filter.set = parse_extension_filter(*text);
  return filter;
}

bool ScanExtensionFilter::passes(std::string_view path) const {
  if (!set) return true;
  auto ext = lowered_extension(path);
  return ext && !ext->empty() && set->count(*ext) > 0;
}

}  // namespace tsl
