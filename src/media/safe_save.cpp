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

// Whether `path` still names the file that was read as `read`
// (safe_fs::FileIdentity): with `ctime` compared, also a rewrite of the same
// size within the same modification time is seen; a rename of the file
// itself moves its status-change time, so a file the writer renamed is
// compared without it.
enum class Ctime { kCompared, kIgnored };
bool still_as_read(const std::string& path, const struct stat& read, Ctime ctime) {
  auto now = safe_fs::FileIdentity::at(path);
  if (!now) return false;
  const auto was = safe_fs::FileIdentity::of(read);
  return ctime == Ctime::kCompared ? *now == was : now->same_but_renamed(was);
}

// Text of the result of a placement step: 0, an errno value, or -1 when the
// file was changed or renamed meanwhile.
Status placement_status(int e) {
  if (e == -1) return Err(kChangedMeanwhileText);
  if (e != 0) return Err(os_error_text(e));
  return ok_status();
}

// Swaps the entries `a` and `b` (renameat2 RENAME_EXCHANGE). 0 or an errno
// value.
int exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// The placement through a name of the original's own, where the file system
// cannot exchange two names: the original moves aside, journaled as a
// complete backup of the path (fs/staging.h, settle_backup: the next start
// after a kill puts it back while the path is free, and removes it once the
// copy holds the path); aside, no other program can reach it by name, and
// its identity is compared with the one read; the copy then takes the free
// name without replacing anything another program has put there meanwhile.
// On any difference the original goes back. 0, an errno value, or -1 when
// the file was changed or renamed.
int place_through_aside(safe_fs::StagedFile& copy, const std::string& original, const struct stat& read) {
  const safe_fs::FsCalls& calls = safe_fs::system_calls();
  const std::string aside = safe_fs::temporary_sibling(original);
  auto entry = safe_fs::JournalEntry::begin(safe_fs::JournalKind::kBackup, {original, aside});
  if (!entry) return EIO;
  // Without a journal no start would put a file moved aside back after a
  // kill: the copy replaces the original directly.
  if (!entry->active()) return copy.place(original, safe_fs::Replace::kYes);
  auto unmoved = [&](int result) {
    entry->clear();
    return result;
  };
  if (!entry->mark({"file=" + safe_fs::FileIdentity::of(read).text(), "complete"})) return unmoved(EIO);
  if (int e = calls.rename(original.c_str(), aside.c_str(), false); e != 0) return unmoved(e == ENOENT ? -1 : e);
  auto put_back = [&](int result) {
    // When another program has taken the name meanwhile, the file moved
    // aside stays where it is, out of the journal, so that no start removes
    // it; after another failure the next start puts it back.
    int e = calls.rename(aside.c_str(), original.c_str(), false);
    if (e == 0 || e == EEXIST) entry->clear();
    return result;
  };
  if (!still_as_read(aside, read, Ctime::kIgnored)) return put_back(-1);
  safe_fs::step("save-aside", original);
  if (int e = copy.place(original, safe_fs::Replace::kNo); e != 0) return put_back(e == EEXIST ? -1 : e);
  safe_fs::step("save-placed", original);
  ::unlink(aside.c_str());
  entry->clear();
  return 0;
}

// Puts the finished `copy` in the place of `original` while `original` is
// still the file read as `read`: the two names are exchanged in one step,
// and what the copy's name then holds is compared with the file read; on
// any difference the two are exchanged back. A kill after the exchange
// leaves the new content under the name and the old under the copy's, which
// the next start removes. 0, an errno value, or -1 when the file was changed
// or renamed.
int place_over_original(safe_fs::StagedFile& copy, const std::string& original, const struct stat& read) {
  // The status-change time is compared before either way moves it.
  if (!still_as_read(original, read, Ctime::kCompared)) return -1;
  int e = exchange(copy.path(), original);
  if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) return place_through_aside(copy, original, read);
  if (e != 0) return e == ENOENT ? -1 : e;
  safe_fs::step("save-exchanged", original);
  if (still_as_read(copy.path(), read, Ctime::kIgnored)) {
    copy.remove();
    return 0;
  }
  // Another program's file was taken from the name: it goes back. When the
  // name has changed hands again meanwhile, it returns only to a free name,
  // and otherwise stays under the copy's name rather than being removed.
  if (exchange(copy.path(), original) != 0 && copy.place(original, safe_fs::Replace::kNo) != 0)
    (void)copy.place(copy.path(), safe_fs::Replace::kYes);
  return -1;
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
  safe_fs::step("save-staged", original);

  if (!kept || st.st_nlink > 1) {
    // What a new file cannot take (an owner or group, an attribute, the
    // other names of a hard-linked file) the file itself keeps: it is
    // written in place, under a backup.
    if (!still_as_read(original, st, Ctime::kCompared)) return Err(kChangedMeanwhileText);
    return placement_status(safe_fs::rewrite_in_place(original, copy->path(), read_as));
  }
  // A file system that writes a file renamed over another before the rename
  // (the staging flush rule) starts that writing only for a rename over a
  // file, which neither the exchange nor a rename to a freed name is: it is
  // started here as it would start it.
  (void)::sync_file_range(copy->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (int e = copy->finish(safe_fs::Flush::kYes, safe_fs::Over::kItsOriginal); e != 0) return Err(os_error_text(e));
  // The path must still name the file that was read: another program may
  // have saved, replaced or renamed it meanwhile, and its change must not be
  // undone.
  return placement_status(place_over_original(*copy, original, st));
}

}  // namespace tsl::media
