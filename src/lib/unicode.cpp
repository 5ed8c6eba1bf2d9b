/*
 * Tests, repairs and lower-cases UTF-8 text with ICU. The repair runs the validity check first and
 * lower-casing runs the ASCII test first, so input that needs no ICU conversion skips it. The
 * functions share no state, and the converting ones return a new string.
 */
#include "lib/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tsl::unicode {
namespace {

// The root locale: the Unicode default mappings with no tailoring.
constexpr const char* kRootLocale = "";

}  // namespace

bool is_ascii(std::string_view text) {
  for (unsigned char ch : text)
    if (ch >= 0x80) return false;
  return true;
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    // Moves i past the sequence it reads, ill-formed or not, so the loop ends; an ill-formed one
    // leaves c negative.
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string well_formed_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  std::string out;
  out.reserve(text.size() + 8);
  std::int32_t i = 0;
  while (i < n) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // One bad byte becomes three: 61 FF 62 comes out as 61 EF BF BD 62.
    if (c < 0) out.append("\xEF\xBF\xBD");
    else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  if (is_ascii(text)) {
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  // The sink appends, so the copy made for the ASCII path must go first.
  out.clear();
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower(kRootLocale, 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, status);
  // Only an allocation failure or an over-long text fails; the text is then
  // left as it was rather than half converted.
  if (U_FAILURE(status)) out.assign(text);
  return out;
}

}  // namespace tsl::unicode
