// JSON text without the JSON library's tree.
//
// Reading one JSON document from text, strictly: the value may have spaces,
// tabs, carriage returns and line feeds around it and nothing else; a
// leading byte-order mark is refused (the JSON library alone would skip it).
//
// Writing a string for replies that are written as text (too large to build
// as a tree first): the same escapes as the JSON library's own writer.
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/unicode.h"

namespace tsl {

// The value of `text`, or a discarded value when `text` is not exactly one
// JSON value.
inline Json parse_json_document(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return Json(Json::value_t::discarded);
  return parse_json_or_discarded(text);
}

// Appends `text` as a JSON string with the escapes of the JSON library's
// own writer, so both write the same text: the two-character forms where JSON
// has them, \u00xx for other control characters, everything else (UTF-8
// included) as it is. Returns true when the text has a byte above 0x7F (the
// caller then checks that it is valid UTF-8).
inline bool append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char high = 0;
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    high |= c;
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
  return (high & 0x80) != 0;
}

// Appends `text` as append_json_escaped does, each ill-formed UTF-8 sequence
// first replaced by U+FFFD, so the reply stays valid UTF-8.
inline void append_json_escaped_repaired(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  if (append_json_escaped(out, text) && !unicode::is_valid_utf8(text)) {
    out.resize(mark);
    append_json_escaped(out, unicode::well_formed_utf8(text));
  }
}

// The bytes append_json_escaped writes for `text`, its quotes included.
inline std::size_t json_escaped_size(std::string_view text) {
  std::size_t bytes = 2;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      bytes += 2;
    else if (c < 0x20)
      bytes += 6;
    else
      bytes += 1;
  }
  return bytes;
}

}  // namespace tsl
