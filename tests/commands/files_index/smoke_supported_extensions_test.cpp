/*
 * Pins the size of each extension category and of their union, along with the union's sorted
 * order.
 */
#include <gtest/gtest.h>

#include "commands/files_index/supported_extensions.h"

namespace tsl {
namespace {

TEST(SupportedExtensions, CategoriesAreSortedUniqueAndTheUnionHasSeventy) {
  auto c = supported_extensions();
  EXPECT_EQ(c.images.size(), 18u);
  EXPECT_EQ(c.videos.size(), 16u);
  EXPECT_EQ(c.audio.size(), 13u);
  EXPECT_EQ(c.documents.size(), 23u);
  // 18 + 16 + 13 + 23 = 70, so the union has as many entries as the four categories together.
  ASSERT_EQ(c.all_extensions.size(), 70u);
  // Digits sort before letters, which puts "3g2" ahead of "3gp".
  EXPECT_EQ(c.videos[0], "3g2");
  EXPECT_EQ(c.videos[1], "3gp");
  EXPECT_EQ(std::count(c.audio.begin(), c.audio.end(), "aiff"), 1);
  EXPECT_TRUE(std::is_sorted(c.all_extensions.begin(), c.all_extensions.end()));
}

}  // namespace
}  // namespace tsl
