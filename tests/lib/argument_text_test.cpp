// Command arguments read from text (tsl-invoke's, like the page's): a field
// given twice is refused with "duplicate field `k`", at any depth, and a
// refused call changes nothing.
#include <gtest/gtest.h>

#include "support/fs_fixtures.h"
#include "support/process.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using testing::run_tsl_invoke;
using testing::TempDir;

TEST(ArgumentText, AFieldGivenTwiceIsRefusedWhereverTheReaderTakesIt) {
  TempDir dir;
  const fs::path data = dir / "com.tsl.app";
  auto invoke = [&](const std::string& command, const std::string& args) {
    auto r = run_tsl_invoke(data, command, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  auto err = [](const std::string& arg, const std::string& command, const std::string& detail) {
    return "{\"err\":\"invalid args `" + arg + "` for command `" + command + "`: " + detail + "\"}\n";
  };
  struct Case {
    const char* command;
    const char* args;
    std::string want;
  } cases[] = {
      {"append_history_log", R"({"input":{"operationType":"rename","operationType":"undo","items":[]}})",
       err("input", "append_history_log", "duplicate field `operationType`")},
      {"append_history_log", R"({"input":{"operationType":"r","summary":{"totalCount":1,"totalCount":2}}})",
       err("input", "append_history_log", "duplicate field `totalCount`")},
      {"append_history_log",
       R"({"input":{"operationType":"r","items":[{"originalPath":"a","newPath":"b","status":"x","status":"y"}]}})",
       err("input", "append_history_log", "duplicate field `status`")},
      {"append_history_log", R"({"input":{"operationType":"r","items":[]},"input":{"operationType":"s","items":[]}})",
       err("input", "append_history_log", "duplicate field `input`")},
      {"save_rule_macro", R"({"macroId":"m","name":"N","description":"","ruleChain":[{"id":"prefix","id":"suffix"}]})",
       err("ruleChain", "save_rule_macro", "duplicate field `id`")},
      {"preview_rename_batch", R"({"input":{"paths":["/a/x.txt"],"paths":[],"ruleChain":[]}})",
       err("input", "preview_rename_batch", "duplicate field `paths`")},
      // Keys that no field takes are skipped, repeated or not.
      {"preview_rename_batch", R"({"input":{"paths":["/a/x.txt"],"ruleChain":[],"note":1,"note":2},"x":1,"x":2})",
       R"({"ok":[{"original_path":"/a/x.txt","preview_name":"x.txt","preview_extension":"txt","warning":null}]})"
       "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(invoke(c.command, c.args), c.want) << c.command << " " << c.args;
  EXPECT_EQ(invoke("get_history_logs", "{}"), "{\"ok\":[]}\n") << "no refused entry was written";
  EXPECT_EQ(invoke("get_rule_macros", "{}"), "{\"ok\":[]}\n") << "no refused macro was saved";
}

}  // namespace
}  // namespace tsl
