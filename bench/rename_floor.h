// The floor of the rename and move benchmarks: a plain loop of rename(2)
// over "from\0to\0" pairs read from a file, run as a whole process like the
// batch it is compared with (the benchmark starts itself again):
//
//   if (argc == 3 && std::string(argv[1]) == kRenameLoopFlag) return rename_loop(argv[2]);
//   run_child({self, kRenameLoopFlag, pairs_file});
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace tsl::bench {

inline constexpr const char* kRenameLoopFlag = "--rename-loop";

// Renames each pair of `list`; 0 when all succeeded, 1 at the first
// failure, 2 when the list is malformed.
inline int rename_loop(const char* list) {
  std::ifstream in(list, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t a = text.find('\0', pos), b = text.find('\0', a + 1);
    if (a == std::string::npos || b == std::string::npos) return 2;
    if (std::rename(text.c_str() + pos, text.c_str() + a + 1) != 0) return 1;
    pos = b + 1;
  }
  return 0;
}

}  // namespace tsl::bench
