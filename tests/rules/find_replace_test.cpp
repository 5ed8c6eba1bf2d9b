// Table tests of find_replace_text in both modes.
#include <gtest/gtest.h>

#include <chrono>

#include "rules/find_replace.h"

namespace tsl::rules {
namespace {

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

void check(const std::vector<FrCase>& cases, bool with_cache) {
  for (const FrCase& c : cases) {
    auto compiled = with_cache && c.regex ? compile_pattern(c.target) : nullptr;
    EXPECT_EQ(find_replace_text(c.stem, c.target, c.replacement, c.occurrence, c.regex, c.case_sensitive, compiled.get()),
              c.want)
        << c.name << (with_cache ? " (compiled beforehand)" : " (compiled in the call)");
  }
}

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
    {"dollar is the end, not before a final line feed", "a\n", "a$", "x", "All", true, true, "a\n"},
    {"multi-line anchors", "a\nb\n", "(?m)$", "-", "All", true, true, "a-\nb-\n-"},
    {"multi-line caret after a final line feed", "a\n", "(?m)^", "-", "All", true, true, "-a\n-"},
    {"\\v is the vertical tab only", "a\nb\vc", "\\v", "-", "All", true, true, "a\nb-c"},
    {"octal escape, not a group reference", "xAx", "\\101", "-", "All", true, true, "x-x"},
    {"leftmost-first alternation", "abc", "a|ab", "-", "First", true, true, "-bc"},
    {"ungreedy flag", "aaa", "(?U)a+", "-", "First", true, true, "-aa"},
    {"case folding beyond ASCII", "ÉTÉ", "(?i)été", "x", "All", true, true, "x"},
    {"named group, angle form", "x12y", "(?<num>\\d+)", "<$num>", "All", true, true, "x<12>y"},
    {"angle form inside a class is a member", "a<b", "[(?<]", "-", "All", true, true, "a-b"},
};

// Patterns RE2 rejects are searched as literal text.
const std::vector<FrCase> kFallback = {
    {"unbalanced parenthesis", "a(b", "(", "x", "All", true, true, "axb"},
    {"look-ahead", "a(?=b)ab", "a(?=b)", "x", "All", true, true, "xab"},
    {"back-reference", "a\\1", "\\1", "x", "All", true, true, "ax"},
    {"repetition over 1000", "a{1001}", "a{1001}", "x", "All", true, true, "x"},
    {"fallback honours case-insensitivity", "A(B", "a(b", "x", "All", true, false, "x"},
    {"look-behind", "ab(?<=a)b", "(?<=a)b", "x", "All", true, true, "abx"},
    {"negative look-behind", "ab(?<!a)b", "(?<!a)b", "x", "All", true, true, "abx"},
    {"named back-reference", "aa", "(?<n>a)\\k<n>", "x", "All", true, true, "aa"},
    {"possessive repetition", "aa++", "a++", "x", "All", true, true, "ax"},
    {"one-byte escape", "\u00e9\\C", "\\C", "x", "All", true, true, "\u00e9x"},
};

TEST(FindReplaceText, PlainMode) { check(kPlain, false); }
TEST(FindReplaceText, RegexModeCompiledInTheCall) { check(kRegex, false); }
TEST(FindReplaceText, RegexModeCompiledBeforehand) { check(kRegex, true); }
TEST(FindReplaceText, RejectedPatternsFallBackToPlain) {
  for (const FrCase& c : kFallback) EXPECT_EQ(compile_pattern(c.target), nullptr) << c.name;
  check(kFallback, false);
}

TEST(FindReplaceText, PathologicalPatternsFailFastOrRunLinear) {
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  // Nested counted repetition beyond RE2's program-size limit.
  EXPECT_EQ(compile_pattern("((a{1000}){1000}){1000}"), nullptr);
  EXPECT_EQ(compile_pattern("(((a{100}){100}){100})"), nullptr);
  // Nesting up to 1000 groups compiles; deeper nesting and over-long
  // patterns are matched as text (RE2's walkers would give up on them with a
  // console diagnostic).
  std::string nest1000 = std::string(1000, '(') + "a" + std::string(1000, ')');
  EXPECT_NE(compile_pattern(nest1000), nullptr);
  EXPECT_EQ(find_replace_text("ba", nest1000, "x", "All", true, true, nullptr), "bx");
  std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_EQ(compile_pattern(deep), nullptr);
  EXPECT_EQ(find_replace_text("ba", deep, "x", "All", true, true, nullptr), "ba");
  EXPECT_EQ(find_replace_text("x" + deep + "y", deep, "-", "All", true, true, nullptr), "x-y");
  std::string many_classes;
  for (int i = 0; i < 2000; ++i) many_classes += "[(]";
  EXPECT_NE(compile_pattern(many_classes), nullptr) << "parentheses inside classes are not nesting";
  EXPECT_EQ(compile_pattern(std::string(kMaxPatternBytes + 1, 'a')), nullptr);
  // A long literal near miss stays linear in plain mode.
  std::string long_stem(1000000, 'a');
  std::string near_miss(100000, 'a');
  near_miss.push_back('b');
  EXPECT_EQ(find_replace_text(long_stem, near_miss, "x", "All", false, true, nullptr), long_stem);
  EXPECT_EQ(find_replace_text(long_stem, near_miss, "x", "All", false, false, nullptr), long_stem);
  // Catastrophic-backtracking shapes stop at the match limit and leave the
  // name unchanged, on a long text and on names of file-name length.
  std::string stem(5000, 'a');
  stem.push_back('!');
  EXPECT_EQ(find_replace_text(stem, "(a+)+$", "x", "All", true, true, nullptr), stem);
  EXPECT_EQ(find_replace_text(stem, "(a|aa)*b", "x", "All", true, true, nullptr), stem);
  for (const char* pattern : {"(a+)+$", "(\\w+\\s?)+$", "(a|a)+$", "(?:a*)*b", "(.*a){20}"}) {
    auto compiled = compile_pattern(pattern);
    ASSERT_NE(compiled, nullptr) << pattern;
    std::string name(250, 'a');
    name.push_back('!');
    auto t1 = Clock::now();
    for (int i = 0; i < 100; ++i) find_replace_text(name, pattern, "x", "Last", true, true, compiled.get());
    EXPECT_LT(Clock::now() - t1, std::chrono::seconds(2)) << pattern << ": 100 names";
  }
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(15));
}

TEST(FindReplaceText, NamedAndNumberedGroupsMixInOneTemplate) {
  EXPECT_EQ(find_replace_text("IMG_2024_05", "(?P<y>\\d{4})_(\\d{2})", "$2-${y}$$", "All", true, true, nullptr),
            "IMG_05-2024$");
}

}  // namespace
}  // namespace tsl::rules
