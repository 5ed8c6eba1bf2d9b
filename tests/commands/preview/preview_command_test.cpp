// preview_rename_batch through the real dispatcher, on real files and folders
// in a temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app_commands.h"
#include "commands/preview/preview.h"
#include "commands/preview/preview_work.h"
#include "lib/dispatcher.h"
#include "preview_reference.h"
#include "support/temp_dir.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;

class PreviewCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "pics" / "Vol.3");
    for (const char* f : {"photo.jpg", "a.jpg", "a.png", "A.jpg", ".bashrc", "name."}) std::ofstream(root_ / "pics" / f);
    fs::create_directory_symlink(root_ / "pics" / "Vol.3", root_ / "pics" / "link.d");
    fs::create_directory_symlink(root_ / "missing", root_ / "pics" / "broken.d");
  }

  std::string p(const std::string& rel) const { return (root_ / rel).string(); }

  // Calls the command with {"input": input} and returns the outcome.
  Outcome call(const Json& args) {
    App app(nullptr, app_commands());
    Outcome out;
    bool settled = false;
    Responder responder([&](Outcome o) {
      out = std::move(o);
      settled = true;
    });
    EXPECT_TRUE(dispatch_command(app, CommandCall{"preview_rename_batch", args, responder}));
    EXPECT_TRUE(settled) << "a synchronous command settles inside the call";
    return out;
  }
  Json rows(const Json& input) {
    Outcome out = call(Json{{"input", input}});
    EXPECT_TRUE(out.ok) << out.payload;
    return out.ok ? Json::parse(out.payload) : Json::array();
  }
  std::vector<std::string> names(const Json& input) {
    std::vector<std::string> out;
    for (const auto& row : rows(input)) out.push_back(row["preview_name"]);
    return out;
  }
  std::string error(const Json& args) {
    Outcome out = call(args);
    EXPECT_FALSE(out.ok) << out.payload;
    return out.payload;
  }

  testing::TempDir temp_;
  const fs::path& root_ = temp_.path();
};

Json input(std::vector<std::string> paths, const char* chain, Json strategy = nullptr, Json offset = nullptr) {
  Json in = Json::object();
  in["paths"] = paths;
  in["ruleChain"] = Json::parse(chain);
  if (!offset.is_null()) in["indexOffset"] = offset;
  if (!strategy.is_null()) in["collisionStrategy"] = strategy;
  return in;
}

constexpr const char* kPhoto = R"j([{"id":"new_name","parameters":{"base_name":"photo"}}])j";
constexpr const char* kNumbering =
    R"j([{"id":"numbering","parameters":{"separator":"Hyphen (-)","start_value":1,"step_value":1,"padding_zeros":0,"position":"End"}}])j";
constexpr const char* kExtChanger = R"j([{"id":"extension_changer","parameters":{"new_extension":"png"}}])j";
constexpr const char* kExtWarning = "Modifying extensions may render files unreadable. Proceed with caution.";

TEST_F(PreviewCommand, EmptyChainRepliesEachNameAsItWas) {
  Json reply = rows(input({p("pics/photo.jpg")}, "[]"));
  EXPECT_EQ(reply.dump(), Json::array({Json{{"original_path", p("pics/photo.jpg")},
                                           {"preview_name", "photo.jpg"},
                                           {"preview_extension", "jpg"},
                                           {"warning", nullptr}}})
                              .dump());
}

TEST_F(PreviewCommand, EmptyPathsRepliesEmptyWhateverTheChain) {
  EXPECT_EQ(rows(input({}, R"j([{"id":"new_name","parameters":{"base_name":"a/b"}}])j")), Json::array());
}

TEST_F(PreviewCommand, IndexOffsetFeedsNumbering) {
  EXPECT_EQ(names(input({"/a/x.jpg", "/a/y.jpg"}, kNumbering, nullptr, 200)),
            (std::vector<std::string>{"x-201.jpg", "y-202.jpg"}));
  EXPECT_EQ(names(input({"/a/x.jpg"}, kNumbering)), std::vector<std::string>{"x-1.jpg"});
  Json with_null = input({"/a/x.jpg"}, kNumbering);
  with_null["indexOffset"] = nullptr;
  EXPECT_EQ(names(with_null), std::vector<std::string>{"x-1.jpg"});
}

