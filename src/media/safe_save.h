// Safe saves: a tag change never leaves a truncated or unplayable file.
//
//   Status s = replace_safely(path,
//       [](const std::string& copy) -> Result<std::int64_t> { ...edit copy,
//                                        return its audio length before ... },
//       [](const std::string& copy) -> Result<std::int64_t> { ...open copy,
//                                        return its audio length ... });
//
// Terms:
//  * The original is the regular file that `path` names, links resolved.
//  * The copy is a new file in the original's folder, named
//    ".<name>.tsl-XXXXXX", that starts as a byte-for-byte copy.
//
// Steps: check the original can be opened for writing (so a read-only file
// fails with the system's text, as an in-place save would); copy it; run
// `edit` on the copy; run `probe` on the finished copy and require the same
// audio length that `edit` saw; give the copy the original's owner, mode and
// access and modification times; flush it to disk; rename it over the
// original (atomic within one folder).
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

// Edits the copy and returns its audio length in milliseconds as it was
// before the edit, or an error.
using EditCopy = std::function<Result<std::int64_t>(const std::string& copy)>;
// Opens a finished copy and returns its audio length in milliseconds.
using ProbeCopy = std::function<Result<std::int64_t>(const std::string& copy)>;

// Text when the edited copy does not open or its length changed.
inline constexpr const char* kVerifyFailedText =
    "The written file did not verify; the original was left unchanged";

Status replace_safely(const std::string& path, const EditCopy& edit, const ProbeCopy& probe);

// The file `path` names with its links resolved, checked to be a regular
// file: NUL in the path, a folder, a link to a folder or any other
// non-regular file give a clear error; a missing file the system's text.
Result<std::string> resolve_regular_file(const std::string& path);

}  // namespace tsl::media
