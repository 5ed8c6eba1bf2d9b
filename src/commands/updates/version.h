// Version arithmetic of the update check.
//
//   parse_version_parts("1.x.2")              == {1, 2}
//   compare_versions("3.0.0", "3.0.0.1")      < 0
//   compare_versions("3.0", "3.0.0-beta")     == 0
//
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl::updates {

// The longest leading run of ASCII digits read as a decimal number; none
// when the run is empty or the number exceeds 4294967295.
std::optional<std::uint32_t> version_part_number(std::string_view piece);

// The numbers of the "."-separated pieces, pieces without a number dropped.
std::vector<std::uint32_t> parse_version_parts(std::string_view version);

// Negative, zero or positive as `a` is lower than, equal to or higher than
// `b`; missing positions count as 0.
int compare_versions(std::string_view a, std::string_view b);

// `text` without leading and trailing characters of the Unicode White_Space
// set.
std::string trim_white_space(std::string_view text);

}  // namespace tsl::updates
