#include "fs/safe_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "lib/ids.h"
#include "lib/os_error.h"
#include "lib/path_text.h"

namespace tsl::safe_fs {

const char* const kAccessDeniedText =
    "Access denied. If your Music folder is protected by Windows Defender, go to Windows Security → Virus & "
    "threat protection → Ransomware protection → Allowed apps, and add this app.";

namespace {

bool entry_exists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

int system_rename(const char* from, const char* to, bool replace) {
  if (replace) return ::rename(from, to) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // A file system without the no-replace flag: the best that is left is to
  // look first. (EINVAL may also be the rename's own answer, which the plain
  // rename then gives again.)
  if (entry_exists(to)) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

int system_unlink(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

// True iff the inode flags of `path` forbid removing or renaming it.
bool has_frozen_flags(const char* path) {
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  bool frozen = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  ::close(fd);
  return frozen;
}

std::string folder_of(std::string_view path) {
  auto p = path_text::parent(path);
  return p && !p->empty() ? std::string(*p) : std::string(".");
}

// Copies the bytes of `in` to `out`; 0 or an errno value.
int copy_bytes(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// Writes a complete copy of the open regular file `in` (stat `st`) to the
// new file `to`: its bytes, permission bits and times, flushed to the disk
// unless `flush` is kNo. 0 or an errno value; on failure nothing of `to` is
// left.
int write_copy(int in, const struct stat& st, const std::string& to, Flush flush) {
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) return errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  int err = copy_bytes(in, out);
  if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  if (err == 0 && ::futimens(out, times) != 0) err = errno;
  if (err == 0 && flush == Flush::kYes && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(to.c_str());
  return err;
}

// A complete, flushed copy of the regular file `from` at the new path `to`,
// links in `from` followed or not. 0 or an errno value: EISDIR for a folder,
// ENOTSUP for another kind of entry, ELOOP for a link not followed.
int copy_file(const std::string& from, bool follow_links, const std::string& to, Flush flush = Flush::kYes) {
  // Non-blocking, so that a FIFO in place of the file cannot hold the call.
  int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
  if (in < 0) return errno;
  struct stat st;
  int err = 0;
  if (::fstat(in, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  else if (!S_ISREG(st.st_mode)) err = ENOTSUP;
  else if (::fcntl(in, F_SETFL, 0) != 0) err = errno;
  else err = write_copy(in, st, to, flush);
  ::close(in);
  return err;
}

}  // namespace

const FsCalls& system_calls() {
  static const FsCalls calls{&system_rename, &system_unlink};
  return calls;
}

ItemMove::ItemMove(std::string original, const FsCalls& calls)
    : original_(std::move(original)), calls_(calls), holder_(original_) {}

ItemMove::~ItemMove() { abandon(); }

int ItemMove::rename_holder(const std::string& target, Replace replace) {
  int r = calls_.rename(holder_.c_str(), target.c_str(), replace == Replace::kYes);
  if (r == 0) holder_ = target;
  return r;
}

void ItemMove::make_writable(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR) != 0) return;
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) changed_modes_.push_back({path, st.st_mode & 07777});
}

bool ItemMove::copy_fallback(const std::string& target) {
  struct stat st;
  if (::lstat(holder_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A source that may not be removed, or a folder whose entries may not be,
  // would leave the copy behind: do not start.
  std::string folder = folder_of(holder_);
  if (has_frozen_flags(holder_.c_str()) || has_frozen_flags(folder.c_str())) return false;
  std::string copy = temporary_sibling(target);
  if (copy_file(holder_, /*follow_links=*/false, copy) != 0) return false;
  if (calls_.unlink(holder_.c_str()) != 0) {
    ::unlink(copy.c_str());
    return false;
  }
  holder_ = copy;
  holder_is_copy_ = true;
  return true;
}

MoveOutcome ItemMove::to(const std::string& target, Replace replace) {
  auto settle = [&](int r, bool fallback_used) -> MoveOutcome {
    if (r == 0) {
      placed_ = true;
      return {MoveOutcome::kMoved, {}};
    }
    if (r == EEXIST && replace == Replace::kNo) return {MoveOutcome::kExists, {}};
    return {MoveOutcome::kFailed, fallback_used ? kAccessDeniedText : os_error_text(r)};
  };
  if (!staged_.empty()) {
    if (folder_of(staged_) == folder_of(target)) return to_other_file_system(target, replace);
    drop_staged();
  }
  int r = rename_holder(target, replace);
  if (r == EXDEV && !holder_is_copy_) return to_other_file_system(target, replace);
  if (r == 0 || (r == EEXIST && replace == Replace::kNo) || !is_access_denied(r) || holder_is_copy_)
    return settle(r, holder_is_copy_ && is_access_denied(r));

  make_writable(holder_);
  make_writable(target);
  r = rename_holder(target, replace);
  if (r == 0 || (r == EEXIST && replace == Replace::kNo)) return settle(r, false);

  if (!copy_fallback(target)) return {MoveOutcome::kFailed, kAccessDeniedText};
  r = rename_holder(target, replace);
  return settle(r, true);
}

MoveOutcome ItemMove::to_other_file_system(const std::string& target, Replace replace) {
  auto failed = [](int err) { return MoveOutcome{MoveOutcome::kFailed, os_error_text(err)}; };
  if (staged_.empty()) {
    struct stat st;
    if (::lstat(holder_.c_str(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return failed(EXDEV);
    if (replace == Replace::kNo && entry_exists(target.c_str())) return {MoveOutcome::kExists, {}};
    // The original goes only once its copy is in place; one that could not
    // go then would make the copy come out again: do not start.
    std::string folder = folder_of(holder_);
    if (has_frozen_flags(holder_.c_str()) || has_frozen_flags(folder.c_str())) return failed(EPERM);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return failed(errno);
    std::string staged = temporary_sibling(target);
    if (int err = copy_file(holder_, /*follow_links=*/false, staged); err != 0) return failed(err);
    staged_ = std::move(staged);
  }
  int r = calls_.rename(staged_.c_str(), target.c_str(), replace == Replace::kYes);
  if (r == EEXIST && replace == Replace::kNo) return {MoveOutcome::kExists, {}};
  if (r != 0) {
    drop_staged();
    return failed(r);
  }
  staged_.clear();
  r = calls_.unlink(holder_.c_str());
  if (r != 0) {
    // Two copies would be one too many: the original stays, the new one goes.
    ::unlink(target.c_str());
    return failed(r);
  }
  holder_ = target;
  placed_ = true;
  return {MoveOutcome::kMoved, {}};
}

void ItemMove::drop_staged() {
  if (staged_.empty()) return;
  ::unlink(staged_.c_str());
  staged_.clear();
}

MoveOutcome ItemMove::change_case(const std::string& target) {
  MoveOutcome step = to(temporary_sibling(target), Replace::kNo);
  placed_ = false;
  if (step.state == MoveOutcome::kExists) return {MoveOutcome::kFailed, os_error_text(EEXIST)};
  if (step.state != MoveOutcome::kMoved) return step;
  return to(target, Replace::kNo);
}

void ItemMove::abandon() {
  if (placed_) return;
  drop_staged();
  if (holder_ != original_ && calls_.rename(holder_.c_str(), original_.c_str(), false) == 0) {
    holder_ = original_;
    holder_is_copy_ = false;
  }
  for (const auto& changed : changed_modes_) {
    struct stat st;
    if (::lstat(changed.path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) ::chmod(changed.path.c_str(), changed.mode);
  }
  changed_modes_.clear();
}

ItemCopy::ItemCopy(std::string source, const FsCalls& calls, Flush flush)
    : source_(std::move(source)), calls_(calls), flush_(flush) {}

ItemCopy::~ItemCopy() { abandon(); }

MoveOutcome ItemCopy::to(const std::string& target, Replace replace) {
  if (!staged_.empty() && folder_of(staged_) != folder_of(target)) abandon();
  if (staged_.empty()) {
    if (replace == Replace::kNo && entry_exists(target.c_str())) return {MoveOutcome::kExists, {}};
    std::string staged = temporary_sibling(target);
    if (int err = copy_file(source_, /*follow_links=*/true, staged, flush_); err != 0)
      return {MoveOutcome::kFailed, os_error_text(err)};
    staged_ = std::move(staged);
  }
  int r = calls_.rename(staged_.c_str(), target.c_str(), replace == Replace::kYes);
  if (r == 0) {
    staged_.clear();
    return {MoveOutcome::kMoved, {}};
  }
  if (r == EEXIST && replace == Replace::kNo) return {MoveOutcome::kExists, {}};
  abandon();
  return {MoveOutcome::kFailed, os_error_text(r)};
}

void ItemCopy::abandon() {
  if (staged_.empty()) return;
  ::unlink(staged_.c_str());
  staged_.clear();
}

bool is_case_variant(std::string_view a, std::string_view b) {
  if (a == b) return false;
  auto ascii = [](std::string_view s) {
    for (unsigned char c : s)
      if (c >= 0x80) return false;
    return true;
  };
  if (ascii(a) && ascii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x != y && (x | 0x20) != (y | 0x20)) return false;
      if (x != y && ((x | 0x20) < 'a' || (x | 0x20) > 'z')) return false;
    }
    return true;
  }
  auto fold = [](std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    return u.foldCase(U_FOLD_CASE_DEFAULT);
  };
  return fold(a) == fold(b);
}

bool is_same_entry(const std::string& original, const std::string& target) {
  struct stat a, b;
  if (::lstat(original.c_str(), &a) != 0 || ::lstat(target.c_str(), &b) != 0) return false;
  if (a.st_dev != b.st_dev) return false;
  if (a.st_ino == b.st_ino) return true;
  // Some file systems (FUSE ones among them) number each spelling of a name
  // apart. The target is then the item itself iff the folder lists no entry
  // spelt exactly like it: the name was found by folding.
  auto name = path_text::file_name(target);
  if (!name) return false;
  DIR* dir = ::opendir(folder_of(target).c_str());
  if (dir == nullptr) return false;
  bool listed = false;
  while (const dirent* entry = ::readdir(dir))
    if (*name == entry->d_name) {
      listed = true;
      break;
    }
  ::closedir(dir);
  return !listed;
}

std::string temporary_sibling(std::string_view path) {
  auto p = path_text::parent(path);
  return path_text::join(p ? *p : std::string_view("."), ".tsl-" + new_uuid_v4() + ".tmp");
}

}  // namespace tsl::safe_fs
