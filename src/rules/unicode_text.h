// Unicode helpers of the rule engine, all backed by ICU.
//
//   code_point_count("été")            == 3
//   to_lower_full("ΟΔΟΣ")              == "οδος" with a final small sigma
//   to_upper_full("straße")            == "STRASSE"
//   byte_offset_of_char("été", 1)      == 2
//
// Texts are UTF-8. A character is a Unicode scalar value (code point); an
// ill-formed byte sequence counts as one character and is carried through
// unchanged where a text is cut or copied. Case conversion is the Unicode
// default (root locale, no tailoring): full mappings, and when lower-casing a
// whole text the Final_Sigma rule. All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/unicode.h"

namespace tsl::rules {

// Number of characters in `text`.
std::size_t code_point_count(std::string_view text);

// Byte offset where character number `n` (from 0) starts; text.size() when
// n >= the number of characters.
std::size_t byte_offset_of_char(std::string_view text, std::size_t n);

// Byte offsets of every character boundary, both ends included (so a text of
// n characters gives n + 1 offsets, an empty text gives {0}).
std::vector<std::size_t> char_boundaries(std::string_view text);

// Whole-text default case conversion (full mappings; Final_Sigma when
// lower-casing). Lower-casing is the back end's one (lib/unicode.h).
inline std::string to_lower_full(std::string_view text) { return unicode::to_lower(text); }
std::string to_upper_full(std::string_view text);

// The lower-cased text together with, for each character of the result, where
// it came from: map[k] is the source byte range of the source character whose
// lowered form holds result byte k. Used to carry matches found in the lowered
// text back to the original characters.
struct LoweredText {
  std::string text;
  // One entry per result byte, plus one for the end: the start and end of the
  // source character that produced that byte (for the end entry both are the
  // source size).
  std::vector<std::uint32_t> source_start;
  std::vector<std::uint32_t> source_end;
};
LoweredText to_lower_full_mapped(std::string_view text);

// Per-character full mappings, without context (no Final_Sigma).
std::string char_to_upper_full(char32_t c);
std::string char_to_lower_full(char32_t c);

// The Unicode Uppercase property / the White_Space set.
bool is_uppercase(char32_t c);
bool is_white_space(char32_t c);

// The first character of a text's full mapping, as a code point.
char32_t first_char_of_upper(char32_t c);
char32_t first_char_of_lower(char32_t c);

// Appends `c` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Decodes the character at byte `i` of `text`, moving `i` past it. An
// ill-formed sequence yields U+FFFD and moves `i` past that sequence only.
char32_t next_char(std::string_view text, std::size_t& i, bool& well_formed);

// True when every byte of `text` is below 0x80; the text with each
// ill-formed UTF-8 sequence replaced by U+FFFD (lib/unicode.h).
using unicode::is_ascii;
using unicode::well_formed_utf8;

}  // namespace tsl::rules