TEST_F(PreviewCommand, UnreadableInputGivesTheArgumentError) {
  const std::string pre = "invalid args `input` for command `preview_rename_batch`: ";
  struct Case {
    const char* args;
    std::string want;
  };
  std::vector<Case> cases = {
      {R"({})", pre + "command preview_rename_batch missing required key input"},
      {R"({"input":null})", pre + "invalid type: null, expected struct PreviewInput"},
      {R"({"input":"paths"})", pre + "invalid type: string \"paths\", expected struct PreviewInput"},
      {R"({"input":{}})", pre + "missing field `paths`"},
      {R"({"input":{"paths":[]}})", pre + "missing field `ruleChain`"},
      {R"({"input":{"ruleChain":[]}})", pre + "missing field `paths`"},
      {R"({"input":{"paths":["a",1],"ruleChain":[]}})", pre + "invalid type: integer `1`, expected a string"},
      {R"({"input":{"paths":"a","ruleChain":[]}})", pre + "invalid type: string \"a\", expected a sequence"},
      {R"({"input":{"paths":[],"ruleChain":{}}})", pre + "invalid type: map, expected a sequence"},
      {R"({"input":{"paths":[],"ruleChain":[],"indexOffset":-1}})",
       pre + "invalid value: integer `-1`, expected u64"},
      {R"({"input":{"paths":[],"ruleChain":[],"indexOffset":1.5}})",
       pre + "invalid type: floating point `1.5`, expected u64"},
      {R"({"input":{"paths":[],"ruleChain":[],"indexOffset":1e2}})",
       pre + "invalid type: floating point `100.0`, expected u64"},
      {R"({"input":{"paths":[],"ruleChain":[],"indexOffset":"1"}})",
       pre + "invalid type: string \"1\", expected u64"},
      {R"({"input":{"paths":[],"ruleChain":[],"collisionStrategy":5}})",
       pre + "invalid type: integer `5`, expected a string"},
      {R"({"input":[[],[]]})", pre + "invalid length 2, expected struct PreviewInput with 4 elements"},
      {R"({"input":[[],[],null,null,null]})", pre + "invalid length 5, expected fewer elements in array"},
      {R"({"input":[]})", pre + "invalid length 0, expected struct PreviewInput with 4 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(Json::parse(c.args)), c.want) << c.args;
}

TEST_F(PreviewCommand, ArrayFormMatchesObjectForm) {
  Json obj = input({"/a/x.jpg", "/a/y.jpg"}, kPhoto, "append_number", 3);
  Json arr = Json::array({obj["paths"], obj["ruleChain"], 3, "append_number"});
  EXPECT_EQ(rows(arr), rows(obj));
  EXPECT_EQ(names(Json::array({Json::array({"/a/x.jpg"}), Json::parse(kNumbering), nullptr, nullptr})),
            std::vector<std::string>{"x-1.jpg"});
}

TEST_F(PreviewCommand, CollisionPassOnlyForExactlyAppendNumber) {
  std::vector<std::string> paths = {"/a/x.jpg", "/a/y.jpg", "/b/z.jpg"};
  EXPECT_EQ(names(input(paths, kPhoto, "append_number")),
            (std::vector<std::string>{"photo.jpg", "photo_2.jpg", "photo.jpg"}));
  for (Json strategy : {Json("skip"), Json(nullptr), Json("Append_Number"), Json("append_number ")})
    EXPECT_EQ(names(input(paths, kPhoto, strategy)),
              (std::vector<std::string>{"photo.jpg", "photo.jpg", "photo.jpg"}))
        << strategy.dump();
}

TEST_F(PreviewCommand, CollisionPassRunsAfterEveryRule) {
  std::string chain = R"j([{"id":"new_name","parameters":{"base_name":"photo"}},)j" +
                      std::string(kNumbering).substr(1);
  EXPECT_EQ(names(input({p("pics/a.jpg"), p("pics/photo.jpg")}, chain.c_str(), "append_number")),
            (std::vector<std::string>{"photo-1.jpg", "photo_2-2.jpg"}));
}

TEST_F(PreviewCommand, CollisionsCompareStemsExactlyAndIgnoreExtensions) {
  EXPECT_EQ(names(input({p("pics/a.jpg"), p("pics/a.png")}, "[]", "append_number")),
            (std::vector<std::string>{"a.jpg", "a_2.png"}));
  EXPECT_EQ(names(input({p("pics/A.jpg"), p("pics/a.jpg")}, "[]", "append_number")),
            (std::vector<std::string>{"A.jpg", "a.jpg"}));
  EXPECT_EQ(names(input({"/f/a", "/f/a", "/f/a_2"}, "[]", "append_number")),
            (std::vector<std::string>{"a", "a_2", "a_2"}));
  // Parents are compared as text: no case folding, and on this machine a
  // backslash is part of a name.
  EXPECT_EQ(names(input({"/pics/a.jpg", "/PICS/b.jpg", "/pics\\c.jpg", "pics/d.jpg"}, kPhoto, "append_number")),
            (std::vector<std::string>{"photo.jpg", "photo.jpg", "photo.jpg", "photo.jpg"}));
  // Repeated and trailing separators are not part of the parent.
  EXPECT_EQ(names(input({"/pics/a.jpg", "/pics//b.jpg", "/pics/./c.jpg"}, kPhoto, "append_number")),
            (std::vector<std::string>{"photo.jpg", "photo_2.jpg", "photo_3.jpg"}));
  // A bare name and a drive root share the group of the empty text.
  EXPECT_EQ(names(input({"x.jpg", "y.jpg"}, kPhoto, "append_number")),
            (std::vector<std::string>{"photo.jpg", "photo_2.jpg"}));
  // Duplicated paths give two rows, the second numbered.
  EXPECT_EQ(names(input({p("pics/photo.jpg"), p("pics/photo.jpg")}, "[]", "append_number")),
            (std::vector<std::string>{"photo.jpg", "photo_2.jpg"}));
  EXPECT_EQ(names(input({p("pics/photo.jpg"), p("pics/photo.jpg")}, "[]")),
            (std::vector<std::string>{"photo.jpg", "photo.jpg"}));
}

TEST_F(PreviewCommand, FoldersAreSplitLikeFilesButKeepTheirExtension) {
  std::string vol = p("pics/Vol.3");
  Json reply = rows(input({vol, vol + "/", p("pics/link.d")}, kExtChanger));
  EXPECT_EQ(reply[0]["preview_name"], "Vol.3");
  EXPECT_EQ(reply[0]["preview_extension"], "3");
  EXPECT_EQ(reply[0]["warning"], nullptr);
  EXPECT_EQ(reply[1]["preview_name"], "Vol.3") << "a trailing separator is ignored";
  EXPECT_EQ(reply[1]["warning"], nullptr);
  EXPECT_EQ(reply[2]["preview_name"], "link.d") << "a link to a folder is a folder";
  EXPECT_EQ(reply[2]["warning"], nullptr);
  EXPECT_EQ(names(input({vol}, R"j([{"id":"uppercase","parameters":{"target":"Both"}}])j")),
            std::vector<std::string>{"VOL.3"});
}

TEST_F(PreviewCommand, MissingPathsAndBrokenLinksAreFiles) {
  Json reply = rows(input({p("pics/nothing.jpg"), p("pics/broken.d"), p("pics") + std::string("\0", 1) + "x"},
                          kExtChanger));
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply[0]["preview_name"], "nothing.png");
  EXPECT_EQ(reply[0]["warning"], kExtWarning);
  EXPECT_EQ(reply[1]["preview_name"], "broken.png");
  EXPECT_EQ(reply[1]["warning"], kExtWarning);
  // A NUL byte must not let the folder test look at the shorter path.
  EXPECT_EQ(reply[2]["warning"], kExtWarning);
}

TEST_F(PreviewCommand, DotNames) {
  Json plain = rows(input({p("pics/.bashrc"), p("pics/name.")}, "[]"));
  EXPECT_EQ(plain[0]["preview_name"], ".bashrc");
  EXPECT_EQ(plain[0]["preview_extension"], "");
  EXPECT_EQ(plain[1]["preview_name"], "name");
  Json numbered = rows(input({p("pics/.bashrc")}, "[]", "append_number"));
  EXPECT_EQ(numbered[0]["preview_name"], ".bashrc");
  EXPECT_EQ(numbered[0]["preview_extension"], "bashrc");
  // Paths without a file name.
  EXPECT_EQ(names(input({"/", "//", p("pics/.."), ""}, "[]")), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(names(input({p("pics/a.jpg/."), "/pics//a.jpg//", "a.jpg"}, "[]")),
            (std::vector<std::string>{"a.jpg", "a.jpg", "a.jpg"}));
}

TEST_F(PreviewCommand, RuleErrorEndsTheWholeCall) {
  const char* chain =
      R"j([{"id":"suffix","parameters":{"suffix_string":"_ok"}},{"id":"prefix","parameters":{"prefix_string":"a:b"}}])j";
  EXPECT_EQ(error(Json{{"input", input({p("pics/a.jpg"), p("pics/a.png")}, chain)}}),
            "Prefix contains illegal characters");
}

TEST_F(PreviewCommand, AnyJsonInTheChainIsAbsorbed) {
  const char* chain =
      R"j([null, 1, "prefix", [1,2], {"id":null}, {"id":"trim_text","parameters":{"length":{"a":1}}},
           {"id":"replace_text","parameters":{"target_string":"o","replacement_string":"\\"}},
           {"id":"replace_text","parameters":{"target_string":"(","use_regex":true,"replacement_string":"["}},
           {"id":"remove_text","parameters":{"target_string":["x"],"use_regex":true}},
           {"id":"numbering","parameters":{"start_value":-5,"step_value":9223372036854775807,"padding_zeros":2}}])j";
  Json reply = rows(input({"/x/ph(oto.jpg"}, chain));
  EXPECT_EQ(reply[0]["preview_name"], "ph[\\t\\--05.jpg");
  EXPECT_EQ(reply[0]["warning"], nullptr);
}

