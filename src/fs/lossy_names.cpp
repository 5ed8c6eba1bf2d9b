#include "fs/lossy_names.h"

#include <dirent.h>

#include <vector>

#include "lib/path_text.h"

namespace tsl::safe_fs {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The entries of `folder` whose lossy text is `text`; at most two are kept,
// which is enough to tell one from several.
std::vector<std::string> entries_reading_as(const std::string& folder, std::string_view text) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A lossy text is never shorter than the bytes it was made from.
    if (name.size() > text.size()) continue;
    if (name == text || path_text::lossy_text(name) == text) {
      found.emplace_back(name);
      if (found.size() > 1) break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool has_replacement_character(std::string_view path) { return path.find(kReplacement) != std::string_view::npos; }

Result<std::string> resolve_lossy_path(std::string_view path) {
  if (!has_replacement_character(path)) return std::string(path);
  // Walk the text by separators, keeping everything between components
  // (separators, "." and "..") as written.
  std::string resolved;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t slash = path.find('/', pos);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view component = path.substr(pos, end - pos);
    if (has_replacement_character(component)) {
      std::string folder = resolved.empty() ? std::string(".") : resolved;
      std::vector<std::string> found = entries_reading_as(folder, component);
      std::string_view folder_text = folder;
      if (folder_text.size() > 1 && folder_text.back() == '/') folder_text.remove_suffix(1);
      std::string shown = "\"" + std::string(component) + "\" in \"" + path_text::lossy_text(folder_text) + "\"";
      if (found.empty()) return Err("Name not found: no file or folder reads as " + shown);
      if (found.size() > 1)
        return Err("Ambiguous name: more than one file or folder reads as " + shown +
                   "; rename one of them with another program first");
      resolved.append(found.front());
    } else {
      resolved.append(component);
    }
    if (slash == std::string_view::npos) break;
    resolved.push_back('/');
    pos = slash + 1;
  }
  return resolved;
}

}  // namespace tsl::safe_fs
