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

// Lets another program create the target first, as if it had appeared
// between a check and the move into place.
inline void target_appears(const char* to) {
  std::string& appearing = appearing_target();
  if (!appearing.empty() && appearing == to) {
    std::ofstream(to) << "appeared";
    appearing.clear();
  }
}

inline int rename_after_target_appears(const char* from, const char* to, bool replace) {
  target_appears(to);
  return safe_fs::system_calls().rename(from, to, replace);
}

inline int link_after_target_appears(int fd, const char* to) {
  target_appears(to);
  return safe_fs::system_link(fd, to);
}

// The system's calls, where the target appears just before a rename or a
// link puts something there.
inline safe_fs::FsCalls calls_where_the_target_appears() {
  return {.rename = &rename_after_target_appears,
          .unlink = safe_fs::system_calls().unlink,
          .link = &link_after_target_appears};
}

}  // namespace tsl::testing
