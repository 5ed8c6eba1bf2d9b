// Whether a path names an existing file or folder, judged from its metadata
// with links followed (stat). A path whose metadata cannot be read (missing,
// access denied, a broken link, a text with a NUL inside) is neither.
//
// Thread-safe; each call makes one metadata query.
#pragma once

#include <string>

namespace tsl {

// True iff stat(path) succeeds and the target is not a folder.
bool is_existing_file(const std::string& path);

// True iff stat(path) succeeds and the target is a folder.
bool is_existing_folder(const std::string& path);

}  // namespace tsl
