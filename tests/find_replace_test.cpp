// Table tests of find_replace_text in both modes.
#include <gtest/gtest.h>

#include <chrono>

#include "rules/chain/find_replace.h"

namespace tsl::rules {
namespace {

// One row of input and expected output. The occurrence is matched exactly: "First" and "Last" pick
// one match, and another text, even "first", means all.
struct FrCase {
  const char* name;
  const char* stem;
  const char* target;
  const char* replacement;
  const char* occurrence;
  bool regex;
  bool case_sensitive;
  const char* want;
};

// With the cache, a regex row is compiled here and passed in; otherwise the null pointer leaves
// compiling to the call. The unique_ptr keeps the pattern alive until the call has returned. The
// message names the route, since one table may run through both.
void check(const std::vector<FrCase>& cases, bool with_cache) {
  for (const FrCase& c : cases) {
    std::unique_ptr<const re2::RE2> compiled = with_cache && c.regex ? compile_pattern(c.target) : nullptr;
    EXPECT_EQ(find_replace_text(c.stem, c.target, c.replacement, c.occurrence, c.regex, c.case_sensitive, compiled.get()),
              c.want)
        << c.name << (with_cache ? " (compiled beforehand)" : " (compiled in the call)");
  }
}

// Matches are taken from the left without overlap, so "aaa" holds "aa" once, at the start, and
// "Last" gives "ba". The case-insensitive rows guard the mapping from lowered text back to the
// original: the Kelvin sign shrinks from three bytes to a one-byte k, and U+0130 grows into i plus
// a combining dot, so offsets in the two texts differ. A match on that i must replace the whole
// original character.
const std::vector<FrCase> kPlain = {
    {"first", "photo_of_moon", "o", "0", "First", false, true, "ph0to_of_moon"},
    {"last", "photo_of_moon", "o", "0", "Last", false, true, "photo_of_mo0n"},
    {"all", "photo_of_moon", "o", "0", "All", false, true, "ph0t0_0f_m00n"},
    {"other occurrence text means all", "photo_of_moon", "o", "0", "first", false, true, "ph0t0_0f_m00n"},
    {"non-overlapping", "aaaa", "aa", "b", "All", false, true, "bb"},
    {"last of non-overlapping", "aaa", "aa", "b", "Last", false, true, "ba"},
    {"case-insensitive keeps untouched case", "My_Photo_photo", "PHOTO", "", "All", false, false, "My__"},
    {"Kelvin sign maps back to its own character", "\u212a_x_", "x", "y", "All", false, false, "\u212a_y_"},
    {"Kelvin sign matched by k", "a\u212ab", "K", "-", "All", false, false, "a-b"},
    {"replaced text is not searched again", "aa", "a", "aa", "All", false, true, "aaaa"},
    {"empty target all", "abc", "", "-", "All", false, true, "-a-b-c-"},
    {"empty target first", "abc", "", "-", "First", false, true, "-abc"},
    {"empty target last", "abc", "", "-", "Last", false, true, "abc-"},
    {"empty target counts characters", "é", "", "-", "All", false, true, "-é-"},
    {"empty target empty replacement", "abc", "", "", "All", false, true, "abc"},
    {"empty target case-insensitive", "Ab", "", "-", "All", false, false, "-A-b-"},
    {"no match keeps the case", "ABC", "x", "y", "All", false, false, "ABC"},
    {"no normalisation", "e\u0301", "\u00e9", "x", "All", false, false, "e\u0301"},
    {"final sigma on the lowered stem", "ΟΔΟΣ", "ς", "s", "All", false, false, "ΟΔΟs"},
    {"sharp s vs ss: no full folding", "STRASSE", "ß", "x", "All", false, false, "STRASSE"},
    {"U+0130 covered whole", "İx", "i", "y", "All", false, false, "yx"},
    {"U+0130 with an empty target has no doubled boundary", "İ", "", "-", "All", false, false, "-İ-"},
    {"regex metacharacters are literal in plain mode", "a.b", ".", "-", "All", false, true, "a-b"},
};

// Group references expand only under "All"; "First" and "Last" insert the replacement as it is. An
// unbraced name runs as far as word characters go, so "$1a" asks for a group called 1a, finds none
// and inserts nothing, while "${1}a" gives "1a". For "a*" on "baaac" the matches are the empty one
// before b, then "aaa", then the empty one at the end; none is counted directly after "aaa", hence
// "-b-c-".
const std::vector<FrCase> kRegex = {
    {"first", "a1b22c333", "\\d+", "#", "First", true, true, "a#b22c333"},
    {"last", "a1b22c333", "\\d+", "#", "Last", true, true, "a1b22c#"},
    {"all", "a1b22c333", "\\d+", "#", "All", true, true, "a#b#c#"},
    {"groups expand under all", "a1b22", "(\\d+)", "[$1]", "All", true, true, "a[1]b[22]"},
    {"no expansion under first", "a1b22", "(\\d+)", "[$1]", "First", true, true, "a[$1]b22"},
    {"no expansion under last", "a1b22", "(\\d+)", "[$1]", "Last", true, true, "a1b[$1]"},
    {"two dollars are one", "a1b2", "\\d", "$$", "All", true, true, "a$b$"},
    {"missing name stands for nothing", "a1b2", "\\d", "$x", "All", true, true, "ab"},
    {"name is the longest word run", "a1", "(\\d)", "$1a", "All", true, true, "a"},
    {"braces end the name", "a1", "(\\d)", "${1}a", "All", true, true, "a1a"},
    {"named group", "x12y", "(?P<num>\\d+)", "<$num>", "All", true, true, "x<12>y"},
    {"named group in braces", "x12y", "(?P<num>\\d+)", "<${num}>", "All", true, true, "x<12>y"},
    {"group 0", "ab", "b", "[$0]", "All", true, true, "a[b]"},
    {"group that did not take part", "ab", "(x)?b", "[$1]", "All", true, true, "a[]"},
    {"group number past the last", "ab", "(b)", "[$2]", "All", true, true, "a[]"},
    {"huge group number", "ab", "(b)", "[$99999999999999]", "All", true, true, "a[]"},
    {"dollar at the end", "ab", "b", "x$", "All", true, true, "ax$"},
    {"dollar before a space", "ab", "b", "$ x", "All", true, true, "a$ x"},
    {"dollar before a hyphen", "ab", "b", "$-", "All", true, true, "a$-"},
    {"unclosed brace", "ab", "(b)", "${1", "All", true, true, "a${1"},
    {"empty braces name nothing", "ab", "b", "${}", "All", true, true, "a"},
    {"regex ignores the case flag", "abc", "ABC", "x", "All", true, false, "abc"},
    {"inline flag", "abc", "(?i)ABC", "x", "All", true, true, "x"},
    {"dot does not match a line feed", "a\nb", "a.b", "x", "All", true, true, "a\nb"},
    {"unicode aware", "été", "^.", "x", "First", true, true, "xté"},
    {"empty matches, leftmost non-overlapping", "baaac", "a*", "-", "All", true, true, "-b-c-"},
    {"empty pattern", "ab", "", "-", "All", true, true, "-a-b-"},
    {"empty pattern, last", "ab", "", "-", "Last", true, true, "ab-"},
    {"anchor only at the start", "aaa", "^a", "x", "All", true, true, "xaa"},
    {"no match", "abc", "\\d", "x", "All", true, true, "abc"},
};

// Patterns RE2 rejects are searched as literal text.
const std::vector<FrCase> kFallback = {
    {"unbalanced parenthesis", "a(b", "(", "x", "All", true, true, "axb"},
    {"look-ahead", "a(?=b)ab", "a(?=b)", "x", "All", true, true, "xab"},
    {"back-reference", "a\\1", "\\1", "x", "All", true, true, "ax"},
    {"repetition over 1000", "a{1001}", "a{1001}", "x", "All", true, true, "x"},
    {"fallback honours case-insensitivity", "A(B", "a(b", "x", "All", true, false, "x"},
};

TEST(FindReplaceText, PlainMode) { check(kPlain, false); }
TEST(FindReplaceText, RegexModeCompiledInTheCall) { check(kRegex, false); }
// Runs the same table as the test before, so both routes must give identical results.
TEST(FindReplaceText, RegexModeCompiledBeforehand) { check(kRegex, true); }
TEST(FindReplaceText, RejectedPatternsFallBackToPlain) {
  // Checks first that the pattern is really rejected; otherwise a row could pass by matching as a
  // regex. Once a pattern is searched as plain text, the case flag counts again, as the last row
  // shows.
  for (const FrCase& c : kFallback) EXPECT_EQ(compile_pattern(c.target), nullptr) << c.name;
  check(kFallback, false);
}

TEST(FindReplaceText, PathologicalPatternsFailFastOrRunLinear) {
  using Clock = std::chrono::steady_clock;
  // The clock covers the whole test, rejected patterns included, so a slow compile fails it as
  // well as a slow search.
  auto t0 = Clock::now();
  // Nested counted repetition beyond RE2's program-size limit.
  EXPECT_EQ(compile_pattern("((a{1000}){1000}){1000}"), nullptr);
  // Each count is far below 1000, but nested they ask for 100 * 100 * 100 = 1,000,000 copies, so a
  // check of the single counts would not be enough.
  EXPECT_EQ(compile_pattern("(((a{100}){100}){100})"), nullptr);
  // Deep nesting: RE2 parses and compiles without recursion, so the pattern
  // works and costs little.
  std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_EQ(find_replace_text("ba", deep, "x", "All", true, true, nullptr), "bx");
  std::string deep_star = std::string(20000, '(') + "a*" + std::string(20000, ')') + "*";
  // The match "aa" is removed. Further empty matches do no harm, because the replacement is empty
  // too.
  EXPECT_EQ(find_replace_text("baa", deep_star, "", "All", true, true, nullptr), "b");
  // The classic catastrophic-backtracking shape is linear in RE2.
  std::string stem(5000, 'a');
  // The final "!" keeps the run of a from reaching the end of the text, so "(a+)+$" cannot match.
  // The next pattern fails for want of a b. Both return the stem unchanged after trying every
  // start.
  stem.push_back('!');
  EXPECT_EQ(find_replace_text(stem, "(a+)+$", "x", "All", true, true, nullptr), stem);
  EXPECT_EQ(find_replace_text(stem, "(a|aa)*b", "x", "All", true, true, nullptr), stem);
  // A generous bound: it separates linear from exponential time and is no measure of speed.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

TEST(FindReplaceText, NamedAndNumberedGroupsMixInOneTemplate) {
  // The named group is also group 1, so the unnamed one is number 2. "$2" ends at the hyphen and
  // gives 05, "${y}" gives 2024 and "$$" a single dollar; "IMG_" lies outside the match and stays.
  EXPECT_EQ(find_replace_text("IMG_2024_05", "(?P<y>\\d{4})_(\\d{2})", "$2-${y}$$", "All", true, true, nullptr),
            "IMG_05-2024$");
}

}  // namespace
}  // namespace tsl::rules
