// A second file system for tests: a tmpfs mounted on a fresh temporary
// folder while the object lives (root only; ok() says whether it worked).
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

namespace tsl::testing {

class TmpfsMount {
 public:
  // `size` is tmpfs's size option ("1m", "64k", ...).
  explicit TmpfsMount(const std::string& size = "64m") {
    if (::geteuid() != 0) return;
    std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tessaly-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool ok() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace tsl::testing
