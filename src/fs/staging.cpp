#include "fs/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "lib/ids.h"
#include "lib/os_error.h"
#include "lib/path_text.h"

namespace tsl::safe_fs {
namespace {

std::atomic<StepHook> g_hook{nullptr};

// The mount options of the file system with device `dev`, from mountinfo.
std::string mount_options(dev_t dev) {
  // A line such as "40 28 8:1 / /home rw,noatime shared:5 - ext4 /dev/sda1 rw,data=ordered" yields
  // "rw,noatime,ext4 /dev/sda1 rw,data=ordered" for device 8:1. The first line with the device
  // number wins. An empty result means that the device was not found.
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

// Whether the file system of the open file `fd` writes a file renamed over
// another before the rename itself (see the flush rule).
bool orders_rename_after_data(int fd) {
  struct statfs fs {};
  struct stat st {};
  // Doubt is answered with false, here and for empty mount options below: that costs an extra
  // fsync, while a wrong true could cost the data.
  if (::fstatfs(fd, &fs) != 0 || ::fstat(fd, &st) != 0) return false;
  if (fs.f_type == BTRFS_SUPER_MAGIC) return true;
  if (fs.f_type != EXT4_SUPER_MAGIC) return false;
  static std::mutex mutex;
  static std::map<dev_t, bool> known;
  std::lock_guard lock(mutex);
  auto it = known.find(st.st_dev);
  if (it != known.end()) return it->second;
  const std::string options = mount_options(st.st_dev);
  bool ordered = !options.empty() && options.find("noauto_da_alloc") == std::string::npos &&
                 options.find("data=writeback") == std::string::npos;
  known.emplace(st.st_dev, ordered);
  return ordered;
}

// lstat does not follow links, so a dangling link counts as an existing entry.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes the whole content of `from` into the open file `out` in place,
// from its start: same inode, owner, group and attributes; the times of
// `from`; flushed.
int write_into(const std::string& from, int out) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  int err = ::fstat(in, &st) == 0 ? 0 : errno;
  if (err == 0 && ::lseek(out, 0, SEEK_SET) != 0) err = errno;
  if (err == 0) err = copy_contents(in, out);
  if (err == 0 && ::ftruncate(out, st.st_size) != 0) err = errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0) ::futimens(out, times);
  if (err == 0 && ::fsync(out) != 0) err = errno;
  ::close(in);
  return err;
}

// The same into the existing file `to`.
int write_back(const std::string& from, const std::string& to) {
  int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (out < 0) return errno;
  int err = write_into(from, out);
  if (::close(out) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace

int system_rmdir(const char* path) { return ::rmdir(path) == 0 ? 0 : errno; }

int system_link(int fd, const char* to) {
  // Through its /proc/self/fd link, which needs no privilege (AT_EMPTY_PATH does).
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The same folder as the path keeps the later rename within one directory; a path without a folder
// part gets ".".
std::string temporary_sibling(std::string_view path) {
  auto p = path_text::parent(path);
  return path_text::join(p && !p->empty() ? *p : std::string_view("."), ".tsl-" + new_uuid_v4() + ".tmp");
}

FileIdentity FileIdentity::of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

std::optional<FileIdentity> FileIdentity::at(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return of(st);
}

std::string FileIdentity::text() const {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%llu %llu %lld %lld %ld %lld %ld", static_cast<unsigned long long>(dev),
                static_cast<unsigned long long>(ino), static_cast<long long>(size),
                static_cast<long long>(mtime.tv_sec), static_cast<long>(mtime.tv_nsec),
                static_cast<long long>(ctime.tv_sec), static_cast<long>(ctime.tv_nsec));
  return buf;
}

namespace {

// The identity at the start of `text` and the length of its text; none
// when `text` does not start with one.
std::optional<std::pair<FileIdentity, std::size_t>> parse_identity(std::string_view text) {
  unsigned long long dev = 0, ino = 0;
  long long size = 0, sec = 0, csec = 0;
  long nsec = 0, cnsec = 0;
  int end5 = 0, end7 = 0;
  std::string s(text);
  int n = std::sscanf(s.c_str(), "%llu %llu %lld %lld %ld%n %lld %ld%n", &dev, &ino, &size, &sec, &nsec, &end5, &csec,
                      &cnsec, &end7);
  if (n < 5) return std::nullopt;
  FileIdentity id;
  id.dev = static_cast<dev_t>(dev);
  id.ino = static_cast<ino_t>(ino);
  id.size = static_cast<off_t>(size);
  id.mtime.tv_sec = static_cast<time_t>(sec);
  id.mtime.tv_nsec = nsec;
  if (n == 7) {
    id.ctime.tv_sec = static_cast<time_t>(csec);
    id.ctime.tv_nsec = cnsec;
    return std::pair{id, static_cast<std::size_t>(end7)};
  }
  id.ctime.tv_nsec = -1;  // unknown: no real change time equals it
  return std::pair{id, static_cast<std::size_t>(end5)};
}

}  // namespace

std::optional<FileIdentity> FileIdentity::parse(std::string_view text) {
  auto parsed = parse_identity(text);
  if (!parsed) return std::nullopt;
  return parsed->first;
}

bool FileIdentity::same_but_renamed(const FileIdentity& o) const {
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec;
}

bool FileIdentity::operator==(const FileIdentity& o) const {
  return same_but_renamed(o) && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

int copy_contents(int in, int out) {
  // A clone shares the whole file in one call. Any failure just falls through to copying the
  // bytes.
  if (::ioctl(out, FICLONE, in) == 0) return 0;
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions, up to 1 GiB a call. If
    // it copies 3 GiB and then refuses with one of the errors below, the plain loop goes on at 3
    // GiB in both files.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;
  }
  // Plain reads from where copy_file_range stopped.
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked: after 40000 of 65536, the next round writes the
    // remaining 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

StagedFile::~StagedFile() { remove(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(other.fd_), unnamed_(other.unnamed_), path_(std::move(other.path_)), entry_(std::move(other.entry_)) {
  other.fd_ = -1;
  other.unnamed_ = false;
  other.path_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    remove();
    fd_ = other.fd_;
    unnamed_ = other.unnamed_;
    path_ = std::move(other.path_);
    entry_ = std::move(other.entry_);
    other.fd_ = -1;
    other.unnamed_ = false;
    other.path_.clear();
  }
  return *this;
}

Result<StagedFile> StagedFile::create(const std::string& beside, mode_t mode) {
  StagedFile staged;
  std::string path = temporary_sibling(beside);
  auto entry = JournalEntry::begin(JournalKind::kTemporary, {path});
  if (!entry) return entry.err();
  staged.entry_ = std::move(*entry);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Err(os_error_text(errno));
  staged.fd_ = fd;
  // Set only once the open has succeeded: if O_EXCL finds the name taken, path_ is still empty and
  // the destructor clears the entry without unlinking someone else's file.
  staged.path_ = std::move(path);
  return staged;
}

Result<StagedFile> StagedFile::create_unnamed(const std::string& beside, mode_t mode) {
  // It gets its name through its /proc/self/fd link (system_link).
  static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
  auto folder = path_text::parent(beside);
  int fd = can_link ? ::open(folder && !folder->empty() ? std::string(*folder).c_str() : ".",
                             O_TMPFILE | O_RDWR | O_CLOEXEC, mode)
                    : -1;
  if (fd < 0) return create(beside, mode);  // no unnamed files there; a failure repeats itself
  StagedFile staged;
  staged.fd_ = fd;
  staged.unnamed_ = true;
  return staged;
}

int flush_staged(int fd, Flush flush, Over over) {
  // For a new name the caller's choice decides alone; over the original the file system decides
  // and the flush argument has no effect.
  bool needed = over == Over::kNewName ? flush == Flush::kYes : !orders_rename_after_data(fd);
  return needed && ::fsync(fd) != 0 ? errno : 0;
}

int StagedFile::finish(Flush flush, Over over) {
  if (fd_ < 0) return 0;
  int err = flush_staged(fd_, flush, over);
  if (unnamed_) return err;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  return err;
}

int StagedFile::place(const std::string& target, Replace replace, const FsCalls& calls) {
  if (unnamed_) {
    int r = calls.link(fd_, target.c_str());
    if (r == EEXIST && replace == Replace::kYes) {
      // Only a rename replaces: from a name of the file's own, journaled
      // while it exists.
      const std::string named = temporary_sibling(target);
      auto entry = JournalEntry::begin(JournalKind::kTemporary, {named});
      if (!entry) return EIO;
      r = calls.link(fd_, named.c_str());
      if (r == 0 && (r = calls.rename(named.c_str(), target.c_str(), true)) != 0) ::unlink(named.c_str());
      entry->clear();
    }
    if (r != 0) return r;
    ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    return 0;
  }
  if (path_.empty()) return ENOENT;
  int r = calls.rename(path_.c_str(), target.c_str(), replace == Replace::kYes);
  if (r != 0) return r;
  path_.clear();
  entry_.clear();
  return 0;
}

void StagedFile::remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unnamed_ = false;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  entry_.clear();
}

int copy_extended_attributes(const std::string& from, int to) {
  ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP ? 0 : errno;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::llistxattr(from.c_str(), names.data(), names.size());
  if (size < 0) return errno;
  names.resize(static_cast<std::size_t>(size));
  std::string value;
  // The list holds names that each end in a null byte: "user.a" and "user.b" take 14 bytes, and
  // pos goes 0, 7, 14.
  for (std::size_t pos = 0; pos < names.size();) {
    std::string name = names.c_str() + pos;
    pos += name.size() + 1;
    ssize_t n = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (n < 0) return errno;
    value.resize(static_cast<std::size_t>(n));
    n = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
    if (n < 0) return errno;
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) return errno;
  }
  return 0;
}

int folder_names(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      err = errno;
      break;
    }
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return err;
}

int remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
  // A folder without write access cannot lose its entries: give it that
  // first (it goes anyway).
  if ((st.st_mode & S_IWUSR) == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  std::vector<std::string> names;
  if (int err = folder_names(path, names); err != 0) return err;
  for (const std::string& name : names)
    if (int err = remove_tree(path + "/" + name); err != 0) return err;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

namespace {

int read_below(const std::string& path, const std::string& prefix, TreeEntries& below) {
  std::vector<std::string> names;
  if (int err = folder_names(path, names); err != 0) return err;
  for (const std::string& name : names) {
    const std::string child = path + "/" + name;
    struct stat st;
    if (::lstat(child.c_str(), &st) != 0) return errno;
    below.emplace(prefix + name, FileIdentity::of(st));
    if (S_ISDIR(st.st_mode))
      if (int err = read_below(child, prefix + name + "/", below); err != 0) return err;
  }
  return 0;
}

struct Remover {
  const TreeEntries& below;
  const FsCalls& calls;
  Removal done;

  // Removes `path` (`rel` below the top), expected to be `id`; false when
  // an error stops the removal.
  bool remove(const std::string& path, const std::string& rel, const FileIdentity& id, bool top) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;  // gone before
      done.error = errno;
      return false;
    }
    const FileIdentity now = FileIdentity::of(st);
    const bool folder = S_ISDIR(st.st_mode);
    const bool same = folder ? now.dev == id.dev && now.ino == id.ino : top ? now.same_but_renamed(id) : now == id;
    if (!same) {
      done.changed = true;
      return true;
    }
    if (!folder) return gone(calls.unlink(path.c_str()));
    // A folder without write access cannot lose its entries: it gets that
    // first, and its mode back if it stays.
    const bool opened = (st.st_mode & S_IWUSR) == 0 && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0;
    std::vector<std::string> names;
    int err = folder_names(path, names);
    bool go_on = err == 0;
    if (!go_on) done.error = err;
    for (const std::string& name : names) {
      if (!go_on) break;
      const std::string child_rel = rel.empty() ? name : rel + "/" + name;
      auto it = below.find(child_rel);
      if (it == below.end()) {
        done.changed = true;  // not copied
        continue;
      }
      go_on = remove(path + "/" + name, child_rel, it->second, false);
    }
    if (go_on) err = calls.rmdir(path.c_str());
    if (go_on && err == 0) return gone(0);
    if (opened) ::chmod(path.c_str(), st.st_mode & 07777);
    if (!go_on) return false;
    if (err == ENOTEMPTY || err == EEXIST) {
      done.changed = true;  // it holds what stays, maybe made since it was listed
      return true;
    }
    done.error = err;
    return false;
  }

  // `err`: 0 or the errno value of the removal.
  bool gone(int err) {
    if (err != 0) {
      done.error = err;
      return false;
    }
    done.started = true;
    return true;
  }
};

}  // namespace

int read_tree(const std::string& path, TreeEntries& below) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? read_below(path, "", below) : 0;
}

