// Test helpers for real trees on disk: a temporary folder removed at the end,
// file and link makers, and a guard that makes permission bits bind even when
// the tests run as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tsl::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with all its
// contents (permissions restored first) when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tsl-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr) std::abort();
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Creates a file (and its folders) holding `content`.
inline fs::path make_file(const fs::path& p, const std::string& content = "") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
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
