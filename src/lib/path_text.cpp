#include "lib/path_text.h"

#include <cstdint>

namespace tsl::path_text {
namespace {

enum class PrefixKind { kNone, kVerbatim, kVerbatimUnc, kVerbatimDisk, kDeviceNs, kUnc, kDisk };

// Where the parts of a path begin: prefix, root, leading "." and body.
struct Layout {
  PrefixKind prefix = PrefixKind::kNone;
  std::size_t prefix_len = 0;
  bool physical_root = false;  // a separator right after the prefix
  bool cur_dir = false;        // a leading "." that is kept as a component
  std::size_t body_start = 0;  // first byte after prefix, root and leading "."
  bool verbatim = false;       // only '\' separates in the body

  // A drive is the one prefix that does not imply a root: "C:a" stays relative, while
  // "\\server\share" counts as rooted even with nothing after it.
  bool implicit_root() const {
    return prefix != PrefixKind::kNone && prefix != PrefixKind::kDisk;
  }
  bool has_root() const { return physical_root || implicit_root(); }
};

bool is_any_windows_sep(char c) { return c == '/' || c == '\\'; }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the text up to the next separator (or the end).
std::size_t next_component_len(std::string_view s, bool verbatim) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (verbatim ? s[i] == '\\' : is_any_windows_sep(s[i])) return i;
  return s.size();
}

// Reads a Windows prefix. `len` receives its length in bytes.
PrefixKind parse_windows_prefix(std::string_view path, std::size_t& len) {
  // The first bytes are compared with '/' read as '\'.
  auto at = [&](std::size_t i) -> char {
    // A read past the end yields NUL, which equals no wanted character, so starts() needs no
    // length check.
    if (i >= path.size()) return '\0';
    char c = path[i];
    // Eight bytes cover the longest opening compared, "\\?\UNC\"; later bytes are returned as they
    // stand.
    return (i < 8 && c == '/') ? '\\' : c;
  };
  auto starts = [&](std::size_t from, std::string_view want) {
    for (std::size_t i = 0; i < want.size(); ++i)
      if (at(from + i) != want[i]) return false;
    return true;
  };
  len = 0;
  if (starts(0, "\\\\")) {
    // A verbatim path must spell its opening with backslashes only.
    if (starts(2, "?\\") && path.substr(0, 4).find('/') == std::string_view::npos) {
      if (starts(4, "UNC\\")) {
        std::string_view rest = path.substr(8);
        std::size_t server = next_component_len(rest, true);
        std::string_view after = server < rest.size() ? rest.substr(server + 1) : std::string_view{};
        std::size_t share = next_component_len(after, true);
        // The separator after the server belongs to the prefix only when a share follows.
        // "\\?\UNC\server\share" gives 8 + 6 + 1 + 5 = 20; "\\?\UNC\server\" gives 14, and its
        // last backslash is then read as the root.
        len = 8 + server + (share > 0 ? 1 + share : 0);
        return PrefixKind::kVerbatimUnc;
      }
      std::string_view rest = path.substr(4);
      // The drive must be the whole piece: "\\?\C:x" fails here and becomes a plain verbatim
      // prefix that runs to the next backslash.
      bool exact_drive = rest.size() >= 2 && is_ascii_alpha(rest[0]) && rest[1] == ':' &&
                         (rest.size() == 2 || rest[2] == '\\' || rest[2] == '/');
      if (exact_drive) {
        len = 6;
        return PrefixKind::kVerbatimDisk;
      }
      len = 4 + next_component_len(rest, true);
      return PrefixKind::kVerbatim;
    }
    if (starts(2, ".\\")) {
      len = 4 + next_component_len(path.substr(4), false);
      return PrefixKind::kDeviceNs;
    }
    // An opening spelled with slashes also lands here: "//?/C:/a" is read as server "?" and share
    // "C:".
    std::string_view rest = path.substr(2);
    std::size_t server = next_component_len(rest, false);
    std::string_view after = server < rest.size() ? rest.substr(server + 1) : std::string_view{};
    std::size_t share = next_component_len(after, false);
    // Without both names there is no prefix and len stays 0, which layout_of() relies on:
    // "\\server" is then a root followed by a name.
    if (server > 0 && share > 0) {
      len = 2 + server + 1 + share;
      return PrefixKind::kUnc;
    }
    return PrefixKind::kNone;
  }
  if (path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':') {
    len = 2;
    return PrefixKind::kDisk;
  }
  return PrefixKind::kNone;
}

Layout layout_of(std::string_view path, Style style) {
  Layout l;
  if (style == Style::kWindows) {
    l.prefix = parse_windows_prefix(path, l.prefix_len);
    l.verbatim = l.prefix == PrefixKind::kVerbatim || l.prefix == PrefixKind::kVerbatimUnc ||
                 l.prefix == PrefixKind::kVerbatimDisk;
  }
  std::size_t p = l.prefix_len;
  // The style's separators apply here even for verbatim paths, so the slash in "\\?\C:/a" is a
  // root although it would not separate further on.
  l.physical_root = p < path.size() && is_separator(path[p], style);
  // Only a "." that is a whole piece counts: "./a" qualifies, ".hidden" does not. After a drive,
  // as in "C:.", the dot is merely skipped, since components() lists it only when there is no
  // prefix.
  if (!l.has_root() && p < path.size() && path[p] == '.') {
    bool sep_next = p + 1 < path.size() &&
                    (l.verbatim ? path[p + 1] == '\\' : is_separator(path[p + 1], style));
    l.cur_dir = p + 1 == path.size() || sep_next;
  }
  // Root and leading "." exclude each other, so at most one byte is added. For "./a" the body
  // starts at the slash, which yields an empty piece that is dropped.
  l.body_start = p + (l.physical_root ? 1 : 0) + (l.cur_dir ? 1 : 0);
  return l;
}

bool body_sep(char c, const Layout& l, Style style) {
  return l.verbatim ? c == '\\' : is_separator(c, style);
}

// A body piece as a component kind, or none for a piece that is dropped.
std::optional<Kind> piece_kind(std::string_view piece, const Layout& l) {
  // Repeated and trailing separators produce empty pieces; dropping them here makes "a//b/" equal
  // to "a/b".
  if (piece.empty()) return std::nullopt;
  if (piece == ".") return l.verbatim ? std::optional<Kind>(Kind::kCurDir) : std::nullopt;
  if (piece == "..") return Kind::kParentDir;
  return Kind::kName;
}

std::string_view root_text(Style style) { return style == Style::kWindows ? "\\" : "/"; }

// The last kept component of the body that ends at or before `end`, found by
// scanning backwards: its kind and start, or none.
struct BodyPiece {
  Kind kind;
  std::size_t start;
  std::size_t end;
};
// For "a//." in POSIX style, the scan drops "." at 3, then the empty piece at 2, and returns "a"
// with start 0 and end 1. Nothing before body_start is examined, so prefix and root are never
// taken for names.
std::optional<BodyPiece> last_body_piece(std::string_view path, const Layout& l, Style style, std::size_t end) {
  while (end > l.body_start) {
    std::size_t start = end;
    while (start > l.body_start && !body_sep(path[start - 1], l, style)) --start;
    std::string_view piece = path.substr(start, end - start);
    if (auto kind = piece_kind(piece, l)) return BodyPiece{*kind, start, end};
    // Steps over the separator just found; at the body's start it ends the loop instead.
    end = start > l.body_start ? start - 1 : l.body_start;
  }
  return std::nullopt;
}

}  // namespace

