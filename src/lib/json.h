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

// Parses JSON text; returns a discarded value when the text is not JSON.
inline Json parse_json_or_discarded(std::string_view text) {
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Compact JSON text ("{"a":1}"), invalid UTF-8 replaced by U+FFFD.
inline std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tsl
