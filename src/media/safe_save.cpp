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

#include "fs/staging.h"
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
  const auto read_as = safe_fs::FileIdentity::of(st);

  auto copy = safe_fs::StagedFile::create(original);
  if (!copy) return copy.err();
  std::int64_t before = 0;
  if (st.st_size <= kInMemoryLimit) {
    std::string content;
    if (int e = read_all(source.get(), content, st.st_size); e != 0) return Err(os_error_text(e));
    source.close();
    auto edited = edit.in_memory(content);
    if (!edited) return edited.err();
    before = edited->length_ms;
    if (int e = write_all(copy->fd(), edited->content); e != 0) return Err(os_error_text(e));
  } else {
    if (int e = safe_fs::copy_contents(source.get(), copy->fd()); e != 0) return Err(os_error_text(e));
    source.close();
    auto length = edit.on_disk(copy->path());
    if (!length) return length.err();
    before = *length;
  }
  auto after = edit.probe(copy->path());
  if (!after || *after != before) return Err(kVerifyFailedText);

  Fd finished(::open(copy->path().c_str(), O_RDONLY | O_CLOEXEC));
  if (finished.get() < 0) return Err(os_error_text(errno));
  // Owner first: changing it clears set-user-id bits that the mode restores.
  // Extended attributes (ACLs among them) last: an ACL sets group bits.
  bool kept = ::fchown(finished.get(), st.st_uid, st.st_gid) == 0;
  if (!kept && !is_access_denied(errno)) return Err(os_error_text(errno));
  if (kept && ::fchmod(finished.get(), st.st_mode & 07777) != 0) return Err(os_error_text(errno));
  if (kept) {
    int e = safe_fs::copy_extended_attributes(original, finished.get());
    if (e != 0 && !is_access_denied(e) && e != ENOTSUP) return Err(os_error_text(e));
    kept = e == 0;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(finished.get(), times) != 0) return Err(os_error_text(errno));
  finished.close();

  if (!kept) {
    // What a new file cannot take (an owner or group, an attribute) the
    // file itself keeps: it is written in place, under a backup.
    int e = safe_fs::rewrite_in_place(original, copy->path(), read_as);
    if (e == -1) return Err(kChangedMeanwhileText);
    if (e != 0) return Err(os_error_text(e));
    return ok_status();
  }
  if (int e = copy->finish(safe_fs::Flush::kYes, safe_fs::Over::kItsOriginal); e != 0) return Err(os_error_text(e));
  safe_fs::step("save-staged", original);
  // The path must still name the file that was read: another program may
  // have saved or renamed it meanwhile, and its change must not be undone.
  auto now = safe_fs::FileIdentity::at(original);
  if (!now || !(*now == read_as)) return Err(kChangedMeanwhileText);
  if (int e = copy->place(original, safe_fs::Replace::kYes); e != 0) return Err(os_error_text(e));
  return ok_status();
}

}  // namespace tsl::media
