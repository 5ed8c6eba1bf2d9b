// History records: reading, writing, the stored summary text and its older
// form, summarizing rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/document_json.h"
#include "commands/history/records.h"
#include "support/golden.h"

namespace tsl {
namespace {

using tsl::testing::expect_golden;
using tsl::testing::read_golden;

// The index goes into both paths, so rows made with different numbers never compare equal. That
// lets a test tell by plain equality which input row ended up at which place of a list.
HistoryItem row(int i, std::string status) {
  return {"C:\\batch\\file" + std::to_string(i) + ".jpg", "C:\\batch\\new" + std::to_string(i) + ".jpg",
          std::move(status)};
}

// Numbers the rows from 0 in the order of the statuses, so two equal statuses still give two
// different rows.
std::vector<HistoryItem> rows_with(std::initializer_list<std::string> statuses) {
  std::vector<HistoryItem> rows;
  int i = 0;
  for (const auto& s : statuses) rows.push_back(row(i++, s));
  return rows;
}

// ---- summarize_history_items ----

TEST(SummarizeHistoryItems, TwentyFiveFailuresKeepTheFirstTwentyInOrder) {
  std::vector<HistoryItem> rows;
  // 25 failures are five more than the failed list takes, so the count and the list length have to
  // part: the count goes on to 25 while the list stops at 20.
  for (int i = 0; i < 25; ++i) rows.push_back(row(i, "failed: Access is denied. (os error 5)"));
  auto s = summarize_history_items(rows);
  EXPECT_EQ(s.total_count, 25u);
  EXPECT_EQ(s.failed_count, 25u);
  EXPECT_EQ(s.success_count, 0u);
  EXPECT_EQ(s.skipped_count, 0u);
  // ASSERT rather than EXPECT, because the loop below indexes up to 19 and must not run over a
  // shorter list.
  ASSERT_EQ(s.failed_items.size(), 20u);
  // Comparing position by position shows that rows 0 to 19 are the ones kept; rows 20 to 24 are
  // counted only.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.failed_items[i], rows[i]);
  EXPECT_TRUE(s.skipped_items.empty());
  EXPECT_TRUE(s.success_samples.empty());
}

TEST(SummarizeHistoryItems, StatusesMatchOnlyAsWholeExactTexts) {
  // Only the first two texts match. A different case, a space on either side, a trailing dot, a
  // longer word and the empty text all fall through to failed, which therefore acts as the
  // catch-all: 1 + 1 + 8 = 10.
  auto s = summarize_history_items(rows_with({"success", "skipped", "Success", "SKIPPED", "success ", "skipped.",
                                              "", "failed: x", " success", "successful"}));
  EXPECT_EQ(s.total_count, 10u);
  EXPECT_EQ(s.success_count, 1u);
  EXPECT_EQ(s.skipped_count, 1u);
  EXPECT_EQ(s.failed_count, 8u);
  EXPECT_EQ(s.failed_items.size(), 8u);
  // The first row that is neither "success" nor "skipped" is the third one, so the failed list
  // follows input order even with unlike statuses in it.
  EXPECT_EQ(s.failed_items.front().status, "Success");
}

TEST(SummarizeHistoryItems, CountsGoOnAfterEveryListIsFull) {
  std::vector<HistoryItem> rows;
  // The remainder of i by 3 deals the statuses out in turn: success at 0, 3, 6, skipped at 1, 4, 7
  // and failed at 2, 5, 8. That makes 100 of each, enough to fill every list.
  for (int i = 0; i < 300; ++i) rows.push_back(row(i, i % 3 == 0 ? "success" : i % 3 == 1 ? "skipped" : "failed: e"));
  auto s = summarize_history_items(rows);
  EXPECT_EQ(s.total_count, 300u);
  EXPECT_EQ(s.success_count, 100u);
  EXPECT_EQ(s.skipped_count, 100u);
  EXPECT_EQ(s.failed_count, 100u);
  // The limits differ: successes are kept as a sample of 8, skipped and failed rows up to 20 each.
  EXPECT_EQ(s.success_samples.size(), 8u);
  EXPECT_EQ(s.skipped_items.size(), 20u);
  EXPECT_EQ(s.failed_items.size(), 20u);
  // The eighth success sits at 7 * 3 = 21, and in the next line the twentieth skipped row sits at
  // 19 * 3 + 1 = 58. Both being last in their lists shows that the earliest rows win and later
  // ones do not push them out.
  EXPECT_EQ(s.success_samples[7], rows[21]);
  EXPECT_EQ(s.skipped_items[19], rows[58]);
  EXPECT_EQ(s.failed_items[0], rows[2]);
}

TEST(SummarizeHistoryItems, NoRowsGiveTheEmptySummary) {
  auto s = summarize_history_items({});
  EXPECT_TRUE(s.is_empty());
  // Empty lists are written as [] and not left out. Reading depends on this, since a summary
  // object without one of its lists fails with a missing field.
  EXPECT_EQ(stored_summary_text(s),
            R"({"totalCount":0,"successCount":0,"skippedCount":0,"failedCount":0,"failedItems":[],"skippedItems":[],"successSamples":[]})");
}

// ---- reading the records ----

struct ReadCase {
  // Becomes part of the generated test name, so it has to be unique within the suite and may hold
  // only letters, digits and underscores.
  const char* name;
  // Has to be well-formed JSON, because the test asserts that parsing succeeds before it looks at
  // the reader's message. Broken texts belong to ParseCase further down.
  const char* json;
  const char* error;  // nullptr: reads
};

// GoogleTest finds this overload by argument-dependent lookup and shows the JSON of a failing case
// instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.json; }

// The argument record, read member by member in document order (as the
// stored text is). Objects without repeated keys read the same from Json.
class HistoryLogInputReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HistoryLogInputReading, GivesTheReadersMessage) {
  const ReadCase& c = GetParam();
  // The text goes through a parsed document and not through Json, as the cases with repeated keys
  // need every occurrence to reach the reader.
  auto document = doc::parse_document(c.json);
  ASSERT_TRUE(document.has_value()) << c.json;
  auto r = doc::read_document<HistoryLogInput>(*document);
  // A case without an error checks only that the reading succeeds; the values read are compared in
  // ReadsEveryFieldFromBothForms.
  if (c.error == nullptr) {
    EXPECT_TRUE(r.ok()) << r.error();
  } else {
    // Stops here if the reading succeeded, so error() is asked only of a failed result.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLogInputReading,
    ::testing::Values(
        ReadCase{"operation_type_alone", R"({"operationType":"rename"})", nullptr},
        ReadCase{"unknown_keys_skipped", R"({"operationType":"rename","extra":{"a":[1]},"Summary":3})", nullptr},
        ReadCase{"summary_and_items_null", R"({"operationType":"rename","summary":null,"items":null})", nullptr},
        ReadCase{"missing_operation_type", R"({"summary":null})", "missing field `operationType`"},
        ReadCase{"keys_are_case_sensitive", R"({"operationtype":"rename"})", "missing field `operationType`"},
        ReadCase{"operation_type_not_text", R"({"operationType":5})", "invalid type: integer `5`, expected a string"},
        ReadCase{"operation_type_null", R"({"operationType":null})", "invalid type: null, expected a string"},
        ReadCase{"repeated_operation_type", R"({"operationType":"a","operationType":"b"})",
                 "duplicate field `operationType`"},
        ReadCase{"summary_not_a_record", R"({"operationType":"r","summary":5})",
                 "invalid type: integer `5`, expected struct HistoryTransactionSummary"},
        ReadCase{"summary_text", R"({"operationType":"r","summary":"{}"})",
                 "invalid type: string \"{}\", expected struct HistoryTransactionSummary"},
        ReadCase{"summary_complete",
                 R"({"operationType":"rename","summary":{"totalCount":1,"successCount":1,"skippedCount":0,"failedCount":0,"failedItems":[],"skippedItems":[],"successSamples":[]}})",
                 nullptr},
        ReadCase{"summary_missing_list",
                 R"({"operationType":"r","summary":{"totalCount":0,"successCount":0,"skippedCount":0,"failedCount":0,"failedItems":[],"skippedItems":[]}})",
                 "missing field `successSamples`"},
        ReadCase{"negative_count",
                 R"({"operationType":"r","summary":{"totalCount":-1}})",
                 "invalid value: integer `-1`, expected u64"},
        ReadCase{"whole_float_count", R"({"operationType":"r","summary":{"totalCount":1.0}})",
                 "invalid type: floating point `1.0`, expected u64"},
        ReadCase{"exponent_count", R"({"operationType":"r","summary":{"totalCount":1e3}})",
                 "invalid type: floating point `1000.0`, expected u64"},
        ReadCase{"count_beyond_u64", R"({"operationType":"r","summary":{"totalCount":18446744073709551616}})",
                 "invalid type: floating point `18446744073709552000.0`, expected u64"},
        ReadCase{"count_text", R"({"operationType":"r","summary":{"totalCount":"1"}})",
                 "invalid type: string \"1\", expected u64"},
        ReadCase{"largest_count",
                 R"({"operationType":"r","summary":[18446744073709551615,0,0,0,[],[],[]]})", nullptr},
        ReadCase{"summary_array_short", R"({"operationType":"r","summary":[1,1,0]})",
                 "invalid length 3, expected struct HistoryTransactionSummary with 7 elements"},
        ReadCase{"summary_array_long", R"({"operationType":"r","summary":[1,1,0,0,[],[],[],0]})",
                 "invalid length 8, expected fewer elements in array"},
        ReadCase{"summary_list_null",
                 R"({"operationType":"r","summary":[1,1,0,0,null,[],[]]})",
                 "invalid type: null, expected a sequence"},
        ReadCase{"items_not_a_list", R"({"operationType":"r","items":{}})", "invalid type: map, expected a sequence"},
        ReadCase{"items_empty", R"({"operationType":"r","items":[]})", nullptr},
        ReadCase{"item_array_form", R"({"operationType":"r","items":[["a","b","success"]]})", nullptr},
        ReadCase{"item_array_short", R"({"operationType":"r","items":[["a","b"]]})",
                 "invalid length 2, expected struct HistoryItem with 3 elements"},
        ReadCase{"item_array_long", R"({"operationType":"r","items":[["a","b","c","d"]]})",
                 "invalid length 4, expected fewer elements in array"},
        ReadCase{"item_not_a_record", R"({"operationType":"r","items":[3]})",
                 "invalid type: integer `3`, expected struct HistoryItem"},
        ReadCase{"item_missing_status", R"({"operationType":"r","items":[{"original_path":"a","target_path":"b"}]})",
                 "missing field `status`"},
        ReadCase{"item_status_null",
                 R"({"operationType":"r","items":[{"original_path":"a","target_path":"b","status":null}]})",
                 "invalid type: null, expected a string"},
        ReadCase{"malformed_items_beside_a_summary",
                 R"({"operationType":"r","summary":[1,1,0,0,[],[],[]],"items":[1]})",
                 "invalid type: integer `1`, expected struct HistoryItem"},
        ReadCase{"array_form_operation_type_only", R"(["rename"])", nullptr},
        ReadCase{"array_form_stops_after_summary", R"(["rename",null])", nullptr},
        ReadCase{"array_form_all_three", R"(["rename",null,[]])", nullptr},
        ReadCase{"array_form_empty", R"([])", "invalid length 0, expected struct HistoryLogInput with 3 elements"},
        ReadCase{"array_form_too_long", R"(["rename",null,null,null])",
                 "invalid length 4, expected fewer elements in array"},
        ReadCase{"not_a_record", R"("rename")", "invalid type: string \"rename\", expected struct HistoryLogInput"},
        ReadCase{"null_record", R"(null)", "invalid type: null, expected struct HistoryLogInput"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(HistoryLogInputReading, ArrayFormOfOperationTypeAloneHasNeitherSummaryNorItems) {
  auto r = de::read<HistoryLogInput>(Json::parse(R"(["rename"])"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->operation_type, "rename");
  // Elements missing at the end of the array leave their optionals unset, which differs from a
  // present but empty list such as the [] in array_form_all_three.
  EXPECT_FALSE(r->summary.has_value());
  EXPECT_FALSE(r->items.has_value());
}

TEST(HistoryLogInputReading, ReadsEveryFieldFromBothForms) {
  // The outer record, the summary and the sample row all have their keys out of declared order, so
  // this form can only be matched by name. The row in items uses the array form, which shows that
  // the two forms mix freely inside one text.
  const char* object =
      R"({"items":[["a","b","skipped"]],"operationType":"photo_rename","summary":{"successSamples":[{"status":"success","target_path":"t","original_path":"o"}],"failedItems":[],"skippedItems":[],"failedCount":0,"skippedCount":0,"successCount":1,"totalCount":1}})";
  // The second text says the same purely by position: within the summary the four counts come
  // first, then the failed, skipped and success lists. One set of checks serves both texts.
  for (const char* text : {object, R"(["photo_rename",[1,1,0,0,[],[],[["o","t","success"]]],[["a","b","skipped"]]])"}) {
    auto r = de::read<HistoryLogInput>(Json::parse(text));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->operation_type, "photo_rename");
    ASSERT_TRUE(r->summary.has_value());
    EXPECT_EQ(r->summary->total_count, 1u);
    // A row in array form is original path, target path, status, so "o" and "t" here prove that
    // the out-of-order object keys were not taken by position.
    EXPECT_EQ(r->summary->success_samples, (std::vector<HistoryItem>{{"o", "t", "success"}}));
    ASSERT_TRUE(r->items.has_value());
    EXPECT_EQ(*r->items, (std::vector<HistoryItem>{{"a", "b", "skipped"}}));
  }
}

// Inside a nested record a repeated field fails the reading too, named like
// one of the outermost record.
TEST(HistoryLogInputReading, RepeatedFieldOfANestedRecordFailsTheReading) {
  // Both records also lack other fields: the summary has only its total, the row only its status.
  // The repeat still has to be what is reported, so it is noticed before the check for missing
  // fields.
  for (const char* text : {R"({"operationType":"r","summary":{"totalCount":1,"totalCount":2}})",
                           R"({"operationType":"r","items":[{"status":"a","status":"b"}]})"}) {
    auto r = doc::read_document<HistoryLogInput>(*doc::parse_document(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.error() == "duplicate field `totalCount`" || r.error() == "duplicate field `status`") << r.error();
  }
  // A repeated key that the record does not have is skipped like any other.
  auto ok = doc::read_document<HistoryLogInput>(
      *doc::parse_document(R"({"operationType":"r","items":[["a","b","c"]],"x":1,"x":{"y":1,"y":2}})"));
  // Here x is repeated in the outer record and y inside the second x. Neither counts as a
  // duplicate field, so a skipped value is not searched for repeats either.
  EXPECT_TRUE(ok.ok()) << ok.error();
}

TEST(HistoryLogInputReading, JsonObjectsAreExaminedInSortedKeyOrderTextsInDocumentOrder) {
  // The text holds two mistakes, and reading stops at the first one met, so the message reveals
  // the order in which the fields were visited.
  const char* text = R"({"summary":5,"operationType":"x","items":5})";
  // By sorted key, items comes before operationType and summary, so its 5 is met first and a
  // sequence is asked for. In document order summary comes first, and its 5 gives the other
  // message.
  EXPECT_EQ(de::read<HistoryLogInput>(Json::parse(text)).error(), "invalid type: integer `5`, expected a sequence");
  EXPECT_EQ(doc::read_document<HistoryLogInput>(*doc::parse_document(text)).error(),
            "invalid type: integer `5`, expected struct HistoryTransactionSummary");
}

// ---- writing ----

TEST(HistoryWriting, StoredSummaryTextIsCompactInDeclaredOrderWithUtf8) {
  HistoryTransactionSummary s;
  // The largest u64. It must come out with all its digits, which a detour through a signed or
  // floating point number would not give.
  s.total_count = 18446744073709551615u;
  s.failed_count = 2;
  // The rows gather the characters that need care in JSON: backslash, quote, tab, newline and a
  // control character without a short escape, next to non-ASCII letters.
  s.failed_items = {{"C:\\Fotos\\zoë \"1\".jpg", "C:\\Fotos\\日本\t.jpg", "failed: bad\nline"},
                    {"/a/b", "/a/c", "failed: \x01"}};
  EXPECT_EQ(stored_summary_text(s),
            "{\"totalCount\":18446744073709551615,\"successCount\":0,\"skippedCount\":0,\"failedCount\":2,"
            "\"failedItems\":[{\"original_path\":\"C:\\\\Fotos\\\\zoë \\\"1\\\".jpg\",\"target_path\":"
            "\"C:\\\\Fotos\\\\日本\\t.jpg\",\"status\":\"failed: bad\\nline\"},"
            "{\"original_path\":\"/a/b\",\"target_path\":\"/a/c\",\"status\":\"failed: \\u0001\"}],"
            "\"skippedItems\":[],\"successSamples\":[]}");
  // The text reads back as the same summary.
  auto back = parse_history_items(stored_summary_text(s));
  // The counts do not add up here, with the total at its maximum and only 2 failures, and still
  // the summary comes back unchanged. Reading does not check the counts against each other or
  // against the lists.
  EXPECT_EQ(back.summary, s);
  // An unset legacy_items is how a caller tells that the text was a summary and not the older list
  // of rows.
  EXPECT_FALSE(back.legacy_items.has_value());
}

TEST(HistoryWriting, HistoryLogWritesLegacyItemsOnlyWhenPresent) {
  HistoryLog log{"b", "2024-01-02T03:04:05.678Z", "rename", summarize_history_items(rows_with({"success"})),
                 std::nullopt};
  Json plain = de::write(log);
  std::vector<std::string> keys;
  for (auto it = plain.begin(); it != plain.end(); ++it) keys.push_back(it.key());
  // This is the order of writing. Sorted keys would have put operationType and summary before
  // timestamp.
  EXPECT_EQ(keys, (std::vector<std::string>{"batchId", "timestamp", "operationType", "summary"}));

  // Present but empty, which is not the same as unset: only std::nullopt leaves the key out, an
  // empty vector is written as [].
  log.legacy_items = std::vector<HistoryItem>{};
  Json legacy = de::write(log);
  ASSERT_TRUE(legacy.contains("legacyItems"));
  EXPECT_EQ(legacy["legacyItems"], Json::array());
  EXPECT_EQ(std::prev(legacy.end()).key(), "legacyItems");
}

// ---- parse_history_items ----

struct ParseCase {
  const char* name;
  // A std::string and not a literal, since many cases are put together at run time from the
  // constants below.
  std::string text;
  std::optional<std::uint64_t> total;  // none: the empty summary
  std::optional<std::size_t> legacy;   // number of legacy rows, none: no legacy rows
};

// Cut to 120 characters because one case is 100000 brackets long and would flood the output of a
// failing test.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text.substr(0, 120); }

// The valid base text that most cases alter in one place. It counts two successes yet holds no
// success sample, which is accepted, as the lists need not be complete.
const std::string kThree =
    R"({"totalCount":3,"successCount":2,"skippedCount":1,"failedCount":0,"failedItems":[],"skippedItems":[{"original_path":"a","target_path":"b","status":"skipped"}],"successSamples":[]})";
// A valid summary whose result looks the same as that of an unreadable text, so the cases built on
// it change one member to tell the two apart.
const std::string kZero =
    R"({"totalCount":0,"successCount":0,"skippedCount":0,"failedCount":0,"failedItems":[],"skippedItems":[],"successSamples":[]})";
// The older form is a bare array of rows. One row is an object and the other an array, so both
// record forms are read within one list.
const std::string kLegacyTwo =
    R"([{"original_path":"a","target_path":"b","status":"success"},["c","d","failed: x"]])";

class ParseHistoryItems : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHistoryItems, ReadsEitherFormOrGivesTheEmptySummary) {
  const ParseCase& c = GetParam();
  auto parsed = parse_history_items(c.text);
  if (c.total) {
    EXPECT_EQ(parsed.summary.total_count, *c.total);
  } else {
    // Parsing has no error to return: an unreadable text and a stored all-zero summary both end
    // here. The dump shows what was read if the summary is not empty after all.
    EXPECT_TRUE(parsed.summary.is_empty()) << de::write(parsed.summary).dump();
  }
  // ASSERT, because the size check below dereferences legacy_items and relies on it being set
  // whenever the case expects rows.
  ASSERT_EQ(parsed.legacy_items.has_value(), c.legacy.has_value());
  if (c.legacy) {
    EXPECT_EQ(parsed.legacy_items->size(), *c.legacy);
  }
}

// The text must contain from: otherwise find gives npos and replace throws std::out_of_range. With
// "{" as from, the first brace is that of the outermost record, so the new key lands in front of
// totalCount.
std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHistoryItems,
    ::testing::Values(
        ParseCase{"summary_comes_back_unchanged", kThree, 3, std::nullopt},
        ParseCase{"all_zero_summary_is_the_empty_summary", kZero, std::nullopt, std::nullopt},
        ParseCase{"whitespace_around_is_allowed", " \t\r\n" + kThree + "\n\r\t ", 3, std::nullopt},
        ParseCase{"form_feed_after_is_not_whitespace", kThree + "\f", std::nullopt, std::nullopt},
        ParseCase{"vertical_tab_before_is_not_whitespace", "\v" + kThree, std::nullopt, std::nullopt},
        ParseCase{"byte_order_mark_is_refused", "\xEF\xBB\xBF" + kThree, std::nullopt, std::nullopt},
        ParseCase{"characters_after_the_summary", kThree + "x", std::nullopt, std::nullopt},
        ParseCase{"second_value_after_the_summary", kThree + " {}", std::nullopt, std::nullopt},
        ParseCase{"extra_key_reads_normally", replace_first(kThree, "{", R"({"note":[1,{"x":null}],)"), 3,
                  std::nullopt},
        ParseCase{"repeated_unknown_key_reads_normally", replace_first(kThree, "{", R"({"note":1,"note":2,)"), 3,
                  std::nullopt},
        ParseCase{"summary_missing_success_samples", replace_first(kThree, R"(,"successSamples":[])", ""),
                  std::nullopt, std::nullopt},
        ParseCase{"repeated_count_fails_the_summary", replace_first(kThree, "{", R"({"totalCount":3,)"),
                  std::nullopt, std::nullopt},
        ParseCase{"repeated_field_inside_a_sample_row_fails_the_summary",
                  replace_first(kThree, R"("status":"skipped")", R"("status":"skipped","status":"skipped")"),
                  std::nullopt, std::nullopt},
        ParseCase{"repeated_unknown_key_inside_a_sample_row_reads",
                  replace_first(kThree, R"("status":"skipped")", R"("status":"skipped","x":1,"x":2)"), 3,
                  std::nullopt},
        ParseCase{"negative_count_fails", replace_first(kThree, R"("totalCount":3)", R"("totalCount":-3)"),
                  std::nullopt, std::nullopt},
        ParseCase{"summary_in_array_form", R"([5,5,0,0,[],[],[]])", 5, std::nullopt},
        ParseCase{"empty_array", "[]", std::nullopt, std::nullopt},
        ParseCase{"null_text", "null", std::nullopt, std::nullopt},
        ParseCase{"empty_text", "", std::nullopt, std::nullopt},
        ParseCase{"blank_text", " \n ", std::nullopt, std::nullopt},
        ParseCase{"not_json", "not json", std::nullopt, std::nullopt},
        ParseCase{"truncated_json", kThree.substr(0, 40), std::nullopt, std::nullopt},
        ParseCase{"a_number", "12", std::nullopt, std::nullopt},
        ParseCase{"invalid_utf8_in_a_string", replace_first(kThree, "\"a\"", "\"\xff\""), std::nullopt,
                  std::nullopt},
        ParseCase{"legacy_rows_in_both_record_forms", kLegacyTwo, 2, 2},
        ParseCase{"legacy_rows_with_whitespace", "\n" + kLegacyTwo + " ", 2, 2},
        ParseCase{"legacy_rows_then_garbage", kLegacyTwo + "]", std::nullopt, std::nullopt},
        ParseCase{"legacy_row_with_a_repeated_field",
                  R"([{"original_path":"a","original_path":"a","target_path":"b","status":"success"}])",
                  std::nullopt, std::nullopt},
        ParseCase{"legacy_row_missing_a_field", R"([{"original_path":"a","status":"success"}])", std::nullopt,
                  std::nullopt},
        ParseCase{"deep_nesting_is_refused_not_fatal", std::string(100000, '['), std::nullopt, std::nullopt},
        ParseCase{"nesting_beyond_the_limit", std::string(129, '[') + std::string(129, ']'), std::nullopt,
                  std::nullopt},
        // A summary that is not all empty but has no total, failed or success
        // sample: kept as stored.
        ParseCase{"zero_total_with_skipped_rows_kept_as_stored",
                  replace_first(kZero, R"("skippedItems":[])",
                                R"("skippedItems":[{"original_path":"a","target_path":"b","status":"skipped"}])"),
                  0, std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ParseHistoryItemsDetail, ZeroTotalWithOtherCountsIsKeptAsStored) {
  // The total stays 0 and only failedCount becomes 4, so a summary counts as empty by more than
  // its total.
  auto parsed = parse_history_items(replace_first(kZero, R"("failedCount":0)", R"("failedCount":4)"));
  EXPECT_EQ(parsed.summary.failed_count, 4u);
  EXPECT_FALSE(parsed.summary.is_empty());
}

TEST(ParseHistoryItemsDetail, OlderFormOfThreeRows) {
  auto parsed = parse_history_items(
      R"([{"original_path":"/p/a","target_path":"/p/A","status":"success"},)"
      R"({"original_path":"/p/b","target_path":"/p/B","status":"skipped"},)"
      R"({"original_path":"/p/c","target_path":"/p/C","status":"skipped"}])");
  // An older text carries no counts, so these are worked out from the rows: one success and two
  // skipped make 3.
  EXPECT_EQ(parsed.summary.total_count, 3u);
  EXPECT_EQ(parsed.summary.success_count, 1u);
  EXPECT_EQ(parsed.summary.skipped_count, 2u);
  EXPECT_EQ(parsed.summary.failed_count, 0u);
  // Each row is also sorted into the list for its status, and the two skipped rows keep their
  // stored order there.
  EXPECT_EQ(parsed.summary.success_samples, (std::vector<HistoryItem>{{"/p/a", "/p/A", "success"}}));
  EXPECT_EQ(parsed.summary.skipped_items,
            (std::vector<HistoryItem>{{"/p/b", "/p/B", "skipped"}, {"/p/c", "/p/C", "skipped"}}));
  ASSERT_TRUE(parsed.legacy_items.has_value());
  EXPECT_EQ(parsed.legacy_items->size(), 3u);
  // Besides the summary, the rows themselves stay available in full and in stored order, whatever
  // their status.
  EXPECT_EQ((*parsed.legacy_items)[2], (HistoryItem{"/p/c", "/p/C", "skipped"}));
}

// The cases the page's summary (ui/shared/batchSummary.test.ts) is held to.
TEST(SummarizeHistoryItems, TheSharedCasesGiveTheirSummaries) {
  const Json golden = read_golden("history/summaries.json");
  ASSERT_TRUE(golden.contains("cases"));
  for (const Json& c : golden["cases"]) {
    auto rows = de::read<std::vector<HistoryItem>>(c["rows"]);
    ASSERT_TRUE(rows.ok()) << c["about"];
    EXPECT_EQ(de::write(summarize_history_items(*rows)), c["summary"]) << c["about"];
  }
}

TEST(ParseHistoryItemsDetail, OlderFormOfThirtyRowsAsAnEntry) {
  std::vector<HistoryItem> rows;
  // Ten rows of each status: enough to overflow the 8 success samples, but not the 20 places of
  // the other two lists.
  for (int i = 0; i < 30; ++i)
    rows.push_back(row(i, i % 3 == 0 ? "success" : i % 3 == 1 ? "skipped" : "failed: The system cannot find the file specified. (os error 2)"));
  // Builds the older stored form by hand, as an array of written rows, since stored_summary_text
  // produces only the newer one.
  Json stored = Json::array();
  for (const auto& r : rows) stored.push_back(de::write(r));
  auto parsed = parse_history_items(to_compact_json(stored));
  ASSERT_TRUE(parsed.legacy_items.has_value());
  // All 30 rows come back although the summary drops two of the ten successes from its samples;
  // the limits do not touch legacy_items.
  EXPECT_EQ(*parsed.legacy_items, rows);
  // The batch id and the timestamp are fixed texts, so the written entry is the same on every run
  // and can be compared with a golden file.
  HistoryLog log{"6f1c2a9e-3b7d-4e8f-9a0b-1c2d3e4f5a6b", "2023-05-06T07:08:09.010Z", "rename", parsed.summary,
                 parsed.legacy_items};
  expect_golden("history/legacy_30_rows_entry.json", de::write(log));
}

TEST(ParseHistoryItemsDetail, StoredTextOfASummaryBuiltFromRowsRoundTrips) {
  std::vector<HistoryItem> rows;
  // Of 60 rows, 15 succeed, 15 are skipped and 30 fail. So the success and failed lists are cut to
  // 8 and 20, while the skipped list holds all of its rows.
  for (int i = 0; i < 60; ++i) rows.push_back(row(i, i % 4 == 0 ? "success" : i % 4 == 1 ? "skipped" : "failed: e"));
  auto summary = summarize_history_items(rows);
  auto parsed = parse_history_items(stored_summary_text(summary));
  // Equality holds because the cutting was done before writing: the text carries the full counts
  // and the shortened lists, and reading neither recounts nor trims.
  EXPECT_EQ(parsed.summary, summary);
  EXPECT_FALSE(parsed.legacy_items.has_value());
  expect_golden("history/summary_of_60_rows.json", de::write(summary));
}

}  // namespace
}  // namespace tsl
