// The rename journal: a two-step rename (a change of letter case carried out
// through a temporary name, see ItemMove::change_case) leaves the item under
// its temporary name, its only name, should the process die between the two
// steps. Each such rename is written down first, in a folder of the data
// folder, and the next start finishes or undoes what a dead process left.
//
//   open_rename_journal(data_dir);        // at start-up, once
//   auto entry = JournalEntry::begin("/m/photo.JPG", "/m/.tsl-….tmp", "/m/photo.jpg");
//   ... rename to the temporary name, then to the target ...
//   entry->clear();                        // when the item is off the temporary name
//
// Entries: one file per two-step rename, "<id>.entry" in
// <data folder>/rename-journal, holding the three absolute paths; written
// under another name, flushed, then renamed into place and the folder
// flushed, so an entry exists completely or not at all before the first
// step. The writing process holds an advisory lock on the entry until it is
// cleared, and a start leaves locked entries (another running instance's)
// alone.
//
// Recovery of an entry whose temporary name still exists: the item is moved
// to the target when that name is free, else back to the source name when
// that is free (both without replacing anything); the entry is removed once
// the item is off the temporary name, and kept for a later start otherwise.
//
// Thread-safe: entries are independent; the journal folder is set once.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace tsl::safe_fs {

// Makes <data_dir>/rename-journal the journal of this process and recovers
// the entries left there. Fails only when the folder cannot be made.
Status open_rename_journal(const std::filesystem::path& data_dir);

class JournalEntry {
 public:
  JournalEntry() = default;
  ~JournalEntry();  // releases the lock; an uncleared entry stays on disk
  JournalEntry(JournalEntry&& other) noexcept;
  JournalEntry& operator=(JournalEntry&& other) noexcept;
  JournalEntry(const JournalEntry&) = delete;
  JournalEntry& operator=(const JournalEntry&) = delete;

  // Writes and flushes the entry for a rename of `source` to `target` through
  // `temporary`. Without a journal (open_rename_journal never called, or its
  // folder since removed with the data folder) an inactive entry; fails with
  // the system's text when the entry cannot be written.
  static Result<JournalEntry> begin(const std::string& source, const std::string& temporary,
                                    const std::string& target);

  bool active() const { return fd_ >= 0; }
  const std::string& temporary() const { return temporary_; }

  // Removes the entry: the item is off the temporary name.
  void clear();

 private:
  int fd_ = -1;
  std::string file_;
  std::string temporary_;
};

}  // namespace tsl::safe_fs
