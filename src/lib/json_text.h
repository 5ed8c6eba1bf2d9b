// Reading one JSON document from text, strictly: the value may have spaces,
// tabs, carriage returns and line feeds around it and nothing else; a
// leading byte-order mark is refused (the JSON library alone would skip it).
#pragma once

#include <string_view>

#include "lib/json.h"

namespace tsl {

// The value of `text`, or a discarded value when `text` is not exactly one
// JSON value.
inline Json parse_json_document(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return Json(Json::value_t::discarded);
  return parse_json_or_discarded(text);
}

}  // namespace tsl
