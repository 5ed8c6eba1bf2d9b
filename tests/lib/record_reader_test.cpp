// The record reader's messages, case by case, as the page sees them.
#include <gtest/gtest.h>

#include "lib/record.h"

namespace {

// The smallest record, with one required field. It serves as the element of inner, for errors
// inside nested records, and on its own for the singular "1 element" wording.
struct Inner {
  std::int64_t a = 0;
};

// The members mix the three kinds of field declared below, required, defaulted and optional, so
// one type serves nearly all the message cases.
struct Sample {
  std::string session_id;
  std::uint32_t count = 0;
  bool recursive = true;
  std::optional<std::string> filter;
  std::vector<Inner> inner;
};

}  // namespace

// The language requires this specialisation to be declared before the first use that would
// instantiate it, so both records stand above the calls to read.
template <>
struct tsl::de::Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static inline const auto fields = std::make_tuple(required("a", &Inner::a));
};

template <>
struct tsl::de::Record<Sample> {
  static constexpr std::string_view name = "Sample";
  // The tuple order is part of what the tests check. It gives the positions in the array form, so
  // ["s", 2, false, "jpg", []] fills the five members from the top, and it decides which missing
  // field is named first.
  static inline const auto fields = std::make_tuple(
      required("sessionId", &Sample::session_id), required("count", &Sample::count),
      with_default("recursive", &Sample::recursive, true), optional("filter", &Sample::filter),
      with_default("inner", &Sample::inner, std::vector<Inner>{}));
};

