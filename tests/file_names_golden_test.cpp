// The file-name rules the page shares with the back end, run from the table
// both sides read (tests/golden/names.json; the page's ui/shared/names.test.ts
// runs the same rows): the rule engine's illegal-character check, the split of
// a name into stem and extension, the numbered name of the collision
// numbering, the tags-from-file-name template, and where an "append_number"
// rename batch places its orders (the page plays the batch through before it
// runs, in ui/shared/takenNames.ts; here the real batch runs on real files).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "commands/music_fixer/records.h"
#include "commands/system_renamer/rename_batch.h"
#include "fs/collision_numbering.h"
#include "lib/json.h"
#include "lib/path_text.h"
#include "media/filename_template.h"
#include "rules/rule_engine.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace tsl {
namespace {

const Json& table() {
  static const Json doc = tsl::testing::read_golden("names.json");
  return doc;
}

const Json& rows(const char* section) {
  const Json& r = table().at(section);
  EXPECT_FALSE(r.empty()) << section;
  return r;
}

TEST(FileNamesGolden, IllegalCharacters) {
  for (const Json& c : rows("illegal")) {
    const auto text = c.at("text").get<std::string>();
    EXPECT_EQ(!rules::check_illegal_chars(text), c.at("illegal").get<bool>()) << c.dump();
    // What the page makes of the text passes the check.
    EXPECT_TRUE(rules::check_illegal_chars(c.at("replaced").get<std::string>())) << c.dump();
  }
}

TEST(FileNamesGolden, StemAndExtension) {
  for (const Json& c : rows("split")) {
    auto parts = path_text::split_name(c.at("name").get<std::string>());
    EXPECT_EQ(parts.stem, c.at("stem").get<std::string>()) << c.dump();
    const Json& ext = c.at("extension");
    if (ext.is_null()) EXPECT_FALSE(parts.extension.has_value()) << c.dump();
    else EXPECT_EQ(parts.extension.value_or("<none>"), ext.get<std::string>()) << c.dump();
  }
}

TEST(FileNamesGolden, NumberedNames) {
  for (const Json& c : rows("numbered"))
    EXPECT_EQ(numbering::numbered_file_name(c.at("name").get<std::string>(), c.at("k").get<std::uint64_t>()),
              c.at("numbered").get<std::string>())
        << c.dump();
}

TEST(FileNamesGolden, TagsFromFileNameTemplate) {
  for (const Json& c : rows("template")) {
    auto t = media::FilenameTemplate::parse(c.at("template").get<std::string>());
    if (!c.contains("stem")) {
      EXPECT_EQ(t.ok() ? std::string("<parsed>") : t.error(), c.at("error").get<std::string>()) << c.dump();
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.dump() << ": " << t.error();
    auto m = t->match(c.at("stem").get<std::string>());
    if (c.contains("error")) {
      EXPECT_EQ(m.ok() ? std::string("<matched>") : m.error(), c.at("error").get<std::string>()) << c.dump();
      continue;
    }
    ASSERT_TRUE(m.ok()) << c.dump() << ": " << m.error();
    const Json written = de::write(*m);
    std::map<std::string, Json> set, want;
    for (const auto& [key, value] : written.items())
      if (!value.is_null()) set[key] = value;
    for (const auto& [key, value] : c.at("fields").items()) want[key] = value;
    EXPECT_EQ(set, want) << c.dump();
  }
}

TEST(FileNamesGolden, NamesAnAppendNumberBatchPlaces) {
  for (const Json& c : rows("placed")) {
    testing::TempDir dir;
    auto touch = [&](const std::string& name) { std::ofstream(dir / name, std::ios::binary) << name; };
    for (const Json& name : c.at("on_disk")) touch(name.get<std::string>());
    // The orders the page leaves out are not sent: their files keep their names.
    std::set<std::size_t> left_out;
    if (c.contains("left_out"))
      for (const Json& at : c.at("left_out")) left_out.insert(at.get<std::size_t>());
    std::vector<ExecuteItem> orders;
    std::vector<std::string> placed;
    for (const Json& order : c.at("orders")) {
      const auto source = order.at(0).get<std::string>();
      touch(source);
      if (left_out.contains(placed.size())) {
        placed.push_back(source);
        continue;
      }
      placed.emplace_back();
      orders.push_back({(dir / source).string(), order.at(1).get<std::string>()});
    }
    const auto results = run_rename_batch(orders, "append_number", [](std::size_t, std::size_t, std::string_view) {});
    auto row = results.begin();
    for (std::string& name : placed) {
      if (!name.empty()) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << c.at("about") << ": " << name;
        continue;
      }
      ASSERT_NE(row, results.end()) << c.at("about");
      EXPECT_TRUE(row->status == "success" || row->status == "skipped") << c.dump() << ": " << row->status;
      name = std::filesystem::path(row->target_path).filename().string();
      ++row;
    }
    EXPECT_EQ(Json(placed), c.at("placed")) << c.at("about");
  }
}

}  // namespace
}  // namespace tsl
