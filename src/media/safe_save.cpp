#include "media/safe_save.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "lib/os_error.h"
#include "media/audio_tags.h"

namespace tsl::media {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; returns the errno of a failed close, else 0.
  int close() {
    int r = fd_ >= 0 && ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// The copy's name; removed on destruction unless kept.
class CopyFile {
 public:
  explicit CopyFile(std::string path) : path_(std::move(path)) {}
  ~CopyFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  CopyFile(const CopyFile&) = delete;
  CopyFile& operator=(const CopyFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// Copies all `size` bytes of `from` into `to`: a shared-extent clone where
// the file system offers one, else copy_file_range, else read and write.
int copy_contents(int from, int to, off_t size) {
  if (::ioctl(to, FICLONE, from) == 0) return 0;
  off_t done = 0;
  while (done < size) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  if (done == size) return 0;
  // Fall back to plain reads from where copy_file_range stopped.
  if (::lseek(from, done, SEEK_SET) < 0 || ::lseek(to, done, SEEK_SET) < 0) return errno;
  char buf[1 << 16];
  while (done < size) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the original shrank while being copied
    for (ssize_t w = 0; w < n;) {
      ssize_t m = ::write(to, buf + w, static_cast<size_t>(n - w));
      if (m < 0 && errno == EINTR) continue;
      if (m < 0) return errno;
      w += m;
    }
    done += n;
  }
  return 0;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<std::string> resolve_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Err(kNulInPathText);
  if (path.empty()) return Err(os_error_text(ENOENT));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return Err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return Err(kNotAFileText);
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return Err(os_error_text(errno));
  std::string out(real);
  std::free(real);
  return out;
}

Status replace_safely(const std::string& path, const EditCopy& edit, const ProbeCopy& probe) {
  auto resolved = resolve_regular_file(path);
  if (!resolved) return resolved.err();
  const std::string& original = *resolved;

  Fd source(::open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (source.get() < 0) return Err(os_error_text(errno));
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return Err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Err(kNotAFileText);
  {
    // An in-place save would need write access; so does replacing it.
    Fd writable(::open(original.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (writable.get() < 0) return Err(os_error_text(errno));
  }

  std::string pattern = folder_of(original) + "/." + name_of(original);
  if (pattern.size() > PATH_MAX - 16 || name_of(original).size() > NAME_MAX - 12)
    pattern = folder_of(original) + "/.tsl";
  pattern += ".tsl-XXXXXX";
  Fd target(::mkostemp(pattern.data(), O_CLOEXEC));
  if (target.get() < 0) return Err(os_error_text(errno));
  CopyFile copy(pattern);
  if (int e = copy_contents(source.get(), target.get(), st.st_size); e != 0) return Err(os_error_text(e));
  source.close();
  if (int e = target.close(); e != 0) return Err(os_error_text(e));

  auto before = edit(copy.path());
  if (!before) return before.err();
  auto after = probe(copy.path());
  if (!after || *after != *before) return Err(kVerifyFailedText);

  Fd finished(::open(copy.path().c_str(), O_RDONLY | O_CLOEXEC));
  if (finished.get() < 0) return Err(os_error_text(errno));
  // Owner first: changing it clears set-user-id bits that the mode restores.
  if (::fchown(finished.get(), st.st_uid, st.st_gid) != 0) return Err(os_error_text(errno));
  if (::fchmod(finished.get(), st.st_mode & 07777) != 0) return Err(os_error_text(errno));
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(finished.get(), times) != 0) return Err(os_error_text(errno));
  if (::fsync(finished.get()) != 0) return Err(os_error_text(errno));
  finished.close();

  if (::rename(copy.path().c_str(), original.c_str()) != 0) return Err(os_error_text(errno));
  copy.keep();
  return ok_status();
}

}  // namespace tsl::media
