#include "fs/safe_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "lib/ids.h"
#include "lib/os_error.h"
#include "lib/path_text.h"

namespace tsl::safe_fs {

const char* const kAccessDeniedText =
    "Access denied. Check that you may write to the folder that holds the item (ls -ld), that the file's "
    "owner may write it (chmod u+w), and that it has no immutable attribute (lsattr; sudo chattr -i).";

const char* const kCannotCrossText = "Only files, folders and links can be moved to another file system";
const char* const kSourceChangedText =
    "The item was changed by another program while it was being moved; it was left in place";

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

// Writes a complete copy of the open regular file `in` (stat `st`) into
// the new open file `out`: its bytes, permission bits and times. 0 or an
// errno value.
int write_copy(int in, const struct stat& st, int out) {
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  int err = copy_contents(in, out);
  if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  if (err == 0 && ::futimens(out, times) != 0) err = errno;
  return err;
}

// Opens the regular file `from` for copying, links in it followed or not,
// and reads its status. The open file, or -1 with errno set: EISDIR for a
// folder, ENOTSUP for another kind of entry, ELOOP for a link not followed.
int open_for_copy(const std::string& from, bool follow_links, struct stat& st) {
  // Non-blocking, so that a FIFO in place of the file cannot hold the call.
  int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
  if (in < 0) return -1;
  int err = 0;
  if (::fstat(in, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  else if (!S_ISREG(st.st_mode)) err = ENOTSUP;
  else if (::fcntl(in, F_SETFL, 0) != 0) err = errno;
  if (err == 0) return in;
  ::close(in);
  errno = err;
  return -1;
}

// Copies the item `from` (a regular file, a link, or a folder with all it
// holds) to the new path `to`, flushed, and returns in `copied` the identity
// of what it copied and in `below` (keyed under `prefix`) that of every
// entry below it. 0 or an errno value; EXDEV for an entry of another kind
// (nothing crosses then). On failure nothing of `to` is left.
int copy_item(const std::string& from, const std::string& to, FileIdentity& copied, TreeEntries& below,
              const std::string& prefix = {}) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errno;
  int err = 0;
  if (S_ISREG(st.st_mode)) {
    int in = open_for_copy(from, /*follow_links=*/false, st);
    if (in < 0) return errno;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) err = errno;
    else {
      // It stands in for the source, which goes afterwards.
      err = write_copy(in, st, out);
      if (err == 0) err = flush_staged(out, Flush::kYes, Over::kNewName);
      if (::close(out) != 0 && err == 0) err = errno;
      if (err != 0) ::unlink(to.c_str());
    }
    ::close(in);
  } else if (S_ISLNK(st.st_mode)) {
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlink(from.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    text.resize(static_cast<std::size_t>(n));
    if (::symlink(text.c_str(), to.c_str()) != 0) return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
  } else if (S_ISDIR(st.st_mode)) {
    // Filled first, then given its mode: a read-only folder too.
    if (::mkdir(to.c_str(), 0700) != 0) return errno;
    std::vector<std::string> names;
    err = folder_names(from, names);
    for (const std::string& name : names) {
      if (err != 0) break;
      FileIdentity inner;
      err = copy_item(from + "/" + name, to + "/" + name, inner, below, prefix + name + "/");
      if (err == 0) below.emplace(prefix + name, inner);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (err == 0) {
      int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) err = errno;
      if (err == 0) err = flush_staged(fd, Flush::kYes, Over::kNewName);
      if (err == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
      if (err == 0 && ::futimens(fd, times) != 0) err = errno;
      if (fd >= 0) ::close(fd);
    }
    if (err != 0) remove_tree(to);
  } else {
    return EXDEV;
  }
  if (err == 0) copied = FileIdentity::of(st);
  return err;
}

// 0, or the errno value that removing or renaming the entry `path` would
// meet: an immutable or append-only flag on it or its folder, no write and
// search access to the folder, or a sticky folder whose entry belongs to
// neither this user nor the folder's owner.
int removal_error(const std::string& path) {
  std::string folder = folder_of(path);
  if (has_frozen_flags(path.c_str()) || has_frozen_flags(folder.c_str())) return EPERM;
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct stat dir, entry;
  if (::stat(folder.c_str(), &dir) != 0) return errno;
  if ((dir.st_mode & S_ISVTX) == 0) return 0;
  if (::lstat(path.c_str(), &entry) != 0) return errno;
  uid_t me = ::geteuid();
  return me == 0 || me == dir.st_uid || me == entry.st_uid ? 0 : EPERM;
}

// 0, or the errno value that creating the new entry `path` would meet.
int creation_error(const std::string& path) {
  std::string folder = folder_of(path);
  if (has_frozen_flags(folder.c_str())) return EPERM;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// 0, or the errno value that removing everything below the folder `path`
// would meet: a folder in it that this user may not write and does not own.
int tree_removal_error(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return 0;
  if (has_frozen_flags(path.c_str())) return EPERM;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && st.st_uid != ::geteuid()) return EACCES;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir))
    if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) names.emplace_back(e->d_name);
  ::closedir(dir);
  for (const std::string& name : names)
    if (name != "." && name != "..")
      if (int err = tree_removal_error(path + "/" + name); err != 0) return err;
  return 0;
}