TEST_F(PreviewCommand, WarningsAccumulateAcrossTheChain) {
  const char* chain = R"j([{"id":"trim_text","parameters":{"length":99}},
      {"id":"extension_changer","parameters":{"new_extension":"png"}},
      {"id":"extension_changer","parameters":{"new_extension":"gif"}}])j";
  Json reply = rows(input({p("pics/a.jpg")}, chain));
  EXPECT_EQ(reply[0]["preview_name"], "a.gif");
  EXPECT_EQ(reply[0]["warning"],
            std::string("Trim length is greater than the current name length; the name is left unchanged.; ") +
                kExtWarning);
}

TEST_F(PreviewCommand, RegexRulesShareOneCompiledPattern) {
  const char* chain = R"j([{"id":"replace_text","parameters":{"target_string":"(\\d+)","replacement_string":"<$1>","use_regex":true}},
      {"id":"replace_text","parameters":{"target_string":"(\\d+)","replacement_string":"[$1]","use_regex":true,"occurrence":"Last"}}])j";
  EXPECT_EQ(names(input({"/x/a1b22.jpg"}, chain)), std::vector<std::string>{"a<1>b<[$1]>.jpg"});
  Json parsed = Json::parse(chain);
  std::vector<Json> rules(parsed.begin(), parsed.end());
  auto cache = build_regex_cache(rules);
  EXPECT_EQ(cache.size(), 1u);
  // Skipped: plain rules, empty or uncompilable patterns, other ids.
  Json others = Json::parse(R"j([{"id":"replace_text","parameters":{"target_string":"a","use_regex":false}},
      {"id":"remove_text","parameters":{"target_string":"","use_regex":true}},
      {"id":"remove_text","parameters":{"target_string":"(","use_regex":true}},
      {"id":"insert_at","parameters":{"target_string":"b","use_regex":true}}])j");
  EXPECT_TRUE(build_regex_cache(std::vector<Json>(others.begin(), others.end())).empty());
}

