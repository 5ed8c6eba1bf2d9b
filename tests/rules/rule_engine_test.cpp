// Table tests of apply_rule: every rule, the parameter kinds and the warning
// slot. Rules are written as JSON text so numbers are read as the page's JSON
// reader reads them.
#include <gtest/gtest.h>

#include "rules/rule_engine.h"

namespace tsl::rules {
namespace {

struct RuleCase {
  const char* name;
  const char* rule;  // JSON text
  const char* stem;
  const char* extension;
  std::uint64_t index;
  bool is_dir;
  const char* want_stem;
  const char* want_extension;
  const char* want_warning;  // null: no warning
};

std::string describe(const RuleCase& c) { return std::string(c.name) + " | rule " + c.rule; }

void check_cases(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    std::optional<std::string> warning;
    auto r = apply_rule(c.stem, c.extension, c.is_dir, c.index, Json::parse(c.rule), nullptr, warning);
    ASSERT_TRUE(r.ok()) << describe(c) << ": " << r.error();
    EXPECT_EQ(r->stem, c.want_stem) << describe(c);
    EXPECT_EQ(r->extension, c.want_extension) << describe(c);
    if (c.want_warning == nullptr) EXPECT_FALSE(warning.has_value()) << describe(c) << ": " << warning.value_or("");
    else EXPECT_EQ(warning.value_or("<none>"), c.want_warning) << describe(c);
  }
}

constexpr const char* kTrim = "Trim length is greater than the current name length; the name is left unchanged.";
constexpr const char* kExt = "Modifying extensions may render files unreadable. Proceed with caution.";

TEST(ApplyRule, RulesThatChangeNothingRecordNothing) {
  check_cases({
      {"empty id", R"j({"id":"","parameters":{"base_name":"x"}})j", "photo", "jpg", 0, false, "photo", "jpg", nullptr},
      {"unknown id", R"j({"id":"shuffle"})j", "photo", "jpg", 0, false, "photo", "jpg", nullptr},
      {"ids are case-sensitive", R"j({"id":"Prefix","parameters":{"prefix_string":"x"}})j", "photo", "jpg", 0, false,
       "photo", "jpg", nullptr},
      {"numeric id", R"j({"id":7})j", "photo", "jpg", 0, false, "photo", "jpg", nullptr},
      {"no id", R"j({"parameters":{}})j", "photo", "jpg", 0, false, "photo", "jpg", nullptr},
      {"rule not an object", R"j(["prefix",{"prefix_string":"x"}])j", "photo", "jpg", 0, false, "photo", "jpg",
       nullptr},
      {"rule null", "null", "photo", "jpg", 0, false, "photo", "jpg", nullptr},
      {"prefix without parameters", R"j({"id":"prefix"})j", "photo", "jpg", 0, false, "photo", "jpg", nullptr},
      {"parameters not an object", R"j({"id":"suffix","parameters":[1,2]})j", "photo", "jpg", 0, false, "photo", "jpg",
       nullptr},
      {"new_name without parameters empties the stem", R"j({"id":"new_name"})j", "photo", "jpg", 0, false, "", "jpg",
       nullptr},
      {"new_name with a non-text base_name", R"j({"id":"new_name","parameters":{"base_name":5}})j", "photo", "jpg", 0,
       false, "", "jpg", nullptr},
      {"other members are ignored", R"j({"id":"prefix","name":"Prefix","parameters":{"prefix_string":"x_"}})j",
       "photo", "jpg", 0, false, "x_photo", "jpg", nullptr},
  });
}

TEST(ApplyRule, NewNamePrefixSuffix) {
  check_cases({
      {"new name", R"j({"id":"new_name","parameters":{"base_name":"holiday"}})j", "photo", "jpg", 0, false, "holiday",
       "jpg", nullptr},
      {"prefix", R"j({"id":"prefix","parameters":{"prefix_string":"2024 "}})j", "photo", "jpg", 0, false, "2024 photo",
       "jpg", nullptr},
      {"suffix", R"j({"id":"suffix","parameters":{"suffix_string":"_edit"}})j", "photo", "jpg", 0, false, "photo_edit",
       "jpg", nullptr},
      {"dots and spaces pass", R"j({"id":"suffix","parameters":{"suffix_string":". "}})j", "photo", "", 0, false,
       "photo. ", "", nullptr},
  });
}

TEST(ApplyRule, IllegalCharactersFailTheThreeTextRulesOnly) {
  struct Bad {
    const char* rule;
    const char* error;
  };
  for (const char* ch : {"\\\"", "*", "/", ":", "<", ">", "?", "\\\\", "|", "\\t", "\\u0000", "\\u001f", "\\u007f"}) {
    std::string p(ch);
    for (const Bad& b : std::vector<Bad>{
             {R"j({"id":"new_name","parameters":{"base_name":"a@b"}})j", "Base name contains illegal characters"},
             {R"j({"id":"prefix","parameters":{"prefix_string":"a@b"}})j", "Prefix contains illegal characters"},
             {R"j({"id":"suffix","parameters":{"suffix_string":"a@b"}})j", "Suffix contains illegal characters"},
         }) {
      std::string text = b.rule;
      text.replace(text.find('@'), 1, p);
      std::optional<std::string> warning = std::string("kept");
      auto r = apply_rule("photo", "jpg", false, 0, Json::parse(text), nullptr, warning);
      ASSERT_FALSE(r.ok()) << text;
      EXPECT_EQ(r.error(), b.error) << text;
      EXPECT_EQ(warning, "kept") << "an error leaves the warning slot alone";
    }
  }
  check_cases({
      {"insert_at passes a path separator on", R"j({"id":"insert_at","parameters":{"insert_string":"a/b"}})j", "photo",
       "jpg", 0, false, "a/bphoto", "jpg", nullptr},
      {"replace_text passes a backslash on",
       R"j({"id":"replace_text","parameters":{"target_string":"o","replacement_string":"\\","occurrence":"First"}})j",
       "photo", "jpg", 0, false, "ph\\to", "jpg", nullptr},
  });
  EXPECT_TRUE(check_illegal_chars(""));
  EXPECT_TRUE(check_illegal_chars("CON. ."));
  EXPECT_FALSE(check_illegal_chars("CON. .\x01"));
  EXPECT_FALSE(check_illegal_chars("a|"));
}

TEST(ApplyRule, TrimText) {
  check_cases({
      {"end", R"j({"id":"trim_text","parameters":{"length":2}})j", "photo", "jpg", 0, false, "pho", "jpg", nullptr},
      {"start", R"j({"id":"trim_text","parameters":{"length":2,"position":"Start of the Name"}})j", "photo", "jpg", 0,
       false, "oto", "jpg", nullptr},
      {"other position text trims the end", R"j({"id":"trim_text","parameters":{"length":2,"position":"start"}})j",
       "photo", "jpg", 0, false, "pho", "jpg", nullptr},
      {"whole length keeps the name, no warning", R"j({"id":"trim_text","parameters":{"length":5}})j", "photo", "jpg", 0,
       false, "photo", "jpg", nullptr},
      {"longer than the name warns", R"j({"id":"trim_text","parameters":{"length":6}})j", "photo", "jpg", 0, false,
       "photo", "jpg", kTrim},
      {"huge count warns", R"j({"id":"trim_text","parameters":{"length":18446744073709551615}})j", "photo", "jpg", 0,
       false, "photo", "jpg", kTrim},
      {"fraction is absent", R"j({"id":"trim_text","parameters":{"length":2.5}})j", "photo", "jpg", 0, false, "photo",
       "jpg", nullptr},
      {"whole float is absent", R"j({"id":"trim_text","parameters":{"length":2.0}})j", "photo", "jpg", 0, false, "photo",
       "jpg", nullptr},
      {"exponent is absent", R"j({"id":"trim_text","parameters":{"length":2e0}})j", "photo", "jpg", 0, false, "photo",
       "jpg", nullptr},
      {"negative is absent", R"j({"id":"trim_text","parameters":{"length":-2}})j", "photo", "jpg", 0, false, "photo",
       "jpg", nullptr},
      {"minus zero is absent", R"j({"id":"trim_text","parameters":{"length":-0}})j", "photo", "jpg", 0, false, "photo",
       "jpg", nullptr},
      {"text is absent", R"j({"id":"trim_text","parameters":{"length":"2"}})j", "photo", "jpg", 0, false, "photo", "jpg",
       nullptr},
      {"characters, not bytes", R"j({"id":"trim_text","parameters":{"length":1}})j", "café", "", 0, false, "caf", "",
       nullptr},
      {"start, characters", R"j({"id":"trim_text","parameters":{"length":1,"position":"Start of the Name"}})j", "été",
       "", 0, false, "té", "", nullptr},
      {"emoji are one character", R"j({"id":"trim_text","parameters":{"length":1}})j", "a😀b", "", 0, false, "a😀", "",
       nullptr},
  });
}

TEST(ApplyRule, Numbering) {
  check_cases({
      {"page defaults, index 0", R"j({"id":"numbering","parameters":{"separator":"Hyphen (-)","start_value":1,"step_value":1,"padding_zeros":0,"position":"End"}})j",
       "photo", "jpg", 0, false, "photo-1", "jpg", nullptr},
      {"no parameters, index 4", R"j({"id":"numbering"})j", "photo", "jpg", 4, false, "photo-5", "jpg", nullptr},
      {"padding", R"j({"id":"numbering","parameters":{"padding_zeros":3}})j", "photo", "jpg", 0, false, "photo-001",
       "jpg", nullptr},
      {"padding shorter than the number", R"j({"id":"numbering","parameters":{"padding_zeros":3}})j", "photo", "jpg",
       1233, false, "photo-1234", "jpg", nullptr},
      {"space, beginning", R"j({"id":"numbering","parameters":{"separator":"Space ( )","position":"Beginning"}})j",
       "photo", "jpg", 0, false, "1 photo", "jpg", nullptr},
      {"underscore", R"j({"id":"numbering","parameters":{"separator":"Underscore (_)"}})j", "photo", "jpg", 41, false,
       "photo_42", "jpg", nullptr},
      {"a bare hyphen is no label: no separator", R"j({"id":"numbering","parameters":{"separator":"-"}})j", "photo",
       "jpg", 0, false, "photo1", "jpg", nullptr},
      {"empty separator", R"j({"id":"numbering","parameters":{"separator":""}})j", "photo", "jpg", 0, false, "photo1",
       "jpg", nullptr},
      {"non-text separator reads as hyphen", R"j({"id":"numbering","parameters":{"separator":null}})j", "photo", "jpg", 0,
       false, "photo-1", "jpg", nullptr},
      {"start and step", R"j({"id":"numbering","parameters":{"start_value":10,"step_value":5}})j", "photo", "jpg", 2,
       false, "photo-20", "jpg", nullptr},
      {"fractional start counts from 1", R"j({"id":"numbering","parameters":{"start_value":1.5}})j", "photo", "jpg", 0,
       false, "photo-1", "jpg", nullptr},
      {"start beyond i64 counts from 1", R"j({"id":"numbering","parameters":{"start_value":9223372036854775808}})j",
       "photo", "jpg", 0, false, "photo-1", "jpg", nullptr},
      {"negative start keeps its sign", R"j({"id":"numbering","parameters":{"start_value":-3,"padding_zeros":3}})j",
       "photo", "jpg", 0, false, "photo--003", "jpg", nullptr},
      {"overflow wraps instead of failing", R"j({"id":"numbering","parameters":{"start_value":9223372036854775807}})j",
       "p", "", 1, false, "p--9223372036854775808", "", nullptr},
      {"position text is exact", R"j({"id":"numbering","parameters":{"position":"beginning"}})j", "photo", "jpg", 0,
       false, "photo-1", "jpg", nullptr},
      {"folders are numbered too", R"j({"id":"numbering"})j", "Vol", "3", 0, true, "Vol-1", "3", nullptr},
  });
  // The padding width is capped at 65535 characters.
  std::optional<std::string> warning;
  auto r = apply_rule("p", "", false, 0, Json::parse(R"j({"id":"numbering","parameters":{"padding_zeros":18446744073709551615,"separator":""}})j"),
                      nullptr, warning);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stem.size(), 1u + 65535u);
  EXPECT_EQ(r->stem.back(), '1');
}

