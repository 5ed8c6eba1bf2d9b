/*
 * Walks a folder tree without recursion, keeping a stack of listings and one path buffer that they
 * share. The first next() runs start(); each call then opens the folder left pending by an earlier
 * step, reads from the innermost level, and returns an item or drops an exhausted level. A pending
 * folder is known only by the text in path_, so path_ must not change before open_pending() has
 * run. At the handle limit an outer listing is drained into memory, and read_next() serves it from
 * there in the same form.
 */
#include "lib/dir_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "lib/path_text.h"

namespace tsl {
namespace {

EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISLNK(mode)) return EntryType::kSymlink;
  if (S_ISREG(mode)) return EntryType::kFile;
  return EntryType::kOther;
}

// Returns false and leaves type untouched when the listing gives no type, which sends read_next()
// to fstatat.
bool type_of_dtype(unsigned char d_type, EntryType& type) {
  switch (d_type) {
    case DT_DIR: type = EntryType::kDirectory; return true;
    case DT_LNK: type = EntryType::kSymlink; return true;
    case DT_REG: type = EntryType::kFile; return true;
    case DT_UNKNOWN: return false;
    default: type = EntryType::kOther; return true;
  }
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// One entry read ahead from a folder whose handle was closed.
struct BufferedEntry {
  std::string name;
  EntryType type = EntryType::kOther;
  int error = 0;  // non-zero: this item is an error (type unknown, or the read failed)
  bool read_failed = false;  // the listing itself failed here; nothing follows
};

struct DirWalker::Level {
  DIR* dir = nullptr;        // open stream, or null once buffered or finished
  std::vector<BufferedEntry> rest;
  std::size_t rest_pos = 0;
  bool buffered = false;
  // Set once a failed read has been reported, so the following next() drops the level instead of
  // reading it again.
  bool finished = false;
  std::size_t path_len = 0;  // length of this folder's path in path_
  std::size_t depth = 0;     // this folder's depth; its entries are one deeper
};

struct DirWalker::ReadOutcome {
  enum Kind { kEntry, kEnd, kTypeError, kReadError } kind = kEnd;
  // Borrowed from the stream's current entry or from rest, so it must be used before the level is
  // read again or closed. Null when the read itself failed.
  const char* name = nullptr;
  std::size_t name_len = 0;
  EntryType type = EntryType::kOther;
  int error = 0;
};

DirWalker::DirWalker(std::string start, WalkOptions options) : options_(options), path_(std::move(start)) {
  if (options_.max_open == 0) options_.max_open = 1;
}

DirWalker::~DirWalker() {
  for (auto& level : levels_) close_level(*level);
}

void DirWalker::close_level(Level& level) {
  if (level.dir != nullptr) {
    closedir(level.dir);
    // Clearing the pointer makes a second call harmless, so open_count_ drops once per stream.
    // next() relies on this when it closes a failed level and later pops it.
    level.dir = nullptr;
    --open_count_;
  }
}

// Reads one entry of an open stream, typing it from d_type or, where the file
// system gives none, by lstat.
DirWalker::ReadOutcome DirWalker::read_next(Level& level) {
  ReadOutcome out;
  if (level.buffered) {
    if (level.rest_pos >= level.rest.size()) return out;
    const BufferedEntry& e = level.rest[level.rest_pos++];
    out.name = e.name.c_str();
    out.name_len = e.name.size();
    out.type = e.type;
    out.error = e.error;
    // read_failed is tested first because such an entry carries a non-zero error too.
    out.kind = e.read_failed ? ReadOutcome::kReadError : e.error != 0 ? ReadOutcome::kTypeError : ReadOutcome::kEntry;
    return out;
  }
  if (level.dir == nullptr) return out;
  for (;;) {
    // readdir returns null both at the end and on failure. Only errno tells them apart, so it is
    // cleared before each read.
    errno = 0;
    dirent* d = readdir(level.dir);
    if (d == nullptr) {
      if (errno != 0) {
        out.kind = ReadOutcome::kReadError;
        out.error = errno;
      }
      return out;
    }
    if (is_dot_or_dotdot(d->d_name)) continue;
    out.name = d->d_name;
    out.name_len = std::strlen(d->d_name);
    if (type_of_dtype(d->d_type, out.type)) {
      out.kind = ReadOutcome::kEntry;
      return out;
    }
    struct stat st;
    if (fstatat(dirfd(level.dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      out.kind = ReadOutcome::kTypeError;
      out.error = errno;
      return out;
    }
    out.type = type_of_mode(st.st_mode);
    out.kind = ReadOutcome::kEntry;
    return out;
  }
}

// Reads the rest of the outermost open folder into memory and closes it.
void DirWalker::buffer_oldest_open() {
  // The outermost folder is needed again last in a depth-first walk. With max_open 2, opening a
  // third nested folder drains the first, and opening a fourth drains the second.
  for (auto& level : levels_) {
    if (level->dir == nullptr) continue;
    for (;;) {
      ReadOutcome r = read_next(*level);
      if (r.kind == ReadOutcome::kEnd) break;
      BufferedEntry e;
      if (r.name != nullptr) e.name.assign(r.name, r.name_len);
      e.type = r.type;
      e.error = r.error;
      e.read_failed = r.kind == ReadOutcome::kReadError;
      level->rest.push_back(std::move(e));
      // The failure is kept as the last buffered entry, so it comes out after the entries read
      // before it, just as from an open stream.
      if (r.kind == ReadOutcome::kReadError) break;
    }
    close_level(*level);
    level->buffered = true;
    return;
  }
}

bool DirWalker::start(WalkItem& item) {
  started_ = true;
  struct stat st;
  if (path_.find('\0') != std::string::npos) {  // names no path
    item = WalkItem{true, path_, 0, EntryType::kOther, EINVAL};
    return true;
  }
  if (lstat(path_.c_str(), &st) != 0) {
    item = WalkItem{true, path_, 0, EntryType::kOther, errno};
    return true;
  }
  EntryType type = type_of_mode(st.st_mode);
  bool enter = type == EntryType::kDirectory;
  if (type == EntryType::kSymlink) {
    // The start is followed even when it is a link.
    struct stat target;
    if (stat(path_.c_str(), &target) != 0) {
      item = WalkItem{true, path_, 0, EntryType::kOther, errno};
      return true;
    }
    enter = S_ISDIR(target.st_mode);
  }
  if (enter) {
    pending_open_ = true;
    pending_depth_ = 0;
    pending_name_len_ = 0;
  }
  // False sends next() on into its loop, which still enters the folder if one is pending and
  // otherwise finds no levels and ends.
  if (options_.min_depth > 0) return false;
  item = WalkItem{false, path_, 0, type, 0};
  return true;
}

// Opens the folder named by path_; returns true when it produced an error item.
bool DirWalker::open_pending(WalkItem& item) {
  pending_open_ = false;
  // Done before opening, so the new handle stays within the limit. With max_open 1 this closes the
  // parent itself, which is why parent->dir is tested only afterwards.
  if (open_count_ >= options_.max_open) buffer_oldest_open();
  int fd;
  Level* parent = levels_.empty() ? nullptr : levels_.back().get();
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (parent == nullptr) {
    fd = open(path_.c_str(), kFlags);  // the start: links followed
  } else if (parent->dir != nullptr) {
    std::string_view name = std::string_view(path_).substr(path_.size() - pending_name_len_);
    // Only the last name is resolved, relative to the parent's handle: for "/photos/2024" and a
    // name length of 4 that is "2024". O_NOFOLLOW makes the open fail if the entry has become a
    // link since it was listed.
    fd = openat(dirfd(parent->dir), std::string(name).c_str(), kFlags | O_NOFOLLOW);
  } else {
    fd = open(path_.c_str(), kFlags | O_NOFOLLOW);
  }
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    // Saved first because close() may overwrite errno. The descriptor is still ours when fdopendir
    // fails; on success the stream owns it and closedir releases it.
    int err = errno;
    if (fd >= 0) close(fd);
    item = WalkItem{true, path_, pending_depth_, EntryType::kOther, err};
    return true;
  }
  auto level = std::make_unique<Level>();
  level->dir = dir;
  level->path_len = path_.size();
  level->depth = pending_depth_;
  levels_.push_back(std::move(level));
  ++open_count_;
  return false;
}

bool DirWalker::next(WalkItem& item) {
  if (!started_ && start(item)) return true;
  for (;;) {
    if (pending_open_ && open_pending(item)) return true;
    if (levels_.empty()) return false;
    Level& top = *levels_.back();
    ReadOutcome r = top.finished ? ReadOutcome{} : read_next(top);
    if (r.kind == ReadOutcome::kEnd) {
      close_level(top);
      levels_.pop_back();
      continue;
    }
    // Drops the previous entry's path: with "/photos" as the folder, "/photos/a/b.jpg" is cut to 7
    // characters before the next name is joined.
    path_.resize(top.path_len);
    if (r.kind == ReadOutcome::kReadError) {
      // The listing failed: report it on the folder and end that folder.
      top.finished = true;
      close_level(top);
      item = WalkItem{true, path_, top.depth, EntryType::kOther, r.error};
      return true;
    }
    path_text::append_joined(path_, std::string_view(r.name, r.name_len), path_text::kHostStyle);
    std::size_t depth = top.depth + 1;
    if (r.kind == ReadOutcome::kTypeError) {
      item = WalkItem{true, path_, depth, EntryType::kOther, r.error};
      return true;
    }
    // Set before the min_depth test so that unreported folders are still entered. With min_depth
    // 2, a folder at depth 1 is passed over but its entries at depth 2 are returned. Error items
    // are returned at any depth.
    if (r.type == EntryType::kDirectory) {
      pending_open_ = true;
      pending_depth_ = depth;
      pending_name_len_ = r.name_len;
    }
    if (depth < options_.min_depth) continue;
    item = WalkItem{false, path_, depth, r.type, 0};
    return true;
  }
}

}  // namespace tsl
