// File-system calls for tests where another program acts at the worst moment.
#pragma once

#include <fstream>
#include <string>

#include "fs/staging.h"

namespace tsl::testing {

// The target path that rename_after_target_appears creates once, then clears.
inline std::string& appearing_target() {
  static std::string path;
  return path;
}

// A rename that first lets another program create the target, as if it had
// appeared between a check and the move into place.
inline int rename_after_target_appears(const char* from, const char* to, bool replace) {
  std::string& appearing = appearing_target();
  if (!appearing.empty() && appearing == to) {
    std::ofstream(to) << "appeared";
    appearing.clear();
  }
  return safe_fs::system_calls().rename(from, to, replace);
}

// The system's calls, with rename_after_target_appears for the rename.
inline safe_fs::FsCalls calls_where_the_target_appears() {
  return {&rename_after_target_appears, safe_fs::system_calls().unlink};
}

}  // namespace tsl::testing
