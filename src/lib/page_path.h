// The check every file command makes of a path the page gave it before
// touching the file system: the path must be absolute and hold no NUL.
//
//   page_path_problem("/photos/a.jpg")   // none
//   page_path_problem("photos")          // "Invalid path: \"photos\" is not an absolute path"
//
// Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/path_text.h"

namespace tsl {

// None when `path` is absolute and holds no NUL, else the text saying why
// not (the path shown as lossy text).
inline std::optional<std::string> page_path_problem(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return "Invalid path: a path cannot contain a NUL character";
  if (path.empty() || path.front() != '/')
    return "Invalid path: \"" + path_text::lossy_text(path) + "\" is not an absolute path";
  return std::nullopt;
}

}  // namespace tsl