TEST(ApplyRule, InsertAt) {
  check_cases({
      {"index 2", R"j({"id":"insert_at","parameters":{"insert_string":"X","index_position":2}})j", "photo", "", 0, false,
       "phXoto", "", nullptr},
      {"from end 2", R"j({"id":"insert_at","parameters":{"insert_string":"X","index_position":2,"direction":"From End"}})j",
       "photo", "", 0, false, "phoXto", "", nullptr},
      {"index past the end", R"j({"id":"insert_at","parameters":{"insert_string":"X","index_position":9}})j", "photo", "",
       0, false, "photoX", "", nullptr},
      {"from end past the start", R"j({"id":"insert_at","parameters":{"insert_string":"X","index_position":9,"direction":"From End"}})j",
       "photo", "", 0, false, "Xphoto", "", nullptr},
      {"no index inserts at the start", R"j({"id":"insert_at","parameters":{"insert_string":"X"}})j", "photo", "", 0,
       false, "Xphoto", "", nullptr},
      {"characters, not bytes", R"j({"id":"insert_at","parameters":{"insert_string":"X","index_position":1}})j", "été",
       "", 0, false, "éXté", "", nullptr},
  });
}

TEST(ApplyRule, LowerAndUpperCase) {
  check_cases({
      {"upper sharp s", R"j({"id":"uppercase"})j", "straße", "jpg", 0, false, "STRASSE", "jpg", nullptr},
      {"lower, final sigma", R"j({"id":"lowercase"})j", "ΟΔΟΣ", "", 0, false, "οδος" , "", nullptr},
      {"lower, sigma inside a word", R"j({"id":"lowercase"})j", "ΣΑΣ Α", "", 0, false, "σας α", "", nullptr},
      {"extension only", R"j({"id":"lowercase","parameters":{"target":"Extension"}})j", "Photo", "JPG", 0, false, "Photo",
       "jpg", nullptr},
      {"both", R"j({"id":"lowercase","parameters":{"target":"Both"}})j", "PHOTO", "JPG", 0, false, "photo", "jpg",
       nullptr},
      {"target is exact: name", R"j({"id":"lowercase","parameters":{"target":"name"}})j", "PHOTO", "JPG", 0, false,
       "photo", "JPG", nullptr},
      {"upper both on a folder", R"j({"id":"uppercase","parameters":{"target":"Both"}})j", "Vol", "3b", 0, true, "VOL",
       "3B", nullptr},
      {"upper, one character becomes several", R"j({"id":"uppercase"})j", "ŉ", "", 0, false, "ʼN", "", nullptr},
      {"no locale tailoring of i", R"j({"id":"uppercase"})j", "istanbul", "", 0, false, "ISTANBUL", "", nullptr},
  });
}

