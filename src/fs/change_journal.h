// The change journal: every change that goes through names of its own (a
// change of letter case through a temporary name, a staged copy, a move to
// another file system, an in-place save under a backup copy) is written down
// before its first step, in a folder of the data folder, and the next start
// finishes or undoes what a dead process left, so that no item is left under
// a temporary name and no temporary file is left behind.
//
//   open_change_journal(data_dir);        // at start-up, once
//   auto entry = JournalEntry::begin("/m/photo.JPG", "/m/.tsl-….tmp", "/m/photo.jpg");
//   ... rename to the temporary name, then to the target ...
//   entry->clear();                        // when the item is off the temporary name
//
// Entries: one file per change, "<id>.entry" in <data folder>/rename-journal,
// holding the kind of change and its absolute paths, then the records the
// change (or the start that settles it) appends as it goes (mark());
// written under another name, then renamed into place, so an entry exists
// completely or not at all before the first step. Entries of changes that can leave an item under a temporary
// name are flushed (with their folder) before that step; an entry that
// records only a temporary file is not (a power loss takes the file's
// unflushed data too). A record torn by a kill is ignored. The writing
// process holds an advisory lock on the entry until it is cleared, and a
// start leaves locked entries (another running instance's) alone.
//
// Kinds and how a start settles them (the entry is removed once settled,
// and kept for a later start otherwise):
//  * kRename {source, temporary, target}: an item still under the temporary
//    name is moved to the target when that name is free, else back to the
//    source name when that is free (both without replacing anything).
//  * kTemporary {file}: the file, a staged copy never placed, is removed.
//  * kMove and kBackup: see settle_move and settle_backup in fs/staging.h.
//
// Thread-safe: entries are independent; the journal folder is set once.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tsl::safe_fs {

// Makes <data_dir>/rename-journal the journal of this process and settles the
// entries left there. Fails only when the folder cannot be made.
Status open_change_journal(const std::filesystem::path& data_dir);

enum class JournalKind { kRename, kTemporary, kMove, kBackup };

class JournalEntry {
 public:
  JournalEntry() = default;
  ~JournalEntry();  // releases the lock; an uncleared entry stays on disk
  JournalEntry(JournalEntry&& other) noexcept;
  JournalEntry& operator=(JournalEntry&& other) noexcept;
  JournalEntry(const JournalEntry&) = delete;
  JournalEntry& operator=(const JournalEntry&) = delete;

  // Writes and flushes the entry for a rename of `source` to `target` through
  // `temporary`. Without a journal (open_change_journal never called, or its
  // folder since removed with the data folder) an inactive entry; fails with
  // the system's text when the entry cannot be written.
  static Result<JournalEntry> begin(const std::string& source, const std::string& temporary,
                                    const std::string& target);

  // The same for a change of another kind, with its paths (made absolute).
  static Result<JournalEntry> begin(JournalKind kind, const std::vector<std::string>& paths);

  bool active() const { return fd_ >= 0; }
  const std::string& temporary() const { return temporary_; }

  // Appends records (no NUL byte in them) and flushes them; nothing for an
  // inactive entry.
  Status mark(std::initializer_list<std::string_view> records);
  Status mark(const std::vector<std::string>& records);

  // Removes the entry: the change is complete or undone.
  void clear();

 private:
  friend void recover_folder(const std::string& folder);
  Status append(const std::string& text);

  int fd_ = -1;
  std::string file_;
  std::string temporary_;
};

// `path` made absolute against the working folder, as entries hold paths.
std::string absolute_path(const std::string& path);

// An entry as read back by a start.
struct JournalRecord {
  JournalKind kind = JournalKind::kRename;
  std::vector<std::string> paths;
  std::vector<std::string> marks;  // in the order written
  // The last mark that starts with `key`, without the key; empty when none.
  std::string last(std::string_view key) const;
};

}  // namespace tsl::safe_fs
