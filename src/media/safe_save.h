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
// flush it by the staging flush rule; check that the path still names the
// file that was read (its identity: device, inode, size, modification time),
// else fail with kChangedMeanwhileText; rename the copy over the original
// (atomic within one folder).
//
// Where the copy cannot take the owner, group or an extended attribute (a
// file the user owns in a group they are not in), the original is written in
// place instead, under a journaled backup copy that the next start writes
// back if the process was killed during the write (fs/staging.h,
// rewrite_in_place).
//
// Invariants:
//  1. Until the final rename (or the in-place write, under its backup) the
//     original is not touched; after it, the path names the complete,
//     verified content. A process killed at any point leaves one of the two,
//     and the next start removes the copy or puts the backup back.
//  2. On any failure the copy is removed and the original stays byte for
//     byte as it was.
//  3. The owner, group, mode and extended attributes are kept: by the copy,
//     or by the file itself through the in-place write.
//  4. A change another program made to the path after it was read is never
//     undone: the write fails instead.
//
// A hard link to the original keeps the old content (the rename gives the
// path a new file). Thread-safe for different originals.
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
