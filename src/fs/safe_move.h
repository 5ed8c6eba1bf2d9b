// Safe moves and copies: the file-system half of every batch that puts files
// under new names (the rename batch, the move and copy batches, the
// organizer). One ItemMove carries one file or folder to a new name, in its
// own folder or another one, on this file system or another, without ever
// losing it; one ItemCopy puts a complete copy of one file under a new name
// without ever replacing what it must not. Most callers want the strategy
// layer on top of these (fs/placement.h).
//
//   ItemMove move("/photos/IMG_1.JPG");
//   MoveOutcome o = move.to("/photos/holiday.jpg", Replace::kNo);
//   if (o.state == MoveOutcome::kExists) { ... pick another name, move.to(...) ... }
//   if (o.state != MoveOutcome::kMoved) move.abandon();
//
// Terms:
//  * The item is the file or folder named by the original path (ItemMove),
//    or the file the source path names, links followed (ItemCopy).
//  * The holder is the name that currently holds the item's content: the
//    original path, or a temporary copy made by the access-denied fallback
//    in the original's folder.
//  * A staged copy is a complete, flushed copy under a temporary name in the
//    target's folder: what a copy, and a move to another file system, put in
//    place.
//  * A no-replace move never replaces an existing entry: the kernel's atomic
//    renameat2(RENAME_NOREPLACE) decides, and "exists" from it is reported as
//    kExists, a collision for the caller to handle.
//
// Invariants of ItemMove (after abandon() or a kMoved outcome):
//  1. The item's content exists exactly once: at the target after kMoved,
//     at the original path otherwise (or, if even putting it back fails, under
//     its temporary name; never deleted). An order that ends in failure
//     leaves the original itself in place: never a copy under its name. The
//     one exception: a folder moved to another file system whose removal,
//     checked before the copy began, still fails partway once its copy is
//     placed, or in which an entry changes between the last check and its
//     removal; the complete copy stays, and so does what is left of the
//     folder (what changed among it).
//  2. A copy is written completely and flushed before it is moved into
//     place; the original is removed only after its copy holds the target
//     and only as far as it was copied (every entry of a folder), and when
//     it cannot be removed then, the copy is taken out again and a target it
//     replaced is put back.
//  3. An existing target is replaced only by a Replace::kYes move, and only
//     by the complete item.
//  4. Owner write bits set by the fallback are put back when the item is not
//     moved.
//  5. No copy is started that cannot end in place: the original must be
//     removable and a taken target replaceable by this user before a byte
//     is copied.
// Invariants of ItemCopy: the source is never changed; a target exists only
// as a complete copy (flushed unless made with Flush::kNo); an unplaced staged copy is removed by
// abandon() and the destructor.
//
// States of ItemMove: kAtOriginal -> (copy) kStaged -> kPlaced, or
// kAtOriginal -> (case change) kAtTemporary -> kPlaced; abandon() moves
// kAtTemporary back to kAtOriginal and removes a staged copy. Not
// thread-safe; one object per order.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "fs/change_journal.h"
#include "fs/staging.h"

namespace tsl::safe_fs {

// The text of an access-denied failure that the fallback could not get past.
extern const char* const kAccessDeniedText;

// The text of a move to another file system of an item that is neither a
// file, a folder nor a link, or of a folder holding such an item.
extern const char* const kCannotCrossText;

// The text of a move whose item changed while it was copied: it stays.
extern const char* const kSourceChangedText;

struct MoveOutcome {
  enum State { kMoved, kExists, kFailed };
  State state = kFailed;
  std::string error;  // for kFailed
};

class ItemMove {
 public:
  explicit ItemMove(std::string original, const FsCalls& calls = system_calls());
  ~ItemMove();
  ItemMove(const ItemMove&) = delete;
  ItemMove& operator=(const ItemMove&) = delete;

  const std::string& original() const { return original_; }

