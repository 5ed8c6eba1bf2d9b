// Expected long replies kept as files under tests/golden/.
//
//   expect_golden("history/legacy_30_rows_entry.json", value);
//
// The value is compared as pretty JSON text (two-space indent) with the
// file's text. Run the tests with TESSALY_UPDATE_GOLDEN=1 to rewrite the
// files from the current output, then review the diff.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/json.h"

namespace tsl::testing {

inline std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(TESSALY_SOURCE_DIR) / "tests" / "golden" / name;
}

// A golden file read as JSON (discarded when missing or not JSON).
inline Json read_golden(const std::string& name) {
  std::ifstream in(golden_path(name), std::ios::binary);
  return Json::parse(in, nullptr, /*allow_exceptions=*/false);
}

inline void expect_golden(const std::string& name, const Json& value) {
  const std::string actual = value.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
  const auto path = golden_path(name);
  if (const char* update = std::getenv("TESSALY_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden file " << path << " (run with TESSALY_UPDATE_GOLDEN=1)";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "golden file " << path;
}

}  // namespace tsl::testing
