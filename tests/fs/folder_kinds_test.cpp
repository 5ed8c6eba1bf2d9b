// The one folder test (fs/folder_kinds.h) on real entries, and the preview
// and the rename batch agreeing with it, names that are not UTF-8 included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/app_commands.h"
#include "commands/system_renamer/rename_batch.h"
#include "fs/folder_kinds.h"
#include "lib/dispatcher.h"
#include "support/temp_dir.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
constexpr const char* kReplacement = "\xEF\xBF\xBD";

class FolderKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir("d/sub"));
    fs::create_directories(dir("d/ab\xFF.d"));   // a folder whose name is not UTF-8
    std::ofstream(dir("d/cd\xFE.txt"));           // a file whose name is not UTF-8
    fs::create_directories(dir("d/tw\xFD.d"));   // two entries that read alike
    fs::create_directories(dir("d/tw\xFC.d"));
    std::ofstream(dir("d/file.txt"));
    fs::create_directory_symlink(dir("d/sub"), dir("d/link.d"));
    fs::create_directory_symlink(dir("d/none"), dir("d/broken.d"));
  }
  std::string dir(const std::string& rel) const { return (temp_.path() / rel).string(); }

  // Each path and whether it names a folder.
  std::vector<std::pair<std::string, bool>> cases() const {
    return {{dir("d/sub"), true},
            {dir("d/sub/"), true},
            {dir("d/ab") + kReplacement + ".d", true},
            {dir("d/ab\xFF.d"), true},
            {dir("d/cd") + kReplacement + ".txt", false},
            {dir("d/tw") + kReplacement + ".d", false},  // ambiguous: names nothing
            {dir("d/file.txt"), false},
            {dir("d/file.txt/"), false},
            {dir("d/link.d"), true},
            {dir("d/broken.d"), false},
            {dir("d/missing"), false},
            {dir("d") + std::string("\0", 1) + "sub", false},
            {"", false}};
  }

  testing::TempDir temp_;
};

TEST_F(FolderKinds, OneByOneAndFromAListingGiveTheSameAnswers) {
  auto all = cases();
  std::vector<std::string> paths;
  // Enough paths in one folder that its listing is read.
  for (int round = 0; round < 4; ++round)
    for (const auto& c : all) paths.push_back(c.first);
  std::vector<std::string_view> views(paths.begin(), paths.end());
  std::vector<char> flags = safe_fs::folder_flags(views);
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const auto& [path, want] = all[k % all.size()];
    EXPECT_EQ(safe_fs::names_folder(path), want) << path;
    EXPECT_EQ(flags[k] != 0, want) << path << " in a listed folder";
  }
}

TEST_F(FolderKinds, ThePreviewAndTheRenameBatchTakeTheSameFoldersForFolders) {
  auto all = cases();
  Json paths = Json::array();
  std::vector<ExecuteItem> items;
  for (const auto& c : all) {
    if (c.first.find('\0') != std::string::npos || c.first.empty()) continue;
    paths.push_back(c.first);
    items.push_back({c.first, "x"});
  }
  // "Change Extension" leaves a folder's name alone and renames a file's.
  App app(nullptr, app_commands());
  Json input = {{"paths", paths},
                {"ruleChain", Json::parse(R"j([{"id":"extension_changer","parameters":{"new_extension":"zz"}}])j")}};
  Outcome out = call_and_wait(app, "preview_rename_batch", Json{{"input", input}});
  ASSERT_TRUE(out.ok) << out.payload;
  Json rows = Json::parse(out.payload);
  std::vector<std::size_t> order = sort_items_by_depth(items);
  std::vector<std::size_t> folders, moved;
  for (std::size_t k = 0; k < items.size(); ++k) {
    bool folder = std::find(all.begin(), all.end(), std::make_pair(items[k].original_path, true)) != all.end();
    std::string name = rows[k]["preview_name"];
    EXPECT_EQ(!name.ends_with(".zz"), folder) << items[k].original_path << " -> " << name;
    // The batch moves its folders after the files: a file keeps its place.
    if (!folder) EXPECT_EQ(order[k], k) << items[k].original_path;
    if (folder) {
      folders.push_back(k);
      moved.push_back(order[k]);
    }
  }
  // ...and hands the folders' places to exactly the folders.
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, folders);
  EXPECT_EQ(rows[2]["preview_name"], std::string("ab") + kReplacement + ".d");
}

}  // namespace
}  // namespace tsl