  // Moves the holder to `target`, any path. On access denied: sets the owner
  // write bit of the holder and of an existing target, tries once more, then,
  // for a regular file whose name may be removed and whose target may be
  // taken (write access to the folders, the sticky bit's owner rule, no
  // immutable or append-only flag), puts a complete copy at the target and
  // only then removes the holder. On another file system (EXDEV): the same
  // copy, staged in the target's folder (kExists without copying when a
  // no-replace target is already taken); there a folder is copied as a tree
  // and a link as a link, any other kind of item fails with
  // kCannotCrossText. A copy replaces a taken target only after moving it
  // aside, so that it comes back when the holder cannot be removed; the
  // staged copy is kept for the next call after kExists. The fallback copies
  // regular files only. Removing the holder after its copy is placed removes
  // only the item that was copied: the holder first goes to a temporary name
  // in its folder, and when that no longer is the item read, in every entry
  // of a folder (another file saved under its name meanwhile, or anything in
  // it added, removed or changed: see FileIdentity), it goes back, the copy
  // comes out and the order fails with kSourceChangedText; an entry that
  // changes after that check stays (remove_copied). Every step is journaled
  // (JournalKind::kMove), so a start after a kill finishes or undoes it, and
  // a removal under way is finished. A folder whose write bit the fallback
  // set keeps its own mode at the target. A replacing move
  // onto another hard link of the item, which the system's rename leaves as
  // it is, removes the holder's name, so the target alone holds the item.
  MoveOutcome to(const std::string& target, Replace replace);

  // Renames the item to `target`, which names the item itself in other letter
  // case on a case-folding file system, through a temporary name (a direct
  // rename would be a silent no-op there), recorded in the change journal
  // (fs/change_journal.h) while the item is under that name. kExists when
  // another entry holds `target` after all.
  MoveOutcome change_case(const std::string& target);

  // Brings an unplaced item back to its original name, removes a staged copy
  // and undoes write-bit changes. Called by the destructor too; idempotent.
  void abandon();

 private:
  MoveOutcome moved();
  MoveOutcome after_replacing_rename(const std::string& from, const std::string& target);
  MoveOutcome place_copy(const std::string& target, Replace replace);
  void make_writable(const std::string& path);
  void now_at(const std::string& path);
  Removal remove_copied_holder();
  void drop_staged();
  void end_journal();

  struct ChangedMode {
    std::string path;
    mode_t mode;
  };

  std::string original_;
  const FsCalls& calls_;
  std::string holder_;
  bool placed_ = false;
  bool copy_is_fallback_ = false;  // the copy stands in for a refused rename
  std::string staged_;  // a staged copy in the target's folder, or empty
  bool staged_is_folder_ = false;
  FileIdentity copied_;        // the holder as it was copied
  TreeEntries copied_below_;   // and every entry below it
  std::string holder_aside_;   // the temporary name the holder takes before removal
  JournalEntry move_journal_;  // while a copy is staged or being placed
  std::vector<ChangedMode> changed_modes_;
  JournalEntry journal_;  // while the item is under a case change's temporary name
};

class ItemCopy {
 public:
  explicit ItemCopy(std::string source, const FsCalls& calls = system_calls(), Flush flush = Flush::kYes);
  ~ItemCopy();
  ItemCopy(const ItemCopy&) = delete;
  ItemCopy& operator=(const ItemCopy&) = delete;

  const std::string& source() const { return source_; }

  // Puts a copy of the source (a regular file, links followed; its bytes,
  // permission bits and access and modification times) at `target`: stages
  // the copy in the target's folder and moves it into place. Under
  // Replace::kNo a taken target is kExists, found before any byte is copied
  // when it is already there, and the staged copy is kept for the next call.
  // A folder fails with the EISDIR text, any other kind of entry with the
  // ENOTSUP text.
  MoveOutcome to(const std::string& target, Replace replace);

  // Removes an unplaced staged copy. Called by the destructor too.
  void abandon();

 private:
  std::string source_;
  const FsCalls& calls_;
  Flush flush_;
  StagedFile staged_;  // an unplaced staged copy, or none
  std::string staged_folder_;  // the folder it is made in
};

// True iff `a` and `b` differ but are equal under Unicode case folding.
bool is_case_variant(std::string_view a, std::string_view b);

// True iff `target` resolves to the same directory entry as `original` (the
// same inode, or, on file systems that number each spelling apart, a name the
// folder does not list exactly, found by case folding).
bool is_same_entry(const std::string& original, const std::string& target);

// True iff the folder of `path` lists an entry named exactly as the final
// name of `path` (not merely one that a case-folding file system finds).
bool is_listed_as_written(const std::string& path);

}  // namespace tsl::safe_fs