namespace tsl::de {
namespace {

struct Case {
  const char* name;
  const char* json;
  const char* error;  // nullptr: must read
};

// GoogleTest finds this by argument-dependent lookup and prints the JSON text for a failing case;
// without it the case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.json; }

class RecordErrors : public testing::TestWithParam<Case> {};

TEST_P(RecordErrors, GivesTheReadersMessage) {
  const Case& c = GetParam();
  auto r = read<Sample>(Json::parse(c.json));
  if (c.error == nullptr) {
    EXPECT_TRUE(r.ok()) << r.error();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// Present keys are checked before missing ones: {"count":"x"} complains of the type, not of the
// absent sessionId. Among present keys the sorted order counts, so count fails before sessionId
// although it is written later. In the array form ["s", 2] fills two places, recursive takes its
// default as the third, and filter has neither a place nor a default, hence length 3. The last
// argument turns the case name into the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordErrors,
    testing::Values(
        Case{"object_with_all_fields", R"({"sessionId":"s","count":3,"recursive":false,"filter":"jpg","inner":[{"a":1}]})", nullptr},
        Case{"unknown_keys_ignored", R"({"sessionId":"s","count":3,"zzz":[1,2]})", nullptr},
        Case{"missing_required", R"({"count":3})", "missing field `sessionId`"},
        Case{"missing_in_declared_order", R"({})", "missing field `sessionId`"},
        Case{"present_wrong_type_before_missing", R"({"count":"x"})", "invalid type: string \"x\", expected u32"},
        Case{"present_keys_in_sorted_order", R"({"sessionId":1,"count":true})", "invalid type: boolean `true`, expected u32"},
        Case{"null_required_text", R"({"sessionId":null,"count":1})", "invalid type: null, expected a string"},
        Case{"null_optional_is_none", R"({"sessionId":"s","count":1,"filter":null})", nullptr},
        Case{"null_defaulted_is_a_type_error", R"({"sessionId":"s","count":1,"recursive":null})", "invalid type: null, expected a boolean"},
        Case{"whole_float_refused", R"({"sessionId":"s","count":1.0})", "invalid type: floating point `1.0`, expected u32"},
        Case{"exponent_refused", R"({"sessionId":"s","count":1e3})", "invalid type: floating point `1000.0`, expected u32"},
        Case{"fraction_refused", R"({"sessionId":"s","count":1.5})", "invalid type: floating point `1.5`, expected u32"},
        Case{"negative_for_unsigned", R"({"sessionId":"s","count":-5})", "invalid value: integer `-5`, expected u32"},
        Case{"out_of_range", R"({"sessionId":"s","count":5000000000})", "invalid value: integer `5000000000`, expected u32"},
        Case{"sequence_for_text", R"({"sessionId":[],"count":1})", "invalid type: sequence, expected a string"},
        Case{"map_for_text", R"({"sessionId":{},"count":1})", "invalid type: map, expected a string"},
        Case{"nested_record_error", R"({"sessionId":"s","count":1,"inner":[{"a":1},{}]})", "missing field `a`"},
        Case{"nested_not_a_sequence", R"({"sessionId":"s","count":1,"inner":7})", "invalid type: integer `7`, expected a sequence"},
        Case{"not_a_record", R"("abc")", "invalid type: string \"abc\", expected struct Sample"},
        Case{"null_record", R"(null)", "invalid type: null, expected struct Sample"},
        Case{"array_form", R"(["s", 2, false, "jpg", []])", nullptr},
        Case{"array_defaults_fill_the_tail", R"(["s", 2, true, null])", nullptr},
        Case{"array_optional_still_needs_its_place", R"(["s", 2])", "invalid length 3, expected struct Sample with 5 elements"},
        Case{"array_too_short", R"(["s"])", "invalid length 1, expected struct Sample with 5 elements"},
        Case{"array_empty", R"([])", "invalid length 0, expected struct Sample with 5 elements"},
        Case{"array_too_long", R"(["s", 2, true, null, [], 9])", "invalid length 6, expected fewer elements in array"},
        Case{"array_wrong_type", R"([1, 2])", "invalid type: integer `1`, expected a string"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RecordReader, FillsDefaultsAndOptionals) {
  auto r = read<Sample>(Json::parse(R"({"sessionId":"s","count":7})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->session_id, "s");
  EXPECT_EQ(r->count, 7u);
  EXPECT_TRUE(r->recursive);
  EXPECT_FALSE(r->filter.has_value());
  EXPECT_TRUE(r->inner.empty());
}

TEST(RecordReader, OneFieldRecordSaysElement) {
  auto r = read<Inner>(Json::parse("[]"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid length 0, expected struct Inner with 1 element");
}

TEST(RecordReader, EntriesInDocumentOrderReportDuplicates) {
  // A vector of pairs can hold "count" twice, where a Json object has one value per key. The
  // second "count" is well typed, so the repeat alone causes the error.
  std::vector<std::pair<std::string, Json>> entries{{"count", 1}, {"sessionId", "a"}, {"count", 2}};
  auto r = read_record_entries<Sample>(entries);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "duplicate field `count`");

  // Document order, not sorted order: the first bad entry wins.
  std::vector<std::pair<std::string, Json>> order{{"sessionId", 1}, {"count", "x"}};
  // By sorted keys, "count" would come first and the message would be about the string "x".
  EXPECT_EQ(read_record_entries<Sample>(order).error(), "invalid type: integer `1`, expected a string");
}

// Integers keep their digits up to 18446744073709551615, the largest unsigned 64-bit value; one
// more is held as a double, whose shortest digits give 18446744073709552000.0. Floats are written
// without an exponent and with at least one decimal, so 1e-7 becomes 0.0000001 and 2.0 keeps its
// zero.
TEST(RecordReader, DescribesFoundValues) {
  struct {
    const char* json;
    const char* text;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"-0.25", "floating point `-0.25`"},
      {"2.0", "floating point `2.0`"},
      {"1e-7", "floating point `0.0000001`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {R"("a\"b\\c\nd")", R"(string "a\"b\\c\nd")"},
      {"[1]", "sequence"},
      {R"({"a":1})", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_found(Json::parse(c.json)), c.text) << c.json;
}

TEST(RecordReader, SignedIntegersAndFloats) {
  EXPECT_EQ(*read<std::int64_t>(Json::parse("-9")), -9);
  // This is 2 to the power 63, one more than the type holds. It still parses as an integer, so the
  // message speaks of an invalid value and not of an invalid type.
  EXPECT_EQ(read<std::int64_t>(Json::parse("9223372036854775808")).error(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(*read<double>(Json::parse("3")), 3.0);
  EXPECT_EQ(read<double>(Json::parse("\"3\"")).error(), "invalid type: string \"3\", expected f64");
  // The element's own message comes back unchanged, with no index or list name added.
  EXPECT_EQ(read<std::vector<std::string>>(Json::parse("[\"a\", 1]")).error(),
            "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace tsl::de
