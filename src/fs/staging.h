// Staging: the one place where temporary files are made, for the tag writer
// (media/safe_save.h) and the file operations (fs/safe_move.h) alike. A
// staged file is a new file under a temporary name, ".tsl-<uuid>.tmp" in the
// folder where it is to end, recorded in the change journal
// (fs/change_journal.h) before it is made, written, flushed by the one rule
// below, and then either renamed into place or removed; a run killed before
// either leaves an entry from which the next start removes it.
//
//   auto staged = StagedFile::create("/music/song.mp3");   // .tsl-….tmp beside it
//   ... write staged->fd() ...
//   if (int err = staged->finish(Flush::kYes, Over::kItsOriginal)) ...
//   if (int err = staged->place("/music/song.mp3", Replace::kYes)) ...
//   // anything but a placed file is removed by the destructor
//
// A copy under a new name needs no temporary name of its own: an unnamed
// staged file (create_unnamed) is made without a name in the target's
// folder (O_TMPFILE), so that a kill leaves nothing to remove and nothing
// is journaled, and placing it gives it its name (a taken name it replaces
// goes through a journaled temporary name, as above).
//
// The flush rule: a staged file is flushed (fsync) before it is renamed into
// place, unless it only replaces a file in the same folder on a file system
// that writes a file renamed over another before the rename itself (ext4 in
// its default mode: auto_da_alloc and data=ordered; btrfs), or it is a copy
// whose source stays and its maker asked for none (Flush::kNo, as cp: a power
// loss can then cost the copy, never the file). A copy that stands in for a
// source removed afterwards is always flushed.
//
// Identity: a file is taken to be the one read when its device, inode, size,
// modification time and change time are all unchanged (the change time also
// moves when a write keeps the size and puts the modification time back, and
// when the entry is renamed). A folder's identity covers its own entries,
// not what lies below them: a tree is known by the identities of all its
// entries (TreeEntries).
//
// Tests may set a step hook, called at the named steps of a change (see
// step()); it may kill the process or change files there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/change_journal.h"
#include "lib/result.h"

namespace tsl::safe_fs {

int system_rmdir(const char* path);
int system_link(int fd, const char* to);

// The system calls through which moves and removals go. Each returns 0 or an
// errno value. Tests may substitute these to stand in for a file system that
// refuses a rename; everything else always touches the real disk.
struct FsCalls {
  int (*rename)(const char* from, const char* to, bool replace);
  int (*unlink)(const char* path);
  int (*rmdir)(const char* path) = &system_rmdir;  // of the folders a move removes
  // Names the open unnamed file `fd` `to`, never replacing (EEXIST).
  int (*link)(int fd, const char* to) = &system_link;
};
const FsCalls& system_calls();

enum class Replace { kNo, kYes };

// Whether a copy whose source stays is flushed (see the flush rule).
enum class Flush { kYes, kNo };

// What a staged file takes the place of: the file it was made from, in its
// own folder (a safe save), or a new name, any other item (a copy or move).
enum class Over { kItsOriginal, kNewName };

// A fresh temporary path in the folder of `path`.
std::string temporary_sibling(std::string_view path);

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  static FileIdentity of(const struct stat& st);
  // Of the entry `path` names (links not followed); none when it is missing.
  static std::optional<FileIdentity> at(const std::string& path);
  // Seven numbers, space-separated; parse() also reads the five of an entry
  // written before change times were kept (its change time then matches
  // none).
  std::string text() const;
  static std::optional<FileIdentity> parse(std::string_view text);
  bool operator==(const FileIdentity& other) const;
  // The same, but for the change time: the entry read, renamed since.
  bool same_but_renamed(const FileIdentity& read) const;
};

// The entries below a folder, each by its path relative to the folder ("a",
// "sub/b"), with its identity; nothing for a file or a link.
using TreeEntries = std::map<std::string, FileIdentity>;

// The entries below the folder `path` as they are now. 0 or an errno value.
int read_tree(const std::string& path, TreeEntries& below);

// The journal records of `below` ("below=<identity> <path>"), and the
// entries read back from a record's marks.
std::vector<std::string> tree_records(const TreeEntries& below);
TreeEntries tree_of_records(const std::vector<std::string>& marks);

// What removing a copied item left.
struct Removal {
  int error = 0;         // the errno value of an entry that could not go
  bool changed = false;  // an entry not as it was copied was kept
  bool started = false;  // anything at all was removed
};

