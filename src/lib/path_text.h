// Path text: reading a path's text into its parts without touching the
// file system.
//
// Two styles are supported, and every function takes one:
//  * Windows style: "\" and "/" both separate; a path may begin with a prefix
//    (a drive "C:", a share "\\server\share", a verbatim "\\?\..." or a
//    device "\\.\..." form), optionally followed by a root separator. In the
//    verbatim forms only "\" separates.
//  * POSIX style (this machine): only "/" separates, there is no prefix.
// Commands use kHostStyle; the Windows style exists so that both readings can
// be tested against the same tables.
//
//   using namespace tsl::path_text;
//   file_name("/photos/IMG_0001.JPG")      -> "IMG_0001.JPG"
//   stem("/photos/IMG_0001.JPG")           -> "IMG_0001"
//   extension("/photos/IMG_0001.JPG")      -> "JPG"
//   parent("/photos/IMG_0001.JPG")         -> "/photos"
//   join("/photos", "a.jpg")               -> "/photos/a.jpg"
//   parent("C:\\a.txt", Style::kWindows)   -> "C:\\"
//
// Reading rules (both styles):
//  1. Components are, in order: the optional prefix, the optional root, then
//     the names between separators. Repeated separators count as one and
//     trailing separators are ignored. "." is dropped everywhere except as
//     the very first component of a relative path (and, in verbatim paths,
//     everywhere); ".." is a component of its own.
//  2. The final name is the last component when that is a name; a path that
//     ends in a prefix, a root or ".." has none.
//  3. The extension is what follows the LAST dot of the final name; a name
//     without a dot, or whose last dot is its first character (".hidden"),
//     has none; "name." has the empty extension.
//  4. The stem is the final name less the last dot and the extension when an
//     extension exists (also an empty one), else the whole final name.
//  5. The parent exists when the last component is a name, "." or "..": the
//     path's own text up to that component, with trailing separators and "."
//     components removed unless they belong to the prefix or root. A single
//     relative name has the empty parent; a bare prefix or root has none.
//
// Text: paths are byte strings (on POSIX a file name is any bytes but "/" and
// NUL). lossy_text() repairs them into UTF-8, exact_text() refuses to.
//
// All functions are pure and thread-safe. Returned views point into the
// argument.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/unicode.h"

namespace tsl::path_text {

enum class Style { kWindows, kPosix };

// The style of this machine's paths, used by the commands.
inline constexpr Style kHostStyle = Style::kPosix;

enum class Kind {
  kPrefix,     // Windows style only: "C:", "\\server\share", "\\?\C:", ...
  kRoot,       // the root separator (also implied by a share or device prefix)
  kCurDir,     // "."
  kParentDir,  // ".."
  kName,       // any other name
};

struct Component {
  Kind kind;
  // The component's text. For kRoot it is the style's main separator ("\"
  // or "/") whatever the path used; otherwise a view into the path.
  std::string_view text;
};

// True iff `c` separates components in `style` (outside verbatim paths).
bool is_separator(char c, Style style = kHostStyle);

// The main separator of a style: '\\' or '/'.
char main_separator(Style style = kHostStyle);

// The components of `path` in order (rule 1). The empty path has none.
std::vector<Component> components(std::string_view path, Style style = kHostStyle);

// The final name (rule 2), or none.
std::optional<std::string_view> file_name(std::string_view path, Style style = kHostStyle);

// Stem and extension of a final name (rules 3 and 4): {"archive.tar", "gz"},
// {".hidden", none}, {"name", ""}.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
NameParts split_name(std::string_view name);

// The parts copied into two texts, an absent extension as the empty one. The
// texts keep their storage, so that splitting name after name into the same
// two allocates little. `parts` must not view into `stem` or `extension`.
void assign_parts(NameParts parts, std::string& stem, std::string& extension);

// The stem / extension of the path's final name; none without a final name
// (and, for extension(), when the name has no extension).
std::optional<std::string_view> stem(std::string_view path, Style style = kHostStyle);
std::optional<std::string_view> extension(std::string_view path, Style style = kHostStyle);

// The parent (rule 5), or none.
std::optional<std::string_view> parent(std::string_view path, Style style = kHostStyle);

// `base` followed by `name`, with the style's main separator between them
// unless `base` is empty, already ends with a separator, or (Windows style)
// is a bare drive such as "C:". `name` is appended as plain text.
std::string join(std::string_view base, std::string_view name, Style style = kHostStyle);
// The same, appending to `base` in place.
void append_joined(std::string& base, std::string_view name, Style style = kHostStyle);

// True iff `bytes` is well-formed UTF-8 (the check of lib/unicode.h).
using unicode::is_valid_utf8;

// `bytes` as UTF-8, each ill-formed sequence (maximal subpart) replaced by
// U+FFFD.
std::string lossy_text(std::string_view bytes);

// `bytes` when it is well-formed UTF-8, else the empty text (never repaired).
std::string exact_text(std::string_view bytes);

}  // namespace tsl::path_text