TEST_F(PreviewCommand, ByteLevelPatternCannotBreakTheReply) {
  // \C (one byte) could cut a character in two: it is outside the dialect,
  // so it is searched as the text "\C" and the name keeps its characters.
  const char* chain = R"j([{"id":"remove_text","parameters":{"target_string":"\\C","use_regex":true,"occurrence":"First"}}])j";
  Json reply = rows(input({"/x/é.jpg", "/x/a\\C.jpg"}, chain));
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[0]["preview_name"], "é.jpg");
  EXPECT_EQ(reply[1]["preview_name"], "a.jpg");
}

// The class escapes follow Unicode: letters and digits of every script, every
// space separator, word boundaries around accented and Greek letters.
TEST_F(PreviewCommand, RegexClassesAreUnicodeAware) {
  struct Case {
    const char* pattern;
    const char* replacement;
    const char* stem;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"\\w", "x", "é1", "xx"},
      {"\\w+", "x", "Ωμέγα_7", "x"},
      {"\\w", "x", "٣", "x"},
      {"\\W", "-", "é ü", "é-ü"},
      {"\\W", "-", "α,β\u00a0γ", "α-β-γ"},
      {"\\d", "#", "a٣٤b", "a##b"},
      {"\\d+", "#", "IMG_٢٠٢٤", "IMG_#"},
      {"\\D", "_", "٣a΄é", "٣___"},
      {"\\s", "_", "a\u00a0b\u202fc d", "a_b_c_d"},
      {"\\S", "x", "\u00a0é\u2003Ω", "\u00a0x\u2003x"},
      {"\\b", "|", "é", "|é|"},
      {"\\b", "|", "αβ γ", "|αβ| |γ|"},
      {"\\B", "|", "éa", "é|a"},
      {"\\B", "|", "αβγ", "α|β|γ"},
      {"(?<num>\\d+)", "<$num>", "x٣4y", "x<٣4>y"},
      {"(?<word>\\w+)_(?<n>\\d+)", "${n}_${word}", "Café_٣", "٣_Café"},
      {"(\\w+)_(\\d+)", "${2}_$1", "Ελλάδα_12", "12_Ελλάδα"},
  };
  for (const Case& c : cases) {
    Json rule = {{"id", "replace_text"},
                 {"parameters", {{"target_string", c.pattern}, {"replacement_string", c.replacement}, {"use_regex", true}}}};
    Json in = input({std::string("/x/") + c.stem + ".txt"}, "[]");
    in["ruleChain"] = Json::array({rule});
    EXPECT_EQ(names(in), std::vector<std::string>{std::string(c.want) + ".txt"}) << c.pattern << " on " << c.stem;
  }
}

