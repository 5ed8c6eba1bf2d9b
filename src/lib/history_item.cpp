/*
 * Writes a batch row straight into the caller's buffer as JSON text, checking UTF-8 on the way.
 */
#include "lib/history_item.h"

#include "lib/json_text.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

// A JSON string; false when the text is not UTF-8.
bool append_string(std::string& out, std::string_view text) {
  // Text with no byte above 0x7F is ASCII, so the full check is skipped.
  return !append_json_escaped(out, text) || path_text::is_valid_utf8(text);
}

}  // namespace

bool append_row_json(std::string& out, std::string_view original_path, std::string_view target_path,
                     std::string_view status) {
  // &= does not short-circuit, so a bad text still leaves a complete row.
  bool utf8 = true;
  out.append("{\"original_path\":");
  utf8 &= append_string(out, original_path);
  out.append(",\"target_path\":");
  utf8 &= append_string(out, target_path);
  out.append(",\"status\":");
  utf8 &= append_string(out, status);
  out.push_back('}');
  return utf8;
}

}  // namespace tsl
