// DirWalker: a depth-first walk of a folder tree that takes each entry's type
// from the directory listing.
//
//   DirWalker walk("/photos");
//   WalkItem item;
//   while (walk.next(item)) {
//     if (item.is_error) continue;                 // callers pass errors over
//     if (item.type == EntryType::kFile) use(item.path);
//   }
//
// Order and types:
//  * Depth first; a folder's own entry comes before its contents, and each
//    folder's entries come in the order the file system lists them (no
//    sorting). "." and ".." are never entries.
//  * The start is an entry of depth 0 (reported unless min_depth > 0), typed
//    by lstat. When it is a link to a folder it is followed (entered), though
//    its entry still says kSymlink.
//  * Entries below the start are typed from the listing's d_type; only where
//    the file system gives no type is the entry lstat'ed. Links below the
//    start report kSymlink and are never followed.
//  * An entry's path is its folder's path joined with its name by the host
//    separator (none added after a separator already there); the start's text
//    is used unchanged.
//
// Errors: a folder that cannot be opened (the start included), a listing that
// fails while being read, and an entry whose type cannot be learned come out
// as error items with the path concerned and the errno; the walk then goes on
// with the next entry (a listing that failed ends that folder). A start
// whose text holds a NUL names no path: one error item (EINVAL).
//
// Handles: at most `max_open` folders are open at once (10 by default). When
// a further nested folder must be opened, the rest of the oldest open
// folder's listing is read into memory and its handle closed; the order of
// the items does not change.
//
// Design note. path_ holds the path of the item last returned; each open
// level records the length of its folder's path in path_, so an entry's path
// is built by cutting path_ back to its folder and appending the name, with
// no allocation in the common case. A folder entry is opened on the call
// after the one that returned it (so its entry precedes its contents and its
// open error). Invariants: (1) levels_ are the folders being listed, outermost
// first; (2) at most max_open of them hold an open stream; (3) a level whose
// stream is closed has its remaining entries in `rest`.
//
// A DirWalker is used by one thread at a time; different walkers are
// independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsl {

enum class EntryType : std::uint8_t { kFile, kDirectory, kSymlink, kOther };

struct WalkItem {
  bool is_error = false;
  std::string_view path;  // valid until the next call of next()
  std::size_t depth = 0;  // 0 for the start
  EntryType type = EntryType::kOther;  // entries only
  int error = 0;                       // errno, error items only
};

struct WalkOptions {
  std::size_t min_depth = 0;  // entries above this depth are not reported
  std::size_t max_open = 10;  // open folder handles at most (at least 1)
};

class DirWalker {
 public:
  explicit DirWalker(std::string start, WalkOptions options = {});
  ~DirWalker();
  DirWalker(const DirWalker&) = delete;
  DirWalker& operator=(const DirWalker&) = delete;

  // Fills `item` with the next entry or error and returns true; returns
  // false once the walk is over.
  bool next(WalkItem& item);

  // Leaves the contents of the folder entry last returned unvisited: the
  // walk goes on with that folder's next sibling. No effect after any other
  // item.
  void skip_contents() { pending_open_ = false; }

  // Folder handles open right now (for tests of the handle limit).
  std::size_t open_handles() const { return open_count_; }

 private:
  struct Level;
  struct ReadOutcome;

  bool start(WalkItem& item);
  bool open_pending(WalkItem& item);
  void buffer_oldest_open();
  ReadOutcome read_next(Level& level);
  void close_level(Level& level);

  WalkOptions options_;
  std::string path_;
  std::vector<std::unique_ptr<Level>> levels_;
  std::size_t open_count_ = 0;
  bool started_ = false;
  bool pending_open_ = false;  // path_ names a folder to enter next
  std::size_t pending_depth_ = 0;
  std::size_t pending_name_len_ = 0;  // length of the folder's name at the end of path_
};

}  // namespace tsl
