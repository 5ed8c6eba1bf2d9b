// Find and replace inside a stem, for the rules remove_text and replace_text.
//
//   find_replace_text("a1b22", "(\\d+)", "[$1]", "All", true, true, nullptr)
//       == "a[1]b[22]"
//   find_replace_text("My_Photo_photo", "PHOTO", "", "All", false, false, nullptr)
//       == "My__"
//
// Two modes:
//  * Plain: the target is literal text. Case-insensitive matching searches
//    the whole-text lower-cased stem for the lower-cased target and applies
//    each match to the stem characters whose lowered forms it spans. An empty
//    target matches at every character boundary.
//  * Regular expression (RE2, default options): leftmost, non-overlapping
//    matches from left to right; an empty match right at the end of the
//    previous match is passed over. Under "All" the replacement's group
//    references are expanded per match ($$, $name, ${name}, $1, ${1}); under
//    "First" and "Last" it is inserted as written. A pattern RE2 rejects (its
//    syntax, or its size limits) is matched as plain text instead.
//
// Occurrence "First" replaces the first match, "Last" the last, any other text
// every match. Never fails: no match gives the stem unchanged. Pure and
// thread-safe; a compiled expression is only read.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tsl::rules {

// Compiles a pattern with RE2's default options (error logging off: the
// program writes nothing to the console). Returns null when RE2 rejects it.
std::unique_ptr<const re2::RE2> compile_pattern(std::string_view pattern);

// Pattern text -> compiled expression, built once per preview.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using RegexCache = std::unordered_map<std::string, std::unique_ptr<const re2::RE2>, TextHash, std::equal_to<>>;

// The new stem; see the header comment. `compiled` is the target already
// compiled (from the cache) or null, in which case regex mode compiles the
// target itself.
std::string find_replace_text(std::string_view stem, std::string_view target, std::string_view replacement,
                              std::string_view occurrence, bool regex, bool case_sensitive,
                              const re2::RE2* compiled);

}  // namespace tsl::rules
