// The shared collision numbering: the strategy texts, the numbered forms of a
// name, the in-batch numbering of the preview and the per-call table of the
// batches.
#include "fs/collision_numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsl {
namespace {

using numbering::NumberTable;

TEST(CollisionNumbering, StrategyTextsAreMatchedExactlyAndEverythingElseReplaces) {
  struct Case {
    const char* text;
    CollisionStrategy strategy;
  };
  for (const Case& c : std::vector<Case>{{"append_number", CollisionStrategy::kAppendNumber},
                                         {"skip", CollisionStrategy::kSkip},
                                         {"replace", CollisionStrategy::kReplace},
                                         {"Append_Number", CollisionStrategy::kReplace},
                                         {"skip ", CollisionStrategy::kReplace},
                                         {"", CollisionStrategy::kReplace}})
    EXPECT_EQ(collision_strategy_of(c.text), c.strategy) << '"' << c.text << '"';
}

TEST(CollisionNumbering, NumberedFormsForTheDiskAndForThePreview) {
  struct Case {
    const char* name;
    const char* on_disk;     // numbered_file_name(name, 3)
    const char* in_preview;  // numbered_name(split_at_last_dot(name), 3)
  };
  for (const Case& c : std::vector<Case>{{"photo.jpg", "photo_3.jpg", "photo_3.jpg"},
                                         {"archive.tar.gz", "archive.tar_3.gz", "archive.tar_3.gz"},
                                         {"README", "README_3", "README_3"},
                                         {".bashrc", ".bashrc_3", "_3.bashrc"},
                                         {"name.", "name_3.", "name_3"},
                                         {"..", "file_3", "._3"},
                                         {"", "file_3", "_3"}}) {
    EXPECT_EQ(numbering::numbered_file_name(c.name, 3), c.on_disk) << c.name;
    EXPECT_EQ(numbering::numbered_name(numbering::split_at_last_dot(c.name), 3), c.in_preview) << c.name;
  }
}

TEST(CollisionNumbering, RepeatedStemsOfOneGroupAreNumberedFromTheNamesAsTheyCame) {
  std::vector<std::string> folders_text = {"/a", "/a", "/b", "/a", "/a", "/a", "/a", "/a", "/a"};
  std::vector<std::string_view> folders(folders_text.begin(), folders_text.end());
  std::vector<std::uint32_t> groups = numbering::folder_groups(folders);
  EXPECT_EQ(groups, (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 0, 0, 0, 0}));

  // a.jpg and a.png share the stem; a_2 is not checked again; "x" and "x."
  // share the stem x, and the numbered one loses the empty extension's dot.
  std::vector<std::string> names = {"a.jpg", "a.png", "a.jpg", "a_2", "A.jpg", "x", "x.", "a", ".rc"};
  numbering::number_repeated_stems(groups, names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "a_2.png", "a.jpg", "a_2", "A.jpg", "x", "x_2", "a_3",
                                             ".rc"}));
}

TEST(CollisionNumbering, TheTableStartsEachKeyWithTheNameItselfThenCountsOn) {
  NumberTable numbers;
  EXPECT_EQ(numbers.start("/pics", "a.jpg"), 0u);
  numbers.settle("/pics", "a.jpg", 0);
  EXPECT_EQ(numbers.start("/pics", "a.jpg"), 2u);
  numbers.settle("/pics", "a.jpg", 4);
  EXPECT_EQ(numbers.start("/pics", "a.jpg"), 5u);
  // Keys are the folder's text and the name: other folders, other names and
  // other spellings of a folder start afresh.
  EXPECT_EQ(numbers.start("/pics/", "a.jpg"), 0u);
  EXPECT_EQ(numbers.start("/pics", "A.jpg"), 0u);
  numbers.settle("/pics", "b.jpg", 1);
  EXPECT_EQ(numbers.start("/pics", "b.jpg"), 2u);
}

}  // namespace
}  // namespace tsl
