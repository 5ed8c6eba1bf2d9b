// Names that are not UTF-8: the page sees every path as lossy text (each
// ill-formed byte sequence shown as U+FFFD, path_text::lossy_text), so a path
// it sends back may not be the path on disk. Commands that change files find
// the real entry before they touch anything.
//
//   // the folder holds "a\xFF.txt" only
//   resolve_lossy_path("/in/a\uFFFD.txt")   -> "/in/a\xFF.txt"
//   // the folder holds "a\xFF.txt" and "a\uFFFD.txt": both read alike
//   resolve_lossy_path("/in/a\uFFFD.txt")   -> Err("Ambiguous name: ...")
//
// Rules:
//  1. A path without U+FFFD is returned unchanged, with no system call.
//  2. Each component holding U+FFFD is replaced by the one entry of its
//     folder (the components before it, already resolved) whose lossy text
//     equals it; an entry spelt exactly so counts like any other.
//  3. No such entry, or more than one, is an error naming the component, and
//     the path is not used.
//
// Thread-safe; reads folder listings only.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace tsl::safe_fs {

// True iff `path` holds U+FFFD, the mark of a lossy text.
bool has_replacement_character(std::string_view path);

// The path on disk that the lossy text `path` stands for (rules above).
Result<std::string> resolve_lossy_path(std::string_view path);

}  // namespace tsl::safe_fs
