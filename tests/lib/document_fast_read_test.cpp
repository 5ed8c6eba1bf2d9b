// A large argument text is read by a faster road than a small one; both must
// give the same value (repeats marked alike) and refuse the same texts.
#include <gtest/gtest.h>

#include <string>

#include "lib/document_json.h"

namespace tsl::doc {
namespace {

// `value` inside an object large enough to take the fast road.
std::string large(const std::string& value) {
  return "{\"pad\":\"" + std::string(100 * 1024, 'x') + "\",\"v\":" + value + "}";
}

Json document_road(const std::string& text) {
  auto document = parse_document(text);
  return document ? to_json(std::move(*document)) : Json(Json::value_t::discarded);
}

TEST(DocumentFastRead, GivesTheDocumentRoadsValueOrRefusal) {
  const char* cases[] = {
      // values
      R"(["a","b\"c","\u00e9\n\t","é","日本",""])",
      R"([0,-0,1,-1,18446744073709551615,-9223372036854775808,99999999999999999999,1.5,-2e-3,1E400,0.1])",
      R"([true,false,null,{},[],[[]],{"a":{"b":[1,{"c":null}]}}])",
      R"({"k":1,"k":2,"j":3})",
      R"({"k":{"x":1},"k":[1,2],"k":3})",
      R"({"a" : [ 1 , 2 ] , "b" : "c" })",
      R"("\ud83d\ude00")",
      // refused
      R"([1,])", R"({"a":1,})", R"([1 2])", R"({"a"})", R"([01])", R"([1.])", R"([.5])", R"([+1])",
      R"([tru])", R"([nul])", R"(["\x"])", R"(["\ud800"])", R"(["\udc00"])", R"([NaN])", R"([1]x)",
      "[\"a\tb\"]", "[\"a\nb\"]", "[\x01]", "[\"\xC3\"]", "[\"\xED\xA0\x80\"]", "[1,2", "{",
  };
  for (const char* c : cases) {
    std::string text = large(c);
    Json fast = parse_marking_repeats(text);
    Json slow = document_road(text);
    ASSERT_EQ(fast.is_discarded(), slow.is_discarded()) << c;
    if (fast.is_discarded()) continue;
    EXPECT_EQ(fast.dump(), slow.dump()) << c;
    // Number kinds too: 1 is unsigned, -1 signed, 1.5 a float.
    EXPECT_EQ(fast["v"].type(), slow["v"].type()) << c;
    if (fast["v"].is_array())
      for (std::size_t i = 0; i < fast["v"].size(); ++i) EXPECT_EQ(fast["v"][i].type(), slow["v"][i].type()) << c;
  }
}

TEST(DocumentFastRead, AnOwnedTextIsReleasedOnlyOnceItIsAValue) {
  std::string good = large(R"({"k":["a",1,-2.5],"k":0})");
  std::string owned = good;
  EXPECT_EQ(parse_marking_repeats(std::move(owned)).dump(), document_road(good).dump());
  EXPECT_TRUE(owned.empty());
  // Refused, or left to the document road: the text stays for the caller's message.
  for (std::string bad : {large("[1,]"), large("[-0]")}) {
    std::string kept = bad;
    EXPECT_EQ(parse_marking_repeats(std::move(kept)).dump(), document_road(bad).dump());
    EXPECT_EQ(kept, bad);
  }
}

TEST(DocumentFastRead, DeepNestingIsRefusedAsOnTheDocumentRoad) {
  for (std::size_t depth : {kMaxDepth - 2, kMaxDepth - 1, kMaxDepth, std::size_t{5000}}) {
    std::string text = large(std::string(depth, '[') + std::string(depth, ']'));
    EXPECT_EQ(parse_marking_repeats(text).is_discarded(), document_road(text).is_discarded()) << depth;
  }
}

}  // namespace
}  // namespace tsl::doc
