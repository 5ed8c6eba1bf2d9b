/*
 * Checks that JSON nested beyond kMaxJsonDepth is refused, both by the parser directly and through
 * the tool run as a separate process, where a stack overflow would show up as a crash.
 */
#include <gtest/gtest.h>

#include "lib/json.h"
#include "support/fs_fixtures.h"
#include "support/process.h"

namespace tsl {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An enclosing object counts as one level, so it may hold kMaxJsonDepth - 1 nested arrays but not
// kMaxJsonDepth.
TEST(JsonDepth, DocumentsNestedDeeperThanTheLimitAreRefused) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {nested(1), true},
      {nested(kMaxJsonDepth), true},
      {"{\"a\":" + nested(kMaxJsonDepth - 1) + "}", true},
      {nested(kMaxJsonDepth + 1), false},
      {"{\"a\":" + nested(kMaxJsonDepth) + "}", false},
      {nested(1'000'000), false},  // would overflow the stack when copied
      {"[1,2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!parse_json_or_discarded(c.text).is_discarded(), c.accepted) << c.text.substr(0, 40);
}

TEST(JsonDepth, ACallNestedTooDeeplyIsRefusedWithoutACrash) {
  testing::TempDir dir;
  const std::string calls = (dir / "calls.txt").string();
  std::ofstream(calls) << R"({"cmd":"save_rule_macro","args":{"name":"n","description":"","ruleChain":)" << nested(300'000)
                       << "}}\n";
  auto r = testing::run_process(
      {std::string(TESSALY_BIN_DIR) + "/tsl-invoke", "--data-dir", (dir / "data").string(), "--calls", calls});
  // An exit code of 2 with a message shows an orderly refusal.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tsl-invoke: bad call line: ", 0), 0u);
}

}  // namespace
}  // namespace tsl