TEST(PreviewParts, WindowsPathTextGroupsAndSplitsByBothSeparators) {
  using path_text::Style;
  struct Case {
    const char* path;
    const char* stem;
    const char* extension;
  };
  for (const Case& c : std::vector<Case>{{"C:\\pics\\photo.jpg", "photo", "jpg"},
                                         {"C:/pics/Vol.3/", "Vol", "3"},
                                         {"C:\\", "", ""},
                                         {"C:", "", ""},
                                         {"C:\\pics\\..", "", ""},
                                         {"\\\\server\\share", "", ""},
                                         {"C:\\pics\\.bashrc", ".bashrc", ""},
                                         {"C:\\pics\\name.", "name", ""}}) {
    PreviewWorkItem item;
    start_work_item(item, c.path, /*is_dir=*/false, Style::kWindows);
    EXPECT_EQ(item.stem, c.stem) << c.path;
    EXPECT_EQ(item.extension, c.extension) << c.path;
  }
  const std::vector<std::string> paths = {"C:\\pics\\a.jpg", "c:\\PICS\\b.jpg", "C:/pics/c.jpg",
                                          "C:\\pics\\d.png", "C:\\", "e.jpg"};
  // C:\pics, c:\PICS and C:/pics are three groups; a root and a bare name
  // share the empty group.
  const std::vector<std::string> want = {"photo.jpg", "photo.jpg", "photo.jpg", "photo_2.jpg", "photo.jpg",
                                         "photo_2.jpg"};
  std::vector<PreviewItem> rows;
  for (const std::string& path : paths) rows.push_back({path, "photo.jpg", "jpg", {}});
  reference::resolve_collisions(rows, Style::kWindows);
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(r.preview_name);
  EXPECT_EQ(got, want);
  // The preview's own pass groups the same way.
  std::vector<PreviewWorkItem> items(paths.size());
  for (PreviewWorkItem& item : items) {
    item.stem = "photo";
    item.extension = "jpg";
  }
  CollisionPass(PathList(paths), Style::kWindows).run(items);
  got.clear();
  for (const PreviewWorkItem& item : items) join_row_name(got.emplace_back(), item.stem, item.extension);
  EXPECT_EQ(got, want);
}

