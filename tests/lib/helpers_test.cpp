/*
 * Checks small helpers against fixed texts: system error messages, random identifiers and UTC
 * timestamps.
 */
#include <gtest/gtest.h>

#include <regex>

#include "lib/ids.h"
#include "lib/os_error.h"

namespace tsl {
namespace {

TEST(Helpers, OsErrorTextCarriesTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(Helpers, UuidsAreVersionFourAndDistinct) {
  // The fixed 4 opening the third group is the version, and 8, 9, a or b opening the fourth marks
  // the variant.
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  auto a = new_uuid_v4(), b = new_uuid_v4();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(is_uuid_text(a));
  EXPECT_FALSE(is_uuid_text("not-a-uuid"));
}

TEST(Helpers, TimestampsAreUtcWithMilliseconds) {
  using namespace std::chrono;
  system_clock::time_point t{milliseconds(1'700'000'000'123)};
  EXPECT_EQ(utc_timestamp_millis(t), "2023-11-14T22:13:20.123Z");
  // Five milliseconds must be padded to .005, not written as .5.
  EXPECT_EQ(utc_timestamp_millis(system_clock::time_point{milliseconds(5)}), "1970-01-01T00:00:00.005Z");
}

}  // namespace
}  // namespace tsl
