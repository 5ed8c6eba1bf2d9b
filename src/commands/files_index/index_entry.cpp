#include "commands/files_index/index_entry.h"

#include <algorithm>

#include "lib/unicode.h"

namespace tsl {
namespace {

namespace pt = path_text;

bool is_system_name(std::string_view lowered) {
  return lowered == "$recycle.bin" || lowered == "recycle.bin" || lowered == "system volume information";
}

// The system-name test on one component's lossy text.
bool is_system_component(std::string_view text) {
  // ASCII lower-cases to the same length: only three lengths can match.
  if (unicode::is_ascii(text) && text.size() != 11 && text.size() != 12 && text.size() != 25) return false;
  return is_system_name(unicode::to_lower(text));
}

bool is_trash_component(std::string_view text) {
  return text == ".Trash" || (text.size() > 6 && text.starts_with(".Trash-"));
}

IndexEntry entry_from_path(std::string_view path, pt::Style style, bool folder) {
  IndexEntry e;
  e.path = pt::lossy_text(path);
  if (auto name = pt::file_name(path, style)) {
    auto parts = pt::split_name(*name);
    e.name = pt::exact_text(folder ? *name : parts.stem);
    if (parts.extension) e.extension = pt::exact_text(*parts.extension);
  }
  if (auto parent = pt::parent(path, style)) e.dir = pt::lossy_text(*parent);
  return e;
}

}  // namespace

IndexEntry file_entry_from_path(std::string_view path, pt::Style style) { return entry_from_path(path, style, false); }

IndexEntry dir_entry_from_path(std::string_view path, pt::Style style) { return entry_from_path(path, style, true); }

bool is_system_or_trash_path(std::string_view path, pt::Style style) {
  for (const auto& component : pt::components(path, style)) {
    std::string_view text = component.text;
    // An ill-formed component holds U+FFFD in its lossy text and so can
    // match none of the names, which are all ASCII.
    if (!pt::is_valid_utf8(text)) continue;
    if (is_system_component(text) || is_trash_component(text)) return true;
  }
  return false;
}

}  // namespace tsl
