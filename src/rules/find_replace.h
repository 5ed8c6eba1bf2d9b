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
//  * Regular expression: leftmost-first, non-overlapping matches from left to
//    right; an empty match right at the end of the previous match is passed
//    over. Under "All" the replacement's group references are expanded per
//    match ($$, $name, ${name}, $1, ${1}); under "First" and "Last" it is
//    inserted as written. A pattern outside the dialect (its syntax, or its
//    size limits) is matched as plain text instead.
//
// The dialect is RE2's (no look-around, no back-references, counted
// repetition up to 1000), plus (?<name>...) for named groups, with Unicode
// classes: \w, \d, \s, \b and their negations, and the POSIX classes, follow
// the Unicode properties (letters and digits of every script, every space
// separator). RE2 decides what is in the dialect; PCRE2 (UTF, UCP, JIT)
// matches, since RE2's classes and word boundary are ASCII-only. "." does
// not match a line feed, "$" is the end of the text unless (?m) is set; \C
// (one byte, which could cut a character) is outside the dialect.
// Matching is bounded: a name on which a pattern would backtrack past the
// match limit is left unchanged.
//
// Occurrence "First" replaces the first match, "Last" the last, any other text
// every match. Never fails: no match gives the stem unchanged. Pure and
// thread-safe; a compiled expression is only read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tsl::rules {

// Patterns longer than this, or with groups nested deeper than this, are
// not compiled (and so are matched as plain text).
inline constexpr std::size_t kMaxPatternBytes = 64 * 1024;
inline constexpr std::size_t kMaxPatternNesting = 1000;

// Work limit of one search (backtracking steps); past it the search gives up
// and the name is left unchanged.
inline constexpr std::uint32_t kMatchLimit = 200000;

// A compiled regular expression. Only read once built, so one may serve
// several threads.
class CompiledPattern {
 public:
  struct Engine;  // the matcher's own objects
  explicit CompiledPattern(std::unique_ptr<Engine> engine);
  ~CompiledPattern();
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;
  const Engine& engine() const { return *engine_; }

 private:
  std::unique_ptr<Engine> engine_;
};

// Compiles a pattern of the dialect above; writes nothing to the console.
// Returns null when the pattern is outside it or beyond the limits above.
std::unique_ptr<const CompiledPattern> compile_pattern(std::string_view pattern);

// Pattern text -> compiled expression, built once per preview.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using RegexCache = std::unordered_map<std::string, std::unique_ptr<const CompiledPattern>, TextHash, std::equal_to<>>;

// The new stem; see the header comment. `compiled` is the target already
// compiled (from the cache) or null, in which case regex mode compiles the
// target itself.
std::string find_replace_text(std::string_view stem, std::string_view target, std::string_view replacement,
                              std::string_view occurrence, bool regex, bool case_sensitive,
                              const CompiledPattern* compiled);

// find_replace_text that stops once the new stem would pass `max_bytes`
// (the text is never built beyond it) and then gives none.
std::optional<std::string> find_replace_bounded(std::string_view stem, std::string_view target,
                                                std::string_view replacement, std::string_view occurrence, bool regex,
                                                bool case_sensitive, const CompiledPattern* compiled,
                                                std::size_t max_bytes);

// A replacement's group references read once against one compiled pattern,
// for a rule applied to many stems.
struct ReplaceTemplate;
std::shared_ptr<const ReplaceTemplate> parse_replacement(const CompiledPattern& compiled,
                                                         std::string_view replacement);

// find_replace_bounded in regular-expression mode with the target compiled
// and `replacement` already parsed (`parsed` is parse_replacement of it).
std::optional<std::string> regex_replace_bounded(std::string_view stem, const CompiledPattern& compiled,
                                                 const ReplaceTemplate& parsed, std::string_view replacement,
                                                 std::string_view occurrence, std::size_t max_bytes);

}  // namespace tsl::rules