TEST(ApplyRule, SwapAndTitleCase) {
  check_cases({
      {"second part", R"j({"id":"swap_case","parameters":{"separator":"-","occurrence_index":2}})j", "abc-DEF-ghi", "", 0,
       false, "abc-def-ghi", "", nullptr},
      {"part past the end", R"j({"id":"swap_case","parameters":{"separator":"-","occurrence_index":4}})j",
       "abc-DEF-ghi", "", 0, false, "abc-DEF-ghi", "", nullptr},
      {"part zero", R"j({"id":"swap_case","parameters":{"separator":"-","occurrence_index":0}})j", "abc-DEF-ghi", "", 0,
       false, "abc-DEF-ghi", "", nullptr},
      {"empty separator, third part is the second character", R"j({"id":"swap_case","parameters":{"occurrence_index":3}})j",
       "abc", "", 0, false, "aBc", "", nullptr},
      {"defaults change nothing", R"j({"id":"swap_case"})j", "abc", "", 0, false, "abc", "", nullptr},
      {"empty parts are kept", R"j({"id":"swap_case","parameters":{"separator":"-","occurrence_index":3}})j", "a--b", "",
       0, false, "a--B", "", nullptr},
      {"first part", R"j({"id":"swap_case","parameters":{"separator":"_","occurrence_index":1}})j", "Straße_x", "", 0,
       false, "sTRASE_x", "", nullptr},
      {"title", R"j({"id":"title_case"})j", "hello WORLD-foo bar_baz", "", 0, false, "Hello World-foo Bar_baz", "",
       nullptr},
      {"title keeps leading spaces", R"j({"id":"title_case","parameters":{"x":1}})j", "  jean-luc o'NEIL", "", 0, false,
       "  Jean-luc O'neil", "", nullptr},
      {"title after Unicode white space", R"j({"id":"title_case"})j", "a\u3000b\u00a0c\u2028d", "", 0, false,
       "A\u3000B\u00a0C\u2028D", "", nullptr},
      {"title: per-character mapping, no final sigma", R"j({"id":"title_case"})j", "ΟΔΟΣ ßa", "", 0, false, "Οδοσ SSa",
       "", nullptr},
  });
  // One for one, uppercase by the Uppercase property, first character of the
  // full mapping.
  EXPECT_EQ(swap_case_chars("aB"), "Ab");
  EXPECT_EQ(swap_case_chars("ß"), "S");
  EXPECT_EQ(swap_case_chars("ŉ"), "ʼ");
  EXPECT_EQ(swap_case_chars("İ"), "i");
  EXPECT_EQ(swap_case_chars("Ⅷ"), "ⅷ");  // Uppercase property, not a letter category
  EXPECT_EQ(swap_case_chars("1-"), "1-");
  EXPECT_EQ(swap_case_chars("a\xff" "b"), "A\xff" "B");  // ill-formed bytes pass through
}

