#include "commands/organizer/date_folder.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

namespace tsl {

std::optional<std::string> date_folder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::tm local{};
  if (::localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d", local.tm_year + 1900, local.tm_mon + 1);
  return std::string(text);
}

}  // namespace tsl