bool is_separator(char c, Style style) { return style == Style::kWindows ? is_any_windows_sep(c) : c == '/'; }

char main_separator(Style style) { return style == Style::kWindows ? '\\' : '/'; }

std::vector<Component> components(std::string_view path, Style style) {
  std::vector<Component> out;
  Layout l = layout_of(path, style);
  if (l.prefix != PrefixKind::kNone) out.push_back({Kind::kPrefix, path.substr(0, l.prefix_len)});
  // A share or device prefix gets a root component even when no separator follows; a verbatim
  // prefix needs a real one.
  if (l.physical_root || (l.implicit_root() && !l.verbatim)) {
    out.push_back({Kind::kRoot, root_text(style)});
  } else if (l.cur_dir && l.prefix == PrefixKind::kNone) {
    out.push_back({Kind::kCurDir, path.substr(l.prefix_len, 1)});
  }
  std::size_t i = l.body_start;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !body_sep(path[j], l, style)) ++j;
    std::string_view piece = path.substr(i, j - i);
    if (auto kind = piece_kind(piece, l)) out.push_back({*kind, piece});
    i = j + 1;
  }
  return out;
}

std::optional<std::string_view> file_name(std::string_view path, Style style) {
  Layout l = layout_of(path, style);
  auto last = last_body_piece(path, l, style, path.size());
  // A trailing "." has already been skipped, so "/a/." still names "a", whereas "/a/.." has no
  // final name.
  if (!last || last->kind != Kind::kName) return std::nullopt;
  return path.substr(last->start, last->end - last->start);
}