TEST(ApplyRule, RemoveAndReplaceText) {
  check_cases({
      {"remove all", R"j({"id":"remove_text","parameters":{"target_string":"o"}})j", "photo", "jpg", 0, false, "pht",
       "jpg", nullptr},
      {"remove ignores a replacement", R"j({"id":"remove_text","parameters":{"target_string":"o","replacement_string":"0"}})j",
       "photo", "jpg", 0, false, "pht", "jpg", nullptr},
      {"replace first", R"j({"id":"replace_text","parameters":{"target_string":"o","replacement_string":"0","occurrence":"First"}})j",
       "photo", "jpg", 0, false, "ph0to", "jpg", nullptr},
      {"ignore_case true", R"j({"id":"replace_text","parameters":{"target_string":"PHOTO","replacement_string":"x","ignore_case":true}})j",
       "Photo", "jpg", 0, false, "x", "jpg", nullptr},
      {"ignore_case false wins over case_sensitive false",
       R"j({"id":"remove_text","parameters":{"target_string":"PHOTO","ignore_case":false,"case_sensitive":false}})j",
       "Photo", "", 0, false, "Photo", "", nullptr},
      {"case_sensitive false alone", R"j({"id":"remove_text","parameters":{"target_string":"PHOTO","case_sensitive":false}})j",
       "Photo", "", 0, false, "", "", nullptr},
      {"a non-flag ignore_case leaves case_sensitive to decide",
       R"j({"id":"remove_text","parameters":{"target_string":"PHOTO","ignore_case":"yes","case_sensitive":false}})j",
       "Photo", "", 0, false, "", "", nullptr},
      {"default is case-sensitive", R"j({"id":"remove_text","parameters":{"target_string":"PHOTO"}})j", "Photo", "", 0,
       false, "Photo", "", nullptr},
      {"use_regex must be true itself", R"j({"id":"remove_text","parameters":{"target_string":"\\d","use_regex":1}})j",
       "a1\\d", "", 0, false, "a1", "", nullptr},
      {"regex without the cache compiles itself", R"j({"id":"remove_text","parameters":{"target_string":"\\d","use_regex":true}})j",
       "a1b2", "", 0, false, "ab", "", nullptr},
      {"the extension is not searched", R"j({"id":"remove_text","parameters":{"target_string":"j"}})j", "j", "jpg", 0,
       false, "", "jpg", nullptr},
  });
}

