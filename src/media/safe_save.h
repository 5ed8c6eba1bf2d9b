// Safe saves: a tag change never leaves a truncated or unplayable file.
//
//   SafeEdit edit{in_memory, on_disk, probe};   // see SafeEdit
//   Status s = replace_safely(path, edit);
//
// Terms:
//  * The original is the regular file that `path` names, links resolved.
//  * The copy is a staged file in the original's folder (fs/staging.h: its
//    temporary name, its journal entry, its flush rule), that starts as a
//    byte-for-byte copy.
//
// Steps: check the original can be opened for writing (so a read-only file
// fails with the system's text, as an in-place save would); make the copy:
// a file of at most kInMemoryLimit bytes is read whole, edited in memory by
// `in_memory` and written out; a larger one is copied and edited on disk by
// `on_disk`; run `probe` on the finished copy and require the same audio
// length that the edit saw; give the copy the original's owner, group, mode,
// extended attributes (ACLs among them) and access and modification times;
// flush it by the staging flush rule; put it in the original's place (see
// Placement).
//
// Placement: the copy and the original exchange names in one step
// (renameat2 RENAME_EXCHANGE), after the path was last compared with the
// file that was read (its identity: device, inode, size, modification time
// and status-change time, which a rewrite of the same size within the same
// modification time still moves); what the copy's name then holds is
// compared again (without the status-change time, which the exchange itself
// moves): the file read is removed, anything else is exchanged back and the
// save fails with kChangedMeanwhileText. A rename or a save by another
// program thus either comes before the exchange (and this save fails) or
// after it (and applies to the new content).
//
// Where the file system cannot exchange names, the original moves aside to a
// temporary name of its own instead, journaled first as a complete backup of
// the path (fs/staging.h, settle_backup); the file moved aside is compared
// with the one read, else it goes back and the save fails; the copy then
// takes the freed name without replacing anything (RENAME_NOREPLACE: a file
// another program put there meanwhile wins the same way); the original moved
// aside is removed last. Without a change journal (fs/change_journal.h; none
// opened), which alone could put the original back after a kill, the copy
// replaces the original by one rename after the check instead.
//
// Where the copy cannot take the owner, group or an extended attribute (a
// file the user owns in a group they are not in), or the file has more than
// one name (hard links, which a new file would split), the original is
// written in place instead, under a journaled backup copy that the next
// start writes back if the process was killed during the write
// (fs/staging.h, rewrite_in_place).
//
// Invariants:
//  1. Until the exchange (or the move aside, or the in-place write under its
//     backup) the original is not touched; after the copy takes the name,
//     the path names the complete, verified content. A process killed at
//     any point leaves one of the two under the name, or the original
//     aside, and the next start removes what is under a temporary name, puts
//     an original moved aside back while its name is free (and removes it
//     once the copy holds the name), or puts the backup back.
//  2. On any failure the copy is removed and the original stays byte for
//     byte as it was, under its name.
//  3. The owner, group, mode and extended attributes are kept: by the copy,
//     or by the file itself through the in-place write; so are the other
//     names of a hard-linked file, which all show the new content.
//  4. A change another program made to the path after it was read is never
//     undone: the write fails instead (short of a kill in the instant
//     between the exchange and its comparison).
//
// Steps for the test hook (fs/staging.h, step()): "save-staged" (the copy
// written, the original untouched, on every way), "save-exchanged" (the
// copy under the name, the original under the copy's, not yet compared),
// "save-aside" (the original moved aside, the copy not yet in its place),
// "save-placed" (the copy in place, the original still aside), and
// "save-backed-up" of the in-place write.
//
// Thread-safe for different originals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/result.h"

namespace tsl::media {

// Files up to this size are edited in memory.
inline constexpr std::int64_t kInMemoryLimit = 64ll << 20;

// The new content made in memory, and the audio length in milliseconds that
// the original had.
struct EditedContent {
  std::int64_t length_ms = 0;
  std::string content;
};

struct SafeEdit {
  // Makes the new content from the original's.
  std::function<Result<EditedContent>(const std::string& original)> in_memory;
  // Edits the copy on disk and returns its audio length from before.
  std::function<Result<std::int64_t>(const std::string& copy)> on_disk;
  // Opens a finished copy and returns its audio length in milliseconds.
  std::function<Result<std::int64_t>(const std::string& copy)> probe;
};

// Text when the file on disk is no longer the one that was read (another
// program saved, replaced or renamed it during the write).
inline constexpr const char* kChangedMeanwhileText =
    "The file was changed or renamed by another program while its tags were being written; nothing was saved";

// Text when the edited copy does not open or its length changed.
inline constexpr const char* kVerifyFailedText =
    "The written file did not verify; the original was left unchanged";

Status replace_safely(const std::string& path, const SafeEdit& edit);

// The file `path` names with its links resolved, checked to be a regular
// file: NUL in the path, a folder, a link to a folder or any other
// non-regular file give a clear error; a missing file the system's text.
Result<std::string> resolve_regular_file(const std::string& path);

}  // namespace tsl::media