TEST(PreviewParts, ResolveAndApplyCollisionNames) {
  std::vector<PreviewItem> rows = {{"C:\\f\\1", "a.b.c", "c", {}}, {"C:\\f\\2", "a.b.d", "d", {}},
                                   {"C:\\f\\3", "a", "", {}},      {"C:\\f\\4", "a", "", {}}};
  reference::resolve_collisions(rows);
  EXPECT_EQ(rows[0].preview_name, "a.b.c");
  EXPECT_EQ(rows[1].preview_name, "a.b_2.d");
  EXPECT_EQ(rows[2].preview_name, "a");
  EXPECT_EQ(rows[3].preview_name, "a_2");
  std::vector<PreviewWorkItem> items(4);
  reference::apply_collision_names(items, rows);
  EXPECT_EQ(items[1].stem, "a.b_2");
  EXPECT_EQ(items[1].extension, "d");
  EXPECT_EQ(items[3].stem, "a_2");
  EXPECT_EQ(items[3].extension, "");
}

// The preview's collision pass, run in place on its work items (twice, as
// after two rules), against the pass on rows followed by the split of their
// names: dot names of every kind, three folders and the empty group, in a
// batch large enough to be split over threads.
TEST(PreviewParts, CollisionPassOnItemsIsThePassOnRows) {
  struct Start {
    const char* stem;
    const char* extension;
  };
  const std::vector<Start> starts = {
      {"a", "jpg"},  {"a", "png"},     {"a", ""},        {"a.b", "c"},   {"a.b", "d"},
      {"", ""},      {"", ""},         {".", ""},        {"..", ""},     {"..", ""},
      {"", "hidden"}, {".hidden", ""}, {".hidden", ""},  {"name.", ""},  {"name", ""},
      {"a_2", ""},   {"x", "y.z"},     {"x.y", "z"},     {"é", "日本"},  {"a", "jpg"},
  };
  std::vector<std::string> paths;
  std::vector<PreviewWorkItem> items;
  std::vector<PreviewItem> rows;
  for (std::size_t k = 0; k < 9000; ++k) {
    const Start& s = starts[k % starts.size()];
    const std::size_t folder = k / starts.size() % 4;
    paths.push_back(folder == 3 ? "bare" : "/f" + std::to_string(folder) + "/n" + std::to_string(k));
    PreviewWorkItem& item = items.emplace_back();
    item.stem = s.stem;
    item.extension = s.extension;
    std::string name;
    join_row_name(name, s.stem, s.extension);
    rows.push_back({paths.back(), name, s.extension, {}});
  }
  CollisionPass pass{PathList(paths)};
  std::vector<PreviewWorkItem> want(items.size());
  for (int round = 0; round < 2; ++round) {
    pass.run(items);
    reference::resolve_collisions(rows);
    reference::apply_collision_names(want, rows);
    for (std::size_t k = 0; k < items.size(); ++k) {
      ASSERT_EQ(items[k].stem, want[k].stem) << round << ": " << paths[k];
      ASSERT_EQ(items[k].extension, want[k].extension) << round << ": " << paths[k];
      join_row_name(rows[k].preview_name, want[k].stem, want[k].extension);
    }
  }
  // Each folder and the empty group numbered its own first a.png.
  for (std::size_t folder = 0; folder < 4; ++folder)
    EXPECT_EQ(items[starts.size() * folder + 1].stem, "a_2") << folder;
}

}  // namespace
}  // namespace tsl

