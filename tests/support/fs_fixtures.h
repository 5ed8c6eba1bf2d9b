// Test helpers for real trees on disk: file and folder makers (TempDir is in
// support/temp_dir.h), and a guard that makes permission bits bind even when
// the tests run as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_dir.h"

namespace tsl::testing {

namespace fs = std::filesystem;

// Creates a file (and its folders) holding `content`.
inline fs::path make_file(const fs::path& p, const std::string& content = "") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

// The whole content of a file (empty when it cannot be read).
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline fs::path make_dir(const fs::path& p) {
  fs::create_directories(p);
  return p;
}

// While alive, the calling thread lacks CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH in its effective set, so a folder with mode 000 cannot
// be opened even by root. Capabilities are per thread on Linux: other threads
// (the runtime's workers) keep theirs.
class ScopedNoDacOverride {
 public:
  ScopedNoDacOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    lowered[0].effective &= ~bits;
    active_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ScopedNoDacOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  ScopedNoDacOverride(const ScopedNoDacOverride&) = delete;
  ScopedNoDacOverride& operator=(const ScopedNoDacOverride&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// A folder that this thread cannot list while a ScopedNoDacOverride is alive.
// Returns false when the system lets it be listed anyway (the test must then
// skip, saying why).
inline bool make_unlistable(const fs::path& dir) {
  fs::permissions(dir, fs::perms::none);
  ScopedNoDacOverride guard;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return static_cast<bool>(ec);
}

}  // namespace tsl::testing