TEST(ApplyRule, RegexCacheIsUsedByExactPatternText) {
  RegexCache cache;
  // A cached expression stands in for the pattern text it is stored under.
  cache.emplace("x", compile_pattern("[0-9]"));
  std::optional<std::string> warning;
  auto r = apply_rule("a1x", "", false, 0,
                      Json::parse(R"j({"id":"remove_text","parameters":{"target_string":"x","use_regex":true}})j"),
                      &cache, warning);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stem, "ax");
}

TEST(ApplyRule, ExtensionChanger) {
  check_cases({
      {"folder: nothing, no warning", R"j({"id":"extension_changer","parameters":{"new_extension":"png"}})j", "Vol", "3",
       0, true, "Vol", "3", nullptr},
      {"replace, dots removed", R"j({"id":"extension_changer","parameters":{"new_extension":".PNG"}})j", "photo", "jpg",
       0, false, "photo", "PNG", kExt},
      {"all dots removed", R"j({"id":"extension_changer","parameters":{"new_extension":"t.a.r"}})j", "photo", "jpg", 0,
       false, "photo", "tar", kExt},
      {"absent new extension removes it", R"j({"id":"extension_changer"})j", "photo", "jpg", 0, false, "photo", "", kExt},
      {"append", R"j({"id":"extension_changer","parameters":{"new_extension":"png","action":"Append"}})j", "photo", "jpg",
       0, false, "photo", "jpg.png", kExt},
      {"append to no extension", R"j({"id":"extension_changer","parameters":{"new_extension":"png","action":"Append"}})j",
       "photo", "", 0, false, "photo", "png", kExt},
      {"append nothing", R"j({"id":"extension_changer","parameters":{"new_extension":"..","action":"Append"}})j", "photo",
       "jpg", 0, false, "photo", "jpg", kExt},
      {"remove", R"j({"id":"extension_changer","parameters":{"new_extension":"png","action":"Remove"}})j", "photo",
       "jpg", 0, false, "photo", "", kExt},
      {"other action replaces", R"j({"id":"extension_changer","parameters":{"new_extension":"png","action":"append"}})j",
       "photo", "jpg", 0, false, "photo", "png", kExt},
  });
}

