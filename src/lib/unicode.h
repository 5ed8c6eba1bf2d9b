// The back end's one Unicode text module: lower-casing and the UTF-8 check,
// both backed by ICU.
//
//   unicode::to_lower("ÉTÉ")                 == "été"
//   unicode::to_lower("ΟΔΟΣ")                == "οδος" (final small sigma)
//   unicode::is_valid_utf8("ph\xFFoto")      == false
//   unicode::well_formed_utf8("ph\xFFoto")   == "ph\uFFFDoto"
//
// Lower-casing is the Unicode default mapping (root locale, no tailoring):
// full mappings and, over a whole text, the Final_Sigma rule; no locale of
// the process changes it. An ill-formed sequence is one maximal ill-formed
// subpart as ICU's U8_NEXT reads it. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tsl::unicode {

// True when every byte of `text` is below 0x80.
bool is_ascii(std::string_view text);

// True when `text` is well-formed UTF-8 (no surrogates, no over-long forms,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with each ill-formed sequence replaced by U+FFFD; a well-formed
// text comes back unchanged.
std::string well_formed_utf8(std::string_view text);

// The whole text lower-cased with the full default mapping. ASCII text takes
// a fast path with the same result.
std::string to_lower(std::string_view text);

}  // namespace tsl::unicode
