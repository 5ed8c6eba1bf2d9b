#include "rules/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tsl::rules {
namespace {

// The root locale: the Unicode default mappings with no tailoring.
constexpr const char* kRootLocale = "";

enum class Case { kLower, kUpper };

void map_case(Case which, std::string_view text, std::string& out, icu::Edits* edits) {
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (which == Case::kLower)
    icu::CaseMap::utf8ToLower(kRootLocale, 0, piece, sink, edits, status);
  else
    icu::CaseMap::utf8ToUpper(kRootLocale, 0, piece, sink, edits, status);
  if (U_FAILURE(status)) {
    // Only an allocation failure or an over-long text gets here; the text is
    // then left as it was rather than half converted.
    out.assign(text);
    if (edits != nullptr) edits->reset();
  }
}

void ascii_lower(std::string& s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
}

void ascii_upper(std::string& s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
}

std::string char_text(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

char32_t first_char(const std::string& s, char32_t fallback) {
  if (s.empty()) return fallback;
  std::size_t i = 0;
  bool well_formed = true;
  char32_t c = next_char(s, i, well_formed);
  return well_formed ? c : fallback;
}

}  // namespace

char32_t next_char(std::string_view text, std::size_t& i, bool& well_formed) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t length = text.size();
  UChar32 c;
  U8_NEXT(s, i, length, c);
  well_formed = c >= 0;
  return well_formed ? static_cast<char32_t>(c) : U'\uFFFD';
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  if (error) {
    append_utf8(out, U'\uFFFD');
    return;
  }
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  bool well_formed = true;
  for (std::size_t i = 0; i < text.size(); ++count) next_char(text, i, well_formed);
  return count;
}

std::size_t byte_offset_of_char(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  bool well_formed = true;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) next_char(text, i, well_formed);
  return i;
}

std::vector<std::size_t> char_boundaries(std::string_view text) {
  std::vector<std::size_t> out;
  out.reserve(text.size() + 1);
  std::size_t i = 0;
  bool well_formed = true;
  out.push_back(0);
  while (i < text.size()) {
    next_char(text, i, well_formed);
    out.push_back(i);
  }
  return out;
}

std::string to_upper_full(std::string_view text) {
  std::string out;
  if (is_ascii(text)) {
    out.assign(text);
    ascii_upper(out);
    return out;
  }
  map_case(Case::kUpper, text, out, nullptr);
  return out;
}

LoweredText to_lower_full_mapped(std::string_view text) {
  LoweredText result;
  auto fill_unchanged = [&](std::size_t source_begin, std::size_t source_stop) {
    // Unchanged bytes are the source bytes themselves: each maps to its own
    // character.
    std::size_t i = source_begin;
    bool well_formed = true;
    while (i < source_stop) {
      std::size_t start = i;
      next_char(text, i, well_formed);
      if (i > source_stop) i = source_stop;
      for (std::size_t k = start; k < i; ++k) {
        result.source_start.push_back(static_cast<std::uint32_t>(start));
        result.source_end.push_back(static_cast<std::uint32_t>(i));
      }
    }
  };
  if (is_ascii(text)) {
    result.text.assign(text);
    ascii_lower(result.text);
    result.source_start.resize(text.size() + 1);
    result.source_end.resize(text.size() + 1);
    for (std::size_t k = 0; k < text.size(); ++k) {
      result.source_start[k] = static_cast<std::uint32_t>(k);
      result.source_end[k] = static_cast<std::uint32_t>(k + 1);
    }
    result.source_start[text.size()] = result.source_end[text.size()] = static_cast<std::uint32_t>(text.size());
    return result;
  }
  icu::Edits edits;
  map_case(Case::kLower, text, result.text, &edits);
  result.source_start.reserve(result.text.size() + 1);
  result.source_end.reserve(result.text.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  auto it = edits.getFineIterator();
  while (it.next(status)) {
    auto source_index = static_cast<std::size_t>(it.sourceIndex());
    auto old_length = static_cast<std::size_t>(it.oldLength());
    auto new_length = static_cast<std::size_t>(it.newLength());
    if (it.hasChange()) {
      for (std::size_t k = 0; k < new_length; ++k) {
        result.source_start.push_back(static_cast<std::uint32_t>(source_index));
        result.source_end.push_back(static_cast<std::uint32_t>(source_index + old_length));
      }
    } else {
      fill_unchanged(source_index, source_index + old_length);
    }
  }
  if (U_FAILURE(status) || result.source_start.size() != result.text.size()) {
    // The edits did not describe the result (conversion failed): match on the
    // text as it is.
    result.text.assign(text);
    result.source_start.clear();
    result.source_end.clear();
    fill_unchanged(0, text.size());
  }
  result.source_start.push_back(static_cast<std::uint32_t>(text.size()));
  result.source_end.push_back(static_cast<std::uint32_t>(text.size()));
  return result;
}

std::string char_to_upper_full(char32_t c) {
  if (c < 0x80) {
    char ch = static_cast<char>(c);
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return std::string(1, ch);
  }
  std::string out;
  map_case(Case::kUpper, char_text(c), out, nullptr);
  return out;
}

std::string char_to_lower_full(char32_t c) {
  if (c < 0x80) {
    char ch = static_cast<char>(c);
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return std::string(1, ch);
  }
  std::string out;
  map_case(Case::kLower, char_text(c), out, nullptr);
  return out;
}

bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

char32_t first_char_of_upper(char32_t c) { return first_char(char_to_upper_full(c), c); }

char32_t first_char_of_lower(char32_t c) { return first_char(char_to_lower_full(c), c); }

}  // namespace tsl::rules