TEST(PushRuleWarning, EachTextOnceInFirstRecordedOrder) {
  std::optional<std::string> slot;
  push_rule_warning(slot, kTrim);
  push_rule_warning(slot, kExt);
  push_rule_warning(slot, kExt);
  push_rule_warning(slot, kTrim);
  EXPECT_EQ(slot, std::string(kTrim) + "; " + kExt);
  std::optional<std::string> other = std::string("abc");
  push_rule_warning(other, "b");  // contained as a substring: unchanged
  EXPECT_EQ(other, "abc");
  push_rule_warning(other, "B");
  EXPECT_EQ(other, "abc; B");

  // Through the rules: two extension changers leave one copy; trim then
  // extension keeps that order.
  std::optional<std::string> w;
  auto ext = Json::parse(R"j({"id":"extension_changer","parameters":{"new_extension":"png"}})j");
  auto trim = Json::parse(R"j({"id":"trim_text","parameters":{"length":99}})j");
  ASSERT_TRUE(apply_rule("a", "jpg", false, 0, trim, nullptr, w).ok());
  ASSERT_TRUE(apply_rule("a", "jpg", false, 0, ext, nullptr, w).ok());
  ASSERT_TRUE(apply_rule("a", "png", false, 0, ext, nullptr, w).ok());
  EXPECT_EQ(w, std::string(kTrim) + "; " + kExt);
}

}  // namespace
}  // namespace tsl::rules