namespace tsl {
namespace {

TEST(PreviewParts, ReplyTextIsTheJsonLibrarysOwnText) {
  std::vector<PreviewItem> rows = {
      {"/a/\"q\"\\b", "tab\there\nnl\r\b\f", "x\x01\x1f\x7f", std::nullopt},
      {"/é/日本", "😀 name", "", std::string("warn \"x\"")},
      {std::string("/nul\0byte", 9), "bad\xff\xfe", "\xc3", std::string("")},
  };
  Json tree = Json::array();
  for (const auto& row : rows) tree.push_back(reference::to_json(row));
  EXPECT_EQ(preview_reply_text(rows), tree.dump());
  EXPECT_EQ(preview_reply_text({}), "[]");
  // A large reply is written in slices; the joined text is the same.
  for (int i = 0; i < 9000; ++i) {
    rows.push_back(rows[static_cast<std::size_t>(i % 3)]);
    rows.back().preview_name += std::to_string(i);
    tree.push_back(reference::to_json(rows.back()));
  }
  EXPECT_EQ(preview_reply_text(rows), tree.dump());
}

// The preview's replies, written row by row as the items are renamed or
// from the names packed after the collision pass, are the JSON library's
// text of the preview's rows: quotes, backslashes, control bytes, NUL,
// characters of every length and ill-formed UTF-8 in the names, warnings
// on some rows only.
TEST(PreviewParts, RepliesAreTheJsonLibrarysTextOfTheRows) {
  const std::vector<std::string> names = {"\"q\"\\b.x",      "tab\there\nnl\r\b\f.x\x01\x1f\x7f",
                                          "😀 name",            std::string("nul\0byte.txt", 12),
                                          "bad\xff\xfe.\xc3", ".bashrc",
                                          "name.",             "日本.tar.gz"};
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < 5000; ++k)
    paths.push_back("/é/d" + std::to_string(k % 3) + "/" + names[k % names.size()]);
  const char* chains[] = {
      "[]",
      R"j([{"id":"extension_changer","parameters":{"new_extension":"png"}}])j",
      R"j([{"id":"trim_text","parameters":{"length":7}}])j",
  };
  for (const char* chain : chains) {
    Json parsed = Json::parse(chain);
    for (Json strategy : {Json(nullptr), Json("append_number")}) {
      PreviewInput in{paths, std::vector<Json>(parsed.begin(), parsed.end()), std::nullopt,
                      strategy.is_null() ? std::nullopt : std::optional<std::string>(strategy)};
      auto rows = preview_rename_batch(in);
      ASSERT_TRUE(rows.ok()) << rows.error();
      auto text = preview_reply(PathList(paths), in);
      ASSERT_TRUE(text.ok()) << text.error();
      EXPECT_EQ(*text, reference::reply_of(*rows)) << chain << " " << strategy.dump();
    }
  }
}

}  // namespace
}  // namespace tsl