// Removes the item `path` as it was copied, `top` its identity and `below`
// its entries: each entry goes only when it is still as copied, checked
// just before it goes. A file or link whose identity has changed and a name
// that was not copied stay, and so do the folders that hold them. A folder
// is known by its device and inode alone (removing its entries changes its
// times), the top file or link by all of its identity but the change time
// (it may have been renamed since). A removal cut short and done again
// finishes the job. Files and links go through `calls`.
Removal remove_copied(const std::string& path, const FileIdentity& top, const TreeEntries& below,
                      const FsCalls& calls = system_calls());

// Flushes the open staged file or folder `fd` if the flush rule asks it.
// 0 or an errno value.
int flush_staged(int fd, Flush flush, Over over);

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();  // removes an unplaced file and its journal entry
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Journals and creates (O_EXCL, mode `mode`) a temporary file beside
  // `beside`; the system's text when either fails.
  static Result<StagedFile> create(const std::string& beside, mode_t mode = 0600);

  // Creates an unnamed file (mode `mode`) in the folder of `beside`, open
  // until it is placed or removed, with an empty path(); where the file
  // system has no unnamed files, the same as create().
  static Result<StagedFile> create_unnamed(const std::string& beside, mode_t mode = 0600);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // True when there is no unplaced file.
  bool empty() const { return fd_ < 0 && path_.empty(); }

  // Flushes by the flush rule and closes the file (an unnamed one stays open
  // until it is placed). 0 or an errno value.
  int finish(Flush flush, Over over);

  // Renames the finished file to `target`, or links an unnamed one there
  // (never replacing under kNo: EEXIST then, and the file stays staged). 0
  // or an errno value.
  int place(const std::string& target, Replace replace, const FsCalls& calls = system_calls());

  // Removes the file now (also done by the destructor).
  void remove();

 private:
  int fd_ = -1;
  bool unnamed_ = false;
  std::string path_;
  JournalEntry entry_;
};

// Copies the whole content of the open file `in`, read from its start, to
// the empty open file `out` (a clone of shared extents where the file system
// offers one). 0 or an errno value.
int copy_contents(int in, int out);

// The extended attributes of the file `from` (among them its ACLs, the
// system.posix_acl_* ones) set on the open file `to`. 0 or the errno value
// of the first that cannot be set.
int copy_extended_attributes(const std::string& from, int to);

// Rewrites the regular file `file` in place (its inode, owner, group and
// attributes stay) with the content and times of the file `from`, under a
// backup copy journaled as JournalKind::kBackup, complete and flushed before
// the first byte of `file` changes, and removed after `file` is flushed; the
// file opened once is backed up and written, so a file that takes the name
// meanwhile is never written over. 0, an errno value, or -1 when `file` is
// no longer `expected` (it is then left as it is).
int rewrite_in_place(const std::string& file, const std::string& from, const FileIdentity& expected);

// The names in the folder `path` but "." and "..", in the folder's order.
// 0 or an errno value.
int folder_names(const std::string& path, std::vector<std::string>& names);

// Removes the entry `path`, a folder with everything below it. 0 or the
// errno value of the first entry that could not be removed.
int remove_tree(const std::string& path);

// Removes the entry `path` when it exists; true unless that fails.
bool remove_temporary(const std::string& path);

// Calls the test hook, if any, at step `step` of a change involving `path`.
// Steps: "copy-staged" (a copy complete, before it is placed),
// "move-staged" (a move's copy complete, before the target is moved
// aside), "move-placed" (the copy holds the target, the source not yet
// removed), "save-staged" (a tag write's copy complete, before it replaces
// the file), "save-backed-up" (an in-place save's backup complete, before the
// file is written).
void step(std::string_view step, const std::string& path);
using StepHook = void (*)(std::string_view step, const std::string& path);
void set_step_hook(StepHook hook);

// Settles a dead run's kMove entry {source, holder, staged} (records
// "target=", "aside=", "source=" and "staged=" identities, the "below="
// entries of a folder, and "removing=" the name whose removal began): while
// the staged copy exists it is removed, a target moved aside is put back and
// the item returns to its source name; once the copy holds the target, the
// set-aside target goes and so does the source, when it is still in every
// entry the item read (recorded in `entry` as "removing=" before the first
// entry goes), else it returns to its name. A removal that began is
// finished: what was copied goes, what changed returns to the source name.
// True when nothing is left to settle.
bool settle_move(const JournalRecord& record, JournalEntry& entry);

// Settles a dead run's kBackup entry {file, backup}: a complete backup
// (record "complete") is written back into the file while the file is still
// the one backed up (record "file=", its device and inode), then removed; an
// incomplete one, or one whose file another has replaced, is only removed.
// True when nothing is left to settle.
bool settle_backup(const JournalRecord& record);

}  // namespace tsl::safe_fs
