// Safe saves: a tag change never leaves a truncated or unplayable file.
//
//   SafeEdit edit{in_memory, on_disk, probe};   // see SafeEdit
//   Status s = replace_safely(path, edit);
//
// Terms:
//  * The original is the regular file that `path` names, links resolved.
//  * The copy is a new file in the original's folder, named
//    ".<name>.tsl-XXXXXX", that starts as a byte-for-byte copy.
//
// Steps: check the original can be opened for writing (so a read-only file
// fails with the system's text, as an in-place save would); make the copy:
// a file of at most kInMemoryLimit bytes is read whole, edited in memory by
// `in_memory` and written out; a larger one is copied and edited on disk by
// `on_disk`; run `probe` on the finished copy and require the same audio
// length that the edit saw; give the copy the original's owner, mode and
// access and modification times; flush it to disk unless the file system
// orders the rename after the renamed file's data anyway; rename it over
// the original (atomic within one folder).
//
// The flush: ext4 in its default mode (auto_da_alloc, data=ordered) and
// btrfs write a file renamed over another before the rename itself, so a
// crash leaves the old or the new file; elsewhere (or with noauto_da_alloc
// or data=writeback) the copy is fsync'ed before the rename.
//
// Invariants:
//  1. Until the final rename the original is not touched; after it, the path
//     names the complete, verified copy. A process killed at any point leaves
//     one of the two (and at most a stray copy, never the original missing).
//  2. On any failure the copy is removed and the original stays byte for
//     byte as it was.
//  3. An owner that cannot be kept is a failure, not a silent change.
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

// Text when the edited copy does not open or its length changed.
inline constexpr const char* kVerifyFailedText =
    "The written file did not verify; the original was left unchanged";

Status replace_safely(const std::string& path, const SafeEdit& edit);

// The file `path` names with its links resolved, checked to be a regular
// file: NUL in the path, a folder, a link to a folder or any other
// non-regular file give a clear error; a missing file the system's text.
Result<std::string> resolve_regular_file(const std::string& path);

}  // namespace tsl::media
