#include "lib/fs_probe.h"

#include <sys/stat.h>

namespace tsl {
namespace {

// A text with a NUL inside names no path: the system would read only the
// part before it, which is another path.
bool stat_path(const std::string& path, struct stat& st) {
  return path.find('\0') == std::string::npos && stat(path.c_str(), &st) == 0;
}

}  // namespace

bool is_existing_file(const std::string& path) {
  struct stat st;
  return stat_path(path, st) && !S_ISDIR(st.st_mode);
}

bool is_existing_folder(const std::string& path) {
  struct stat st;
  return stat_path(path, st) && S_ISDIR(st.st_mode);
}

}  // namespace tsl
