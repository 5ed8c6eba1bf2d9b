// The one JSON type of the back end.
//
// Objects keep their keys in insertion order, so records are written with
// their fields in declared order and stored JSON comes back as it went in.
// Readers that must examine keys in sorted order (the record reader) sort
// them explicitly.
#pragma once

#include <nlohmann/json.hpp>

namespace tsl {

using Json = nlohmann::ordered_json;

// Arrays and objects nest at most this deep in any JSON the back end reads.
// Copying and writing a value recurse once per level, so a deeper document
// (a page could send one) would overflow the stack.
inline constexpr int kMaxJsonDepth = 128;

// Parses JSON text; returns a discarded value when the text is not JSON or
// nests deeper than kMaxJsonDepth.
inline Json parse_json_or_discarded(std::string_view text) {
  bool too_deep = false;
  Json::parser_callback_t depth_check = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if (depth >= kMaxJsonDepth &&
        (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
      too_deep = true;
    return !too_deep;
  };
  Json value = Json::parse(text, depth_check, /*allow_exceptions=*/false);
  if (too_deep) return Json(Json::value_t::discarded);
  return value;
}

// Compact JSON text ("{"a":1}"), invalid UTF-8 replaced by U+FFFD.
inline std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tsl