namespace tsl {
namespace {

// Large batches spread their work over threads; the rows must be exactly
// those of a batch handled item by item.
TEST(PreviewLargeBatch, ThreadedStepsGiveTheSameRowsAsOneByOne) {
  testing::TempDir temp;
  const std::filesystem::path& root = temp.path();
  std::vector<std::string> paths;
  for (int i = 0; i < 6000; ++i) {
    std::filesystem::path dir = root / ("f" + std::to_string(i % 7));
    std::filesystem::path p = dir / ("n" + std::to_string(i % 1500) + (i % 3 == 0 ? ".d" : ".txt"));
    if (i < 7) std::filesystem::create_directories(dir);
    if (i % 3 == 0) std::filesystem::create_directories(p);
    else if (i % 5 != 0) std::ofstream(p.string());  // every fifth file stays missing
    paths.push_back(i % 11 == 0 ? p.string() + "/" : p.string());
  }
  Json chain = Json::parse(R"j([{"id":"extension_changer","parameters":{"new_extension":"md"}},
      {"id":"numbering","parameters":{"padding_zeros":5}},
      {"id":"replace_text","parameters":{"target_string":"(\\d+)-0*(\\d+)","replacement_string":"${2}_$1","use_regex":true}}])j");
  PreviewInput whole{paths, std::vector<Json>(chain.begin(), chain.end()), 10, "append_number"};
  auto rows = preview_rename_batch(whole);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    bool dir = k % 3 == 0;
    const PreviewItem& row = (*rows)[k];
    ASSERT_EQ(row.original_path, paths[k]);
    // n<i>-000<number> becomes n<number>_<i>; dirs keep "d", files get "md".
    std::string want = "n" + std::to_string(10 + k + 1) + "_" + std::to_string(k % 1500) + (dir ? ".d" : ".md");
    // Each name is unique in its folder except for the stem repeats that
    // numbering already separated, so no _2 appears.
    EXPECT_EQ(row.preview_name, want) << paths[k];
    EXPECT_EQ(row.warning.has_value(), !dir) << paths[k];
  }
  // A rule error still ends the whole batch.
  Json bad = Json::parse(R"j([{"id":"numbering"},{"id":"suffix","parameters":{"suffix_string":"?"}}])j");
  PreviewInput failing{paths, std::vector<Json>(bad.begin(), bad.end()), std::nullopt, std::nullopt};
  auto err = preview_rename_batch(failing);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error(), "Suffix contains illegal characters");
}

// The reply text of a large batch with the collision pass (written from the
// names packed once the items are done) is the text of its rows: repeated
// and renumbered names, dot names, and warnings on some rows only.
TEST(PreviewLargeBatch, CollisionPassReplyIsTheTextOfItsRows) {
  testing::TempDir temp;
  const std::filesystem::path& root = temp.path();
  const char* names[] = {"a1.jpg", "a2.jpg", "a_2.jpg", ".b3", "c4.", "d5.tar.gz", "e6", "f7.d"};
  std::vector<std::string> paths;
  for (int i = 0; i < 9000; ++i) {
    std::filesystem::path dir = root / ("f" + std::to_string(i % 3));
    std::filesystem::path p = dir / (std::to_string(i / 24) + names[i % 8]);
    if (i % 8 == 7) std::filesystem::create_directories(p);  // a folder: no warning
    paths.push_back(p.string());
  }
  Json chain = Json::parse(R"j([{"id":"replace_text","parameters":{"target_string":"\\d+","replacement_string":"","use_regex":true}},
      {"id":"extension_changer","parameters":{"new_extension":"png"}}])j");
  PreviewInput input{paths, std::vector<Json>(chain.begin(), chain.end()), std::nullopt, "append_number"};
  auto rows = preview_rename_batch(input);
  ASSERT_TRUE(rows.ok());
  auto text = preview_reply(PathList(paths), input);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, preview_reply_text(*rows));
  EXPECT_EQ((*rows)[9].preview_name, "a_2.png");  // f0 holds a from rows 0, 9 and 24
  EXPECT_EQ((*rows)[24].preview_name, "a_3.png");
  EXPECT_FALSE((*rows)[7].warning.has_value());
  EXPECT_TRUE((*rows)[8].warning.has_value());
}

}  // namespace
}  // namespace tsl
