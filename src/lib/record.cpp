/*
 * Words the messages for JSON values that do not fit what was expected, and inspects the members
 * of parsed objects. invalid_type() and invalid_value() both wrap the text of describe_found(),
 * which relies on quote() for strings and format_float() for floating-point numbers. The member
 * helpers stand apart from this and only read the Json they are given.
 */
#include "lib/record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tsl::de {
namespace {

// Debug-style quoting of a text: "a\"b\\c\n" with control characters as \u{..}.
std::string quote(const std::string& s) {
  std::string out = "\"";
  // The bytes must be unsigned: as signed chars, those of multi-byte UTF-8 would compare below
  // 0x20 and be escaped instead of copied through.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string format_float(double value) {
  // NaN and the infinities must leave first, since their text has no exponent and std::stoi below
  // would throw.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, then laid out positionally.
  char buf[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // The sign is set aside so that only digits are laid out; negative zero keeps it and gives
  // "-0.0".
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) sci.erase(0, 1);
  auto e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  int exponent = std::stoi(sci.substr(e_pos + 1));
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // value = 0.digits * 10^(exponent + 1)
  int point = exponent + 1;
  // 0.0015 has digits "15" and point -2, giving "0." + "00" + "15". 1500 has point 4, giving "15"
  // + "00" + ".0". 12.5 has digits "125" and point 2, giving "12" + "." + "5". Very large values
  // are written out in full, without an exponent.
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // Each integer kind is read at its own signedness, so values above the int64_t maximum print
    // correctly.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote(v.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded value";
  }
  return "unknown value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

namespace detail {

// The views and pointers refer into `object`, which must outlive the result and stay unmodified
// while it is used. Keys are ordered by their bytes.
std::vector<std::pair<std::string_view, const Json*>> sorted_members(const Json& object) {
  std::vector<std::pair<std::string_view, const Json*>> members;
  members.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), &it.value());
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return members;
}

}  // namespace detail
// Searches depth first and returns the first key whose value is marked discarded, which stands for
// a repeated key here. A discarded value that is an array element or `v` itself has no key and
// yields none. Recursion goes as deep as the nesting.
std::optional<std::string> repeated_key_inside(const Json& v) {
  if (v.is_array()) {
    for (const Json& element : v)
      if (auto key = repeated_key_inside(element)) return key;
  } else if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      if (value.is_discarded()) return key;
      if (auto inner = repeated_key_inside(value)) return inner;
    }
  }
  return std::nullopt;
}

}  // namespace tsl::de
