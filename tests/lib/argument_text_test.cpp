// Command arguments read from text (tsl-invoke's, like the page's): a field
// given twice is refused with "duplicate field `k`", at any depth, and a
// refused call changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/fs_fixtures.h"
#include "support/process.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using testing::run_tsl_invoke;
using testing::TempDir;

// Every case runs against one data directory, and the two reads at the end expect an empty history
// and no macros. A case that succeeds in writing either would break those last checks, so the
// table holds refusals plus one preview.
TEST(ArgumentText, AFieldGivenTwiceIsRefusedWhereverTheReaderTakesIt) {
  TempDir dir;
  const fs::path data = dir / "com.tsl.app";
  // A refused call is still a normal run of the tool: exit status 0, with the refusal as an `err`
  // object on standard output. The status is therefore checked here for every call, and only the
  // text is left to the caller.
  auto invoke = [&](const std::string& command, const std::string& args) {
    auto r = run_tsl_invoke(data, command, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  // `arg` is the top-level argument, however deep the repeated key sits: a second `status` inside
  // `items[0]` is still reported against `input`. The newline belongs to the expected output.
  auto err = [](const std::string& arg, const std::string& command, const std::string& detail) {
    return "{\"err\":\"invalid args `" + arg + "` for command `" + command + "`: " + detail + "\"}\n";
  };
  // The arguments stay raw text because the repeated key has to reach the tool as written.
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
  // These reads must come after the whole loop, since they check what all the refused calls
  // together left behind.
  EXPECT_EQ(invoke("get_history_logs", "{}"), "{\"ok\":[]}\n") << "no refused entry was written";
  EXPECT_EQ(invoke("get_rule_macros", "{}"), "{\"ok\":[]}\n") << "no refused macro was saved";
}

// A long call line is split without building its arguments, and the preview
// and the rename and move batches read their lists straight from the text:
// every reply and refusal must be the one a short line gets.
TEST(ArgumentText, ALongCallLineGetsTheRepliesOfAShortOne) {
  // Both runs work on the same files, so the paths in their replies are the same text and can be
  // compared directly.
  TempDir dir;
  fs::create_directories(dir / "f" / "sub");
  // Each unnamed stream creates an empty file and closes it at the end of the statement.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream((dir / "f" / name).string());
  const std::string f = (dir / "f").string();
  // The padding sits beside `cmd` and before `args`, so the arguments themselves are identical in
  // both forms and only the line length differs.
  auto line = [&](const std::string& cmd, const std::string& args, bool padded) {
    // A key no field takes makes the line long.
    std::string pad = padded ? ",\"pad\":\"" + std::string(70000, 'x') + "\"" : "";
    return "{\"cmd\":\"" + cmd + "\"" + pad + ",\"args\":" + args + "}";
  };
  // Rename items appear both as a two-element array and as an object with named keys. A call added
  // here that moves another file on disk also needs a step below that puts it back before the
  // second run.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"preview_rename_batch", R"({"input":{"paths":[")" + f + R"(/a.txt",")" + f + R"("],"ruleChain":[]}})"},
      {"preview_rename_batch", R"({"input":{"paths":["x",7],"ruleChain":[]}})"},
      {"preview_rename_batch", R"({"input":{"paths":["x"],"paths":["y"],"ruleChain":[]}})"},
      {"preview_rename_batch", R"({"input":{"paths":"x","ruleChain":[]}})"},
      {"preview_rename_batch", R"({"input":{"paths":["x"]}})"},
      {"preview_rename_batch", R"({"input":{"paths":["x"],"ruleChain":[]},"input":{}})"},
      {"preview_rename_batch", R"({"input":{"paths":["x"],"ruleChain":[1,2]},"x":null})"},
      {"execute_rename_batch", R"({"items":[[")" + f + R"(/a.txt","A.txt"],{"original_path":")" + f +
                                   R"(/b.txt","new_name":"B.txt"}],"strategy":"skip"})"},
      {"execute_rename_batch", R"({"items":[[")" + f + R"(/c.txt"]],"strategy":"skip"})"},
      {"execute_rename_batch", R"({"items":[{"original_path":"a","new_name":"b","new_name":"c"}],"strategy":"skip"})"},
      {"execute_rename_batch", R"({"items":[7],"strategy":"skip"})"},
      {"execute_rename_batch", R"({"items":[],"items":[],"strategy":"skip"})"},
      {"execute_rename_batch", R"({"items":{},"strategy":"skip"})"},
      {"execute_rename_batch", R"({"items":[["a","b"]]})"},
      {"execute_rename_batch", R"({"strategy":"skip"})"},
      {"execute_move_batch", R"({"items":[{"source_path":")" + f + R"(/c.txt","destination_dir":")" + f +
                                 R"(/sub"},{"source_path":"x","destination_dir":"/"}],"strategy":"skip"})"},
      {"execute_move_batch", R"({"items":[{"source_path":"x"}],"strategy":"skip"})"},
      {"execute_move_batch", R"({"items":[],"strategy":"Skip"})"},
  };
  // One process answers all the calls from a single file. The two runs get separate data
  // directories, so nothing stored by the first can change a reply of the second.
  auto run = [&](bool padded) {
    // The stream is a temporary, so the file is flushed and closed before the process starts.
    // Opening it again truncates what the earlier run wrote.
    std::ofstream(dir / "calls") << [&] {
      std::string all;
      for (const auto& [cmd, args] : calls) all += line(cmd, args, padded) + "\n";
      return all;
    }();
    auto r = testing::run_process({std::string(TESSALY_BIN_DIR) + "/tsl-invoke", "--data-dir",
                                   (dir / (padded ? "data-long" : "data-short")).string(), "--calls",
                                   (dir / "calls").string()});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    return r.out;
  };
  std::string short_lines = run(false);
  // The renames of the first run are undone for the second.
  fs::rename(dir / "f" / "A.txt", dir / "f" / "a.txt");
  fs::rename(dir / "f" / "B.txt", dir / "f" / "b.txt");
  // The move batch put c.txt into `sub`, so it comes back from there. This form of `fs::rename`
  // throws when the source is missing, so a move that did not happen in the first run ends the
  // test here.
  fs::rename(dir / "f" / "sub" / "c.txt", dir / "f" / "c.txt");
  std::string long_lines = run(true);
  EXPECT_EQ(long_lines, short_lines);
  // Equal output alone would also hold if both runs printed nothing. The count shows that each
  // call got one line of reply.
  EXPECT_EQ(std::count(short_lines.begin(), short_lines.end(), '\n'), static_cast<long>(calls.size()));
}

}  // namespace
}  // namespace tsl