// Whether the folder of `path` lists an entry spelt exactly as its final
// name; none when the path has no final name or the folder cannot be read.
std::optional<bool> listing_holds(const std::string& path) {
  auto name = path_text::file_name(path);
  if (!name) return std::nullopt;
  DIR* dir = ::opendir(folder_of(path).c_str());
  if (dir == nullptr) return std::nullopt;
  bool listed = false;
  while (const dirent* entry = ::readdir(dir))
    if (*name == entry->d_name) {
      listed = true;
      break;
    }
  ::closedir(dir);
  return listed;
}

}  // namespace

const FsCalls& system_calls() {
  static const FsCalls calls{&system_rename, &system_unlink};
  return calls;
}

ItemMove::ItemMove(std::string original, const FsCalls& calls)
    : original_(std::move(original)), calls_(calls), holder_(original_) {}

ItemMove::~ItemMove() { abandon(); }

void ItemMove::make_writable(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR) != 0) return;
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) changed_modes_.push_back({path, st.st_mode & 07777});
}

void ItemMove::now_at(const std::string& path) {
  for (auto& changed : changed_modes_)
    if (changed.path == holder_) changed.path = path;
  holder_ = path;
}

MoveOutcome ItemMove::moved() {
  placed_ = true;
  journal_.clear();
  // A folder needs the write bit only to be moved to another parent (its
  // ".." entry changes): it keeps its own mode where it now is. A file keeps
  // the cleared read-only bit, as the fallback promises; a replaced target
  // is gone.
  for (const auto& changed : changed_modes_) {
    struct stat st;
    if (changed.path == holder_ && ::lstat(holder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      ::chmod(holder_.c_str(), changed.mode);
  }
  changed_modes_.clear();
  return {MoveOutcome::kMoved, {}};
}

MoveOutcome ItemMove::after_replacing_rename(const std::string& from, const std::string& target) {
  // The system's rename does nothing when both names are links of one file.
  struct stat a, b;
  if (::lstat(from.c_str(), &a) != 0 || ::lstat(target.c_str(), &b) != 0 || a.st_dev != b.st_dev ||
      a.st_ino != b.st_ino || a.st_nlink < 2 || S_ISDIR(a.st_mode))
    return moved();
  // On a case-folding file system both texts may name one entry; only two
  // names that their folders list as written are two links.
  if (!is_listed_as_written(from) || !is_listed_as_written(target)) return moved();
  if (int r = calls_.unlink(from.c_str()); r != 0) {
    holder_ = from;
    return {MoveOutcome::kFailed, os_error_text(r)};
  }
  return moved();
}

MoveOutcome ItemMove::to(const std::string& target, Replace replace) {
  if (!staged_.empty()) {
    if (folder_of(staged_) == folder_of(target)) return place_copy(target, replace);
    drop_staged();
  }
  const bool replacing = replace == Replace::kYes;
  std::string from = holder_;
  int r = calls_.rename(holder_.c_str(), target.c_str(), replacing);
  if (r == 0) {
    now_at(target);
    return replacing ? after_replacing_rename(from, target) : moved();
  }
  if (r == EEXIST && !replacing) return {MoveOutcome::kExists, {}};
  if (r == EXDEV) {
    copy_is_fallback_ = false;
    return place_copy(target, replace);
  }
  if (!is_access_denied(r)) return {MoveOutcome::kFailed, os_error_text(r)};

  make_writable(holder_);
  make_writable(target);
  r = calls_.rename(holder_.c_str(), target.c_str(), replacing);
  if (r == 0) {
    now_at(target);
    return replacing ? after_replacing_rename(from, target) : moved();
  }
  if (r == EEXIST && !replacing) return {MoveOutcome::kExists, {}};
  copy_is_fallback_ = true;
  return place_copy(target, replace);
}

Removal ItemMove::remove_copied_holder() {
  Removal changed;
  changed.changed = true;
  auto now = FileIdentity::at(holder_);
  if (!now) return changed;
  if (!(*now == copied_)) return changed;
  // The holder steps aside to a name of this move's own first: what is
  // found there is what gets removed, and a file saved under the holder's
  // name meanwhile is not touched. A name that cannot be renamed (the
  // fallback's case) goes from where it is.
  std::string at = holder_;
  if (int r = calls_.rename(holder_.c_str(), holder_aside_.c_str(), false); r == 0) at = holder_aside_;
  else if (r == ENOENT) return changed;
  auto back = [&] {
    if (at != holder_ && calls_.rename(at.c_str(), holder_.c_str(), false) != 0) now_at(at);
  };
  // Every entry must be as it was copied (a rename sets the change time of
  // the renamed entry only).
  now = FileIdentity::at(at);
  TreeEntries below;
  if (!now || !(at == holder_ ? *now == copied_ : now->same_but_renamed(copied_)) || read_tree(at, below) != 0 ||
      below != copied_below_) {
    back();
    return changed;
  }
  // A folder's removal takes many steps, and once begun it is finished by
  // the next start after a kill; a file goes in one.
  if (staged_is_folder_ && !move_journal_.mark({"removing=" + absolute_path(at)})) {
    back();
    Removal failed;
    failed.error = EIO;
    return failed;
  }
  Removal removal = remove_copied(at, copied_, copied_below_, calls_);
  if (removal.error != 0 || removal.changed) back();
  return removal;
}

MoveOutcome ItemMove::place_copy(const std::string& target, Replace replace) {
  auto failed = [&](int err) {
    if (copy_is_fallback_) return MoveOutcome{MoveOutcome::kFailed, kAccessDeniedText};
    return MoveOutcome{MoveOutcome::kFailed, err == EXDEV ? kCannotCrossText : os_error_text(err)};
  };
  auto journal_failed = [&](const Status& s) {
    drop_staged();
    return MoveOutcome{MoveOutcome::kFailed, s.error()};
  };
  const bool replacing = replace == Replace::kYes;
  if (staged_.empty()) {
    struct stat st;
    if (::lstat(holder_.c_str(), &st) != 0) return failed(errno);
    const bool folder = S_ISDIR(st.st_mode);
    if (copy_is_fallback_ ? !S_ISREG(st.st_mode) : !(S_ISREG(st.st_mode) || folder || S_ISLNK(st.st_mode)))
      return failed(EXDEV);
    bool taken = entry_exists(target.c_str());
    if (taken && !replacing) return {MoveOutcome::kExists, {}};
    // The original goes only once its copy is in place, and a taken target
    // only by being moved aside: when either could not go then, the copy
    // would be made for nothing. Do not start.
    if (int err = removal_error(holder_); err != 0) return failed(err);
    if (int err = folder ? tree_removal_error(holder_) : 0; err != 0) return failed(err);
    if (int err = taken ? removal_error(target) : creation_error(target); err != 0) return failed(err);
    std::string staged = temporary_sibling(target);
    holder_aside_ = temporary_sibling(holder_);
    auto entry = JournalEntry::begin(JournalKind::kMove, {holder_, holder_aside_, staged});
    if (!entry) return {MoveOutcome::kFailed, entry.error()};
    copied_below_.clear();
    if (int err = copy_item(holder_, staged, copied_, copied_below_); err != 0) {
      entry->clear();
      return failed(err);
    }
    staged_ = std::move(staged);
    staged_is_folder_ = folder;
    move_journal_ = std::move(*entry);
    auto staged_id = FileIdentity::at(staged_);
    if (!staged_id) return journal_failed(Err(os_error_text(errno)));
    // What was copied, entry by entry, before the copy can hold the target.
    std::vector<std::string> records = tree_records(copied_below_);
    records.push_back("source=" + copied_.text());
    records.push_back("staged=" + staged_id->text());
    if (auto s = move_journal_.mark(records); !s) return journal_failed(s);
  }
  // A taken target steps aside first, so that it can come back.
  std::string aside;
  if (replacing && entry_exists(target.c_str())) aside = temporary_sibling(target);
  const std::string aside_record = "aside=" + (aside.empty() ? "" : absolute_path(aside));
  if (auto s = move_journal_.mark({"target=" + absolute_path(target), aside_record}); !s) return journal_failed(s);
  step("move-staged", target);
  if (!aside.empty()) {
    if (int r = calls_.rename(target.c_str(), aside.c_str(), false); r != 0) {
      drop_staged();
      return failed(r);
    }
  }
  auto put_back_aside = [&] {
    if (!aside.empty()) calls_.rename(aside.c_str(), target.c_str(), false);
  };
  int r = calls_.rename(staged_.c_str(), target.c_str(), false);
  if (r == EEXIST && !replacing) return {MoveOutcome::kExists, {}};
  if (r != 0) {
    drop_staged();
    put_back_aside();
    return failed(r);
  }
  staged_.clear();
  step("move-placed", target);
  const Removal removal = remove_copied_holder();
  if (removal.started && (removal.error != 0 || removal.changed)) {
    // The source went partway (its removal was checked before the copy
    // began, and what changed since stays): what is left of it stays, and
    // so does its complete copy.
    if (!aside.empty()) remove_tree(aside);
    end_journal();
    now_at(target);
    placed_ = true;
    return removal.error != 0 ? failed(removal.error) : MoveOutcome{MoveOutcome::kFailed, kSourceChangedText};
  }
  if (removal.error != 0 || removal.changed) {
    // Two copies would be one too many: the original stays, the new one goes.
    remove_tree(target);
    put_back_aside();
    end_journal();
    return removal.changed ? MoveOutcome{MoveOutcome::kFailed, kSourceChangedText} : failed(removal.error);
  }
  if (!aside.empty()) remove_tree(aside);
  move_journal_.clear();
  now_at(target);
  return moved();
}

void ItemMove::end_journal() {
  // A holder that could not return to its name stays journaled for the next
  // start to put back.
  if (holder_ == holder_aside_) move_journal_ = JournalEntry();
  else move_journal_.clear();
}

void ItemMove::drop_staged() {
  if (!staged_.empty()) remove_tree(staged_);
  staged_.clear();
  move_journal_.clear();
}

MoveOutcome ItemMove::change_case(const std::string& target) {
  std::string temporary = temporary_sibling(target);
  auto entry = JournalEntry::begin(holder_, temporary, target);
  if (!entry) return {MoveOutcome::kFailed, entry.error()};
  MoveOutcome step = to(temporary, Replace::kNo);
  placed_ = false;
  if (step.state != MoveOutcome::kMoved) {
    entry->clear();
    if (step.state == MoveOutcome::kExists) return {MoveOutcome::kFailed, os_error_text(EEXIST)};
    return step;
  }
  journal_ = std::move(*entry);
  return to(target, Replace::kNo);
}

void ItemMove::abandon() {
  if (placed_) return;
  drop_staged();
  if (holder_ != original_ && calls_.rename(holder_.c_str(), original_.c_str(), false) == 0) {
    now_at(original_);
    journal_.clear();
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
  if (!staged_.empty() && staged_folder_ != folder_of(target)) abandon();
  if (staged_.empty()) {
    if (replace == Replace::kNo && entry_exists(target.c_str())) return {MoveOutcome::kExists, {}};
    struct stat st;
    int in = open_for_copy(source_, /*follow_links=*/true, st);
    if (in < 0) return {MoveOutcome::kFailed, os_error_text(errno)};
    auto staged = StagedFile::create_unnamed(target, st.st_mode & 07777);
    if (!staged) {
      ::close(in);
      return {MoveOutcome::kFailed, staged.error()};
    }
    int err = write_copy(in, st, staged->fd());
    ::close(in);
    if (err == 0) err = staged->finish(flush_, Over::kNewName);
    if (err != 0) return {MoveOutcome::kFailed, os_error_text(err)};
    staged_ = std::move(*staged);
    staged_folder_ = folder_of(target);
    step("copy-staged", target);
  }
  int r = staged_.place(target, replace, calls_);
  if (r == 0) return {MoveOutcome::kMoved, {}};
  if (r == EEXIST && replace == Replace::kNo) return {MoveOutcome::kExists, {}};
  abandon();
  return {MoveOutcome::kFailed, os_error_text(r)};
}

void ItemCopy::abandon() { staged_.remove(); }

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
  auto listed = listing_holds(target);
  return listed && !*listed;
}

bool is_listed_as_written(const std::string& path) { return listing_holds(path).value_or(false); }

}  // namespace tsl::safe_fs
