// The extension filters of the listing and scan commands.
//
//   single_extension_filter(".JPG")            -> "jpg"
//   parse_extension_filter(" .JPG, png ,tiff") -> {"jpg", "png", "tiff"}
//   lowered_extension("/d/B.PnG")              -> "png"
//
// Lower-casing is the full Unicode default mapping (unicode::to_lower, lib/unicode.h). All
// functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tsl {

// The one extension of a listing filter: every leading "." removed, then
// lower-cased; nothing trimmed or split ("jpg,png" stays one extension, "."
// becomes the empty extension).
std::string single_extension_filter(std::string_view text);

using ExtensionSet = std::unordered_set<std::string>;

// The extension set of a scan filter: split at every comma; each piece
// trimmed of Unicode white space, then stripped of leading dots, then
// lower-cased; empty pieces dropped.
ExtensionSet parse_extension_filter(std::string_view text);

// The filter of the folder scan (and of the organizer): without a text, or
// with an empty one, every file passes; otherwise a file passes iff its
// lowered_extension is not empty and in parse_extension_filter(text).
struct ScanExtensionFilter {
  std::optional<ExtensionSet> set;

  static ScanExtensionFilter from_text(const std::optional<std::string>& text);
  bool passes(std::string_view path) const;
};

// The lower-cased extension of the path's final name: none when it has no
// extension, the empty text when it is empty or not valid UTF-8.
std::optional<std::string> lowered_extension(std::string_view path);

}  // namespace tsl
