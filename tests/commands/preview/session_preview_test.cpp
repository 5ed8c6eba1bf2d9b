// preview_index_session through the real dispatcher: sessions written into a
// real tsl.db, real files on disk beside them.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_commands.h"
#include "db/database.h"
#include "support/command_call.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;
using Strings = std::vector<std::string>;

const Json kNewNameX = Json::array({{{"id", "new_name"}, {"parameters", {{"base_name", "x"}}}}});
const Json kNumbering = Json::array(
    {{{"id", "numbering"},
      {"parameters",
       {{"separator", "Hyphen (-)"}, {"start_value", 1}, {"step_value", 1}, {"padding_zeros", 0}, {"position", "End"}}}}});

class SessionPreview : public DatabaseCommandTest {
 protected:
  void SetUp() override {
    DatabaseCommandTest::SetUp();
    for (const char* f : {"a.txt", "b.txt", "c.txt", "sub/a.txt"}) make_file(tree / f);
  }

  std::string p(const std::string& rel) const { return (tree / rel).string(); }

  void write_session(const std::string& command, const Strings& paths) {
    calls.ok(command, {{"input", {{"sessionId", "s"}, {"paths", paths}}}});
  }
  Json preview(const std::string& kind, const Strings& excluded, const Json& chain, Json strategy = "append_number") {
    return calls.ok("preview_index_session", {{"input",
                                               {{"sessionId", "s"},
                                                {"sessionKind", kind},
                                                {"excludedPaths", excluded},
                                                {"ruleChain", chain},
                                                {"collisionStrategy", strategy}}}});
  }
  // "path -> name" for every row of the run, "path" alone for an excluded one.
  static Strings names(const Json& reply) {
    Strings out;
    for (std::size_t k = 0; k < reply["paths"].size(); ++k) {
      std::string row = reply["paths"][k];
      if (!reply["names"][k].is_null()) row += " -> " + std::string(reply["names"][k]);
      out.push_back(row);
    }
    return out;
  }

  TempDir tree;
};

// The rows are the run's: the unticked paths left out, numbered and
// collision-numbered among the rest only, from position 0.
TEST_F(SessionPreview, RowsAreTheSessionLessTheExcludedPathsCountedFromZero) {
  write_session("index_paths_into_files_index", {p("a.txt"), p("b.txt"), p("c.txt"), p("sub/a.txt")});
  EXPECT_EQ(names(preview("files", {p("a.txt")}, kNewNameX)),
            (Strings{p("a.txt"), p("b.txt") + " -> x.txt", p("c.txt") + " -> x_2.txt", p("sub/a.txt") + " -> x.txt"}));
  EXPECT_EQ(names(preview("files", {p("b.txt")}, kNumbering, nullptr)),
            (Strings{p("a.txt") + " -> a-1.txt", p("b.txt"), p("c.txt") + " -> c-2.txt", p("sub/a.txt") + " -> a-3.txt"}));
  Json every = preview("files", {p("a.txt"), p("b.txt"), p("c.txt"), p("sub/a.txt")}, kNewNameX);
  EXPECT_EQ(every["names"], Json::array({nullptr, nullptr, nullptr, nullptr}));
  EXPECT_EQ(every["taken"], Json::array());
  // The four lists, position for position; a warning where a rule gives one.
  const Json to_txt = Json::array(
      {{{"id", "extension_changer"}, {"parameters", {{"new_extension", "txt"}, {"action", "Replace"}}}}});
  Json reply = preview("files", {p("b.txt")}, to_txt);
  EXPECT_EQ(reply.size(), 4u);
  EXPECT_EQ(reply["paths"], (Json{p("a.txt"), p("b.txt"), p("c.txt"), p("sub/a.txt")}));
  EXPECT_EQ(reply["warnings"].size(), 4u);
  EXPECT_TRUE(reply["warnings"][1].is_null()) << "an excluded path has none";
  EXPECT_TRUE(reply["warnings"][0].is_string()) << reply;
}

// A target held by any entry on disk (an unticked row's file, a file outside
// the session, a folder, a dangling link) is taken; a row's own name is not.
TEST_F(SessionPreview, TakenNamesTheRowsWhoseTargetExists) {
  write_session("index_paths_into_files_index", {p("a.txt"), p("b.txt"), p("c.txt"), p("sub/a.txt")});
  const auto rename_to = [](const char* stem) {
    return Json::array({{{"id", "new_name"}, {"parameters", {{"base_name", stem}}}}});
  };
  struct Case {
    const char* what;
    Strings excluded;
    Json chain;
    Json taken;
  };
  make_dir(tree / "y.txt");
  std::filesystem::create_symlink(tree / "gone", tree / "sub" / "z.txt");
  const Case cases[] = {
      {"names unchanged", {}, Json::array(), Json::array()},
      {"an unticked row holds the target", {p("b.txt")}, rename_to("b"), Json::array({0})},
      {"a folder holds it", {p("b.txt"), p("c.txt")}, rename_to("y"), Json::array({0})},
      {"a dangling link holds it", {p("a.txt"), p("b.txt"), p("c.txt")}, rename_to("z"), Json::array({3})},
      {"nothing holds it", {}, rename_to("w"), Json::array()},
  };
  for (const Case& c : cases) EXPECT_EQ(preview("files", c.excluded, c.chain)["taken"], c.taken) << c.what;
}

TEST_F(SessionPreview, FolderSessionsAndErrors) {
  write_session("index_paths_into_dirs_index", {p("sub")});
  EXPECT_EQ(names(preview("folders", {}, kNewNameX)), (Strings{p("sub") + " -> x"}));
  EXPECT_EQ(preview("files", {}, kNewNameX)["paths"], Json::array()) << "the other index holds no such session";
  EXPECT_EQ(calls.err("preview_index_session", {{"input",
                                                 {{"sessionId", "s"},
                                                  {"sessionKind", "dirs"},
                                                  {"excludedPaths", Json::array()},
                                                  {"ruleChain", kNewNameX}}}}),
            "unknown session kind `dirs` (expected `files` or `folders`)");
  Json bad_prefix = Json::array({{{"id", "prefix"}, {"parameters", {{"prefix_string", "a/b"}}}}});
  EXPECT_EQ(calls.err("preview_index_session", {{"input",
                                                 {{"sessionId", "s"},
                                                  {"sessionKind", "folders"},
                                                  {"excludedPaths", Json::array()},
                                                  {"ruleChain", bad_prefix}}}}),
            "Prefix contains illegal characters");
}

}  // namespace
}  // namespace tsl
