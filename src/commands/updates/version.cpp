#include "commands/updates/version.h"

#include "rules/unicode_text.h"

namespace tsl::updates {

std::optional<std::uint32_t> version_part_number(std::string_view piece) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit arithmetic cannot wrap.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> parse_version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = version.find('.', start);
    auto piece = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (auto n = version_part_number(piece)) parts.push_back(*n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

int compare_versions(std::string_view a, std::string_view b) {
  auto pa = parse_version_parts(a);
  auto pb = parse_version_parts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    // The shorter list reads as zeros: "3" against "3.0.1" ties at index 1, then 0 against 1 gives
    // -1.
    std::uint32_t x = i < pa.size() ? pa[i] : 0;
    std::uint32_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    bool well_formed = true;
    char32_t c = rules::next_char(text, i, well_formed);
    // Malformed bytes count as content and stop the trimming. Text of white space alone leaves
    // begin at text.size() and end at 0, hence the empty result below.
    if (well_formed && rules::is_white_space(c)) continue;
    if (begin == text.size()) begin = at;
    end = i;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace tsl::updates