std::vector<std::string> tree_records(const TreeEntries& below) {
  std::vector<std::string> records;
  records.reserve(below.size());
  for (const auto& [path, id] : below) records.push_back("below=" + id.text() + " " + path);
  return records;
}

TreeEntries tree_of_records(const std::vector<std::string>& marks) {
  constexpr std::string_view kKey = "below=";
  TreeEntries below;
  for (const std::string& mark : marks) {
    if (!mark.starts_with(kKey)) continue;
    std::string_view rest = std::string_view(mark).substr(kKey.size());
    auto parsed = parse_identity(rest);
    if (!parsed || parsed->second >= rest.size()) continue;
    below.emplace(std::string(rest.substr(parsed->second + 1)), parsed->first);
  }
  return below;
}

Removal remove_copied(const std::string& path, const FileIdentity& top, const TreeEntries& below,
                      const FsCalls& calls) {
  Remover remover{below, calls, {}};
  remover.remove(path, "", top, true);
  return remover.done;
}

int rewrite_in_place(const std::string& file, const std::string& from, const FileIdentity& expected) {
  const std::string backup = temporary_sibling(file);
  auto entry = JournalEntry::begin(JournalKind::kBackup, {file, backup});
  if (!entry) return EIO;
  // One open file is backed up and written: a file that takes the name
  // meanwhile is never written over.
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    int err = errno;
    entry->clear();
    return err;
  }
  struct stat st {};
  int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0 && !(FileIdentity::of(st) == expected)) err = -1;
  int out = err == 0 ? ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  if (err == 0 && out < 0) err = errno;
  if (err == 0) err = copy_contents(fd, out);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0 && ::futimens(out, times) != 0) err = errno;
  if (err == 0 && ::fsync(out) != 0) err = errno;
  if (out >= 0 && ::close(out) != 0 && err == 0) err = errno;
  if (err == 0 && !entry->mark({"file=" + FileIdentity::of(st).text(), "complete"})) err = EIO;
  if (err != 0) {
    ::close(fd);
    ::unlink(backup.c_str());
    entry->clear();
    return err;
  }
  step("save-backed-up", file);
  // The path must still name the open file, unchanged.
  auto now = FileIdentity::at(file);
  err = now && *now == expected ? write_into(from, fd) : -1;
  // A failed write leaves the file half written: the backup goes back in.
  if (err > 0 && write_into(backup, fd) != 0) {
    ::close(fd);
    return err;  // the entry stays for the next start
  }
  ::close(fd);
  ::unlink(backup.c_str());
  entry->clear();
  return err;
}

