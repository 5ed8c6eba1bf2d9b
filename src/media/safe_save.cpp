#include "media/safe_save.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "lib/os_error.h"
#include "media/audio_tags.h"
#include "media/file_open.h"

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

int read_all(int fd, std::string& out, off_t size) {
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the original shrank while being read
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The mount options of the file system with device `dev`, from mountinfo.
std::string mount_options(dev_t dev) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string mount_id, parent, devno, root, point, options;
    fields >> mount_id >> parent >> devno >> root >> point >> options;
    if (devno != id) continue;
    // Per-superblock options follow the " - type source" separator.
    auto dash = line.find(" - ");
    return options + "," + (dash == std::string::npos ? "" : line.substr(dash + 3));
  }
  return "";
}

// Whether a copy on this file system must be flushed before it is renamed
// over the original (see the header).
bool needs_flush(int fd, dev_t dev) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  if (fs.f_type == BTRFS_SUPER_MAGIC) return false;
  if (fs.f_type != EXT4_SUPER_MAGIC) return true;
  static std::mutex mutex;
  static std::map<dev_t, bool> known;
  std::lock_guard lock(mutex);
  auto it = known.find(dev);
  if (it != known.end()) return it->second;
  const std::string options = mount_options(dev);
  bool flush = options.empty() || options.find("noauto_da_alloc") != std::string::npos ||
               options.find("data=writeback") != std::string::npos;
  known.emplace(dev, flush);
  return flush;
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
  if (!S_ISREG(st.st_mode)) return Err(std::string(kNotARegularFileText));
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return Err(os_error_text(errno));
  std::string out(real);
  std::free(real);
  return out;
}

Status replace_safely(const std::string& path, const SafeEdit& edit) {
  auto resolved = resolve_regular_file(path);
  if (!resolved) return resolved.err();
  const std::string& original = *resolved;

  Fd source(::open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (source.get() < 0) return Err(os_error_text(errno));
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return Err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Err(std::string(kNotARegularFileText));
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

  std::int64_t before = 0;
  if (st.st_size <= kInMemoryLimit) {
    std::string content;
    if (int e = read_all(source.get(), content, st.st_size); e != 0) return Err(os_error_text(e));
    source.close();
    auto edited = edit.in_memory(content);
    if (!edited) return edited.err();
    before = edited->length_ms;
    if (int e = write_all(target.get(), edited->content); e != 0) return Err(os_error_text(e));
    if (int e = target.close(); e != 0) return Err(os_error_text(e));
  } else {
    if (int e = copy_contents(source.get(), target.get(), st.st_size); e != 0) return Err(os_error_text(e));
    source.close();
    if (int e = target.close(); e != 0) return Err(os_error_text(e));
    auto length = edit.on_disk(copy.path());
    if (!length) return length.err();
    before = *length;
  }
  auto after = edit.probe(copy.path());
  if (!after || *after != before) return Err(kVerifyFailedText);

  Fd finished(::open(copy.path().c_str(), O_RDONLY | O_CLOEXEC));
  if (finished.get() < 0) return Err(os_error_text(errno));
  // Owner first: changing it clears set-user-id bits that the mode restores.
  if (::fchown(finished.get(), st.st_uid, st.st_gid) != 0) return Err(os_error_text(errno));
  if (::fchmod(finished.get(), st.st_mode & 07777) != 0) return Err(os_error_text(errno));
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(finished.get(), times) != 0) return Err(os_error_text(errno));
  if (needs_flush(finished.get(), st.st_dev) && ::fsync(finished.get()) != 0) return Err(os_error_text(errno));
  finished.close();

  if (::rename(copy.path().c_str(), original.c_str()) != 0) return Err(os_error_text(errno));
  copy.keep();
  return ok_status();
}

}  // namespace tsl::media