NameParts split_name(std::string_view name) {
  // The last dot of ".." is not its first character, so without this test it would split into "."
  // and an empty extension.
  if (name == "..") return {name, std::nullopt};
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

void assign_parts(NameParts parts, std::string& stem, std::string& extension) {
  stem.assign(parts.stem);
  extension.assign(parts.extension.value_or(std::string_view{}));
}

std::optional<std::string_view> stem(std::string_view path, Style style) {
  auto name = file_name(path, style);
  if (!name) return std::nullopt;
  return split_name(*name).stem;
}

std::optional<std::string_view> extension(std::string_view path, Style style) {
  auto name = file_name(path, style);
  if (!name) return std::nullopt;
  return split_name(*name).extension;
}

std::optional<std::string_view> parent(std::string_view path, Style style) {
  Layout l = layout_of(path, style);
  auto last = last_body_piece(path, l, style, path.size());
  if (!last) {
    // Only a prefix, a root and/or a leading "." remain.
    if (l.cur_dir && l.prefix == PrefixKind::kNone) return path.substr(0, 0);
    return std::nullopt;
  }
  std::size_t before = last->start > l.body_start ? last->start - 1 : l.body_start;
  auto previous = last_body_piece(path, l, style, before);
  // Cutting at the end of the previous piece also removes the separators and "." between: "/a/./b"
  // gives "/a". With no previous piece the prefix and root remain, so "/a" gives "/" and "a" gives
  // the empty text.
  return path.substr(0, previous ? previous->end : l.body_start);
}

// `name` must not point into `base`, because adding the separator may move the bytes of `base`
// before `name` is read.
void append_joined(std::string& base, std::string_view name, Style style) {
  bool need_sep = !base.empty() && !is_separator(base.back(), style);
  if (need_sep && style == Style::kWindows) {
    std::size_t len = 0;
    // A separator after a bare drive would turn the relative "C:a" into the rooted "C:\a". The
    // length test limits this to the drive alone: "C:x" still gets one.
    if (parse_windows_prefix(base, len) == PrefixKind::kDisk && len == base.size()) need_sep = false;
  }
  if (need_sep) base.push_back(main_separator(style));
  base.append(name);
}

std::string join(std::string_view base, std::string_view name, Style style) {
  std::string out;
  out.reserve(base.size() + 1 + name.size());
  out.append(base);
  append_joined(out, name, style);
  return out;
}

std::string lossy_text(std::string_view bytes) { return unicode::well_formed_utf8(bytes); }

std::string exact_text(std::string_view bytes) {
  // An empty result can therefore mean either empty or ill-formed input.
  if (!is_valid_utf8(bytes)) return {};
  return std::string(bytes);
}

}  // namespace tsl::path_text