bool remove_temporary(const std::string& path) { return remove_tree(path) == 0; }

void step(std::string_view name, const std::string& path) {
  // The hook is loaded once, so resetting it from another thread cannot make it null between the
  // test and the call.
  if (StepHook hook = g_hook.load()) hook(name, path);
}

void set_step_hook(StepHook hook) { g_hook.store(hook); }

bool settle_move(const JournalRecord& record, JournalEntry& entry) {
  const std::string &source = record.paths[0], &holder = record.paths[1], &staged = record.paths[2];
  const std::string target = record.last("target="), aside = record.last("aside=");
  const auto source_id = FileIdentity::parse(record.last("source="));
  const auto staged_id = FileIdentity::parse(record.last("staged="));
  const FsCalls& calls = system_calls();
  auto put_back = [&] {
    bool done = true;
    if (!aside.empty() && exists(aside)) done = calls.rename(aside.c_str(), target.c_str(), false) == 0;
    if (exists(holder)) done = calls.rename(holder.c_str(), source.c_str(), false) == 0 && done;
    return done;
  };
  if (exists(staged)) {
    // The copy never reached the target: undo.
    if (remove_tree(staged) != 0) return false;
    return put_back();
  }
  auto at_target = target.empty() ? std::nullopt : FileIdentity::at(target);
  bool placed = staged_id && at_target && at_target->dev == staged_id->dev && at_target->ino == staged_id->ino;
  if (!placed) return put_back();
  // The copy holds the target: the source goes, if it is still in every
  // entry the item that was copied.
  const TreeEntries below = tree_of_records(record.marks);
  std::string removing = record.last("removing=");
  if (removing.empty() && source_id) {
    const bool stepped_aside = exists(holder);
    const std::string& at = stepped_aside ? holder : source;
    auto now = FileIdentity::at(at);
    TreeEntries now_below;
    if (now && (stepped_aside ? now->same_but_renamed(*source_id) : *now == *source_id) &&
        read_tree(at, now_below) == 0 && now_below == below && entry.mark({"removing=" + at}))
      removing = at;
  }
  if (!removing.empty() && source_id) {
    Removal removal = remove_copied(removing, *source_id, below);
    // What could not go, or changed, stays under the source's name.
    if ((removal.error != 0 || removal.changed) && removing == holder && exists(holder) &&
        calls.rename(holder.c_str(), source.c_str(), false) != 0)
      return false;
  } else if (exists(holder) && calls.rename(holder.c_str(), source.c_str(), false) != 0) {
    return false;
  }
  return aside.empty() || remove_tree(aside) == 0;
}

bool settle_backup(const JournalRecord& record) {
  const std::string &file = record.paths[0], &backup = record.paths[1];
  if (!exists(backup)) return true;
  if (std::find(record.marks.begin(), record.marks.end(), "complete") == record.marks.end())
    return ::unlink(backup.c_str()) == 0;
  // The file may be half written: it gets its old content back, unless
  // another file has taken its name since.
  if (!exists(file)) return system_calls().rename(backup.c_str(), file.c_str(), false) == 0;
  auto was = FileIdentity::parse(record.last("file="));
  auto now = FileIdentity::at(file);
  // Size and time are left out on purpose, because a half-finished write changes both while the
  // inode stays.
  if (!was || !now || was->dev != now->dev || was->ino != now->ino) return ::unlink(backup.c_str()) == 0;
  if (write_back(backup, file) != 0) return false;
  return ::unlink(backup.c_str()) == 0;
}

}  // namespace tsl::safe_fs
