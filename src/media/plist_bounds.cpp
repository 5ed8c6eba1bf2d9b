#include "media/plist_bounds.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tsl::media {
namespace {

// ---- XML ----

// A cursor over the text with the search steps of libplist's XML reader.
struct Cursor {
  const char* pos;
  const char* end;

  bool at_end() const { return pos >= end; }
  bool starts(std::string_view s) const {
    return static_cast<std::size_t>(end - pos) >= s.size() && std::memcmp(pos, s.data(), s.size()) == 0;
  }
  static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void skip_ws() {
    while (pos < end && is_ws(*pos)) ++pos;
  }
  // Past a quoted run that starts at `pos` (on its opening quote); false at
  // the end of the text.
  bool skip_quoted() {
    ++pos;
    while (pos < end && *pos != '"') ++pos;
    return pos < end;
  }
  // To the next `c`, quoted runs skipped when asked.
  void find_char(char c, bool quotes) {
    if (!quotes || c == '"') {
      const void* at = std::memchr(pos, c, static_cast<std::size_t>(end - pos));
      pos = at ? static_cast<const char*>(at) : end;
      return;
    }
    while (pos < end && *pos != c) {
      if (quotes && c != '"' && *pos == '"' && !skip_quoted()) return;
      ++pos;
    }
  }
  // To the next occurrence of `s`; true when found.
  bool find_str(std::string_view s, bool quotes) {
    while (pos < end && !starts(s)) {
      if (quotes && *pos == '"' && !skip_quoted()) return false;
      ++pos;
    }
    return !at_end();
  }
  // To the next of `chars`.
  void find_next(std::string_view chars, bool quotes) {
    while (pos < end) {
      if (quotes && *pos == '"' && !skip_quoted()) return;
      if (chars.find(*pos) != std::string_view::npos) return;
      ++pos;
    }
  }
};

constexpr std::string_view kLeafTags[] = {"key", "string", "integer", "real", "true", "false", "data", "date"};

// The text of a leaf element up to and past its closing tag; false where
// libplist's reader fails.
bool skip_leaf_text(Cursor& c, std::string_view tag) {
  for (;;) {
    c.find_char('<', false);
    if (c.at_end()) return false;
    if (++c.pos >= c.end) return false;
    if (*c.pos == '/') break;
    if (*c.pos != '!') return false;
    if (++c.pos >= c.end - 1) return false;
    if (c.starts("--")) {
      c.pos += 2;
      if (!c.find_str("-->", false)) return false;
      c.pos += 3;
    } else if (c.starts("[CDATA[")) {
      c.pos += 7;
      if (!c.find_str("]]>", false)) return false;
      c.pos += 3;
    } else {
      return false;
    }
  }
  ++c.pos;
  if (c.end - c.pos <= static_cast<std::ptrdiff_t>(tag.size()) || !c.starts(tag)) return false;
  c.pos += tag.size();
  c.skip_ws();
  if (c.at_end() || *c.pos != '>') return false;
  ++c.pos;
  return true;
}

Result<PlistReach> xml_reach(std::string_view text) {
  Cursor c{text.data(), text.data() + text.size()};
  if (c.starts("\xEF\xBB\xBF")) c.pos += 3;
  std::vector<std::string_view> open;  // <plist>, <array> and <dict> elements
  std::size_t containers = 0;
  bool root_done = false;  // libplist has finished: what follows is not read
  PlistReach reach;
  // Outside the shape: a parse error of libplist's, unless it has finished.
  auto outside = [&]() -> Result<PlistReach> {
    if (root_done) return reach;
    return Err(kUnparsableText);
  };
  for (;;) {
    c.skip_ws();
    if (c.at_end()) break;
    if (*c.pos != '<' || ++c.pos >= c.end) return outside();
    if (*c.pos == '?') {
      if (!c.find_str("?>", true)) return outside();
      c.pos += 2;
      continue;
    }
    if (*c.pos == '!') {
      if (c.end - c.pos > 3 && c.starts("!--")) {
        c.pos += 3;
        if (!c.find_str("-->", false)) return outside();
        c.pos += 3;
      } else if (c.end - c.pos > 8 && c.starts("!DOCTYPE")) {
        c.pos += 8;
        bool inner = false;
        for (;;) {
          c.find_next(" \t\r\n[>", true);
          if (c.at_end()) return outside();
          if (*c.pos == '[') {
            inner = true;
            break;
          }
          if (*c.pos == '>') {
            ++c.pos;
            break;
          }
          c.skip_ws();
        }
        if (inner) {
          if (!c.find_str("]>", true)) return outside();
          c.pos += 2;
        }
      } else {
        return outside();
      }
      continue;
    }
    // A tag: its name, then anything up to its '>'.
    const char* name_start = c.pos;
    c.find_next(" \r\n\t<>", false);
    if (c.at_end()) return outside();
    std::size_t name_length = static_cast<std::size_t>(c.pos - name_start);
    if (*c.pos != '>') c.find_next("<>", true);
    if (c.at_end() || *c.pos != '>') return outside();
    const bool empty = *(c.pos - 1) == '/';
    if (empty) name_length = std::min(name_length, static_cast<std::size_t>(c.pos - name_start - 1));
    const std::string_view name(name_start, name_length);
    ++c.pos;

    // The level of this element: an element that holds no others (a leaf,
    // an empty container) is a node one level below the open ones.
    std::size_t level = open.size();
    if (name == "plist") {
      if (open.empty() && root_done) break;  // a second top-level <plist> ends the reading
      if (empty) return outside();
      open.push_back(name);
      level = open.size();
    } else if (name == "array" || name == "dict") {
      if (!empty) {
        open.push_back(name);
        ++containers;
        level = open.size();
      } else {
        if (containers == 0) root_done = true;  // an empty root container
        level = open.size() + 1;
      }
    } else if (std::find(std::begin(kLeafTags), std::end(kLeafTags), name) != std::end(kLeafTags)) {
      if (!empty && !skip_leaf_text(c, name)) return outside();
      if (containers == 0 && name != "key") root_done = true;  // a leaf root is the whole list
      level = open.size() + 1;
    } else if (!name.empty() && name[0] == '/') {
      if (open.empty() || open.back() != name.substr(1)) return outside();
      if (open.back() != "plist" && --containers == 0) root_done = true;
      open.pop_back();
    } else {
      return outside();
    }
    reach.depth = std::max(reach.depth, level);
    if (reach.depth > kMaxPlistDepth) return Err(kPlistTooDeepText);
  }
  return reach;
}

// ---- binary ----

std::uint64_t big_endian(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

Result<PlistReach> binary_reach(std::string_view data) {
  constexpr std::size_t kHeader = 8, kTrailer = 32;
  PlistReach reach;
  if (data.size() < kHeader + kTrailer) return reach;  // libplist refuses it before building anything
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t size = data.size();
  const unsigned char* trailer = bytes + size - kTrailer;
  const std::size_t offset_size = trailer[6], ref_size = trailer[7];
  if (offset_size < 1 || offset_size > 8 || ref_size < 1 || ref_size > 8) return Err(kUnparsableText);
  const std::uint64_t objects = big_endian(trailer + 8, 8);
  const std::uint64_t top = big_endian(trailer + 16, 8);
  const std::uint64_t table = big_endian(trailer + 24, 8);

  // The offset of object `i`, or 0 when it lies outside the data.
  auto object_at = [&](std::uint64_t i) -> std::size_t {
    if (i >= objects || table >= size || i > (size - table) / offset_size) return 0;
    const std::uint64_t at = table + i * offset_size;
    if (at + offset_size > size) return 0;
    const std::uint64_t offset = big_endian(bytes + at, offset_size);
    return offset >= kHeader && offset < size ? static_cast<std::size_t>(offset) : 0;
  };
  // The count an object's low nibble gives, with the extended form (0xF,
  // then an integer object) read; `at` moves past it.
  auto count_of = [&](std::size_t& at) -> std::uint64_t {
    const unsigned nibble = bytes[at] & 0x0F;
    ++at;
    if (nibble != 0x0F) return nibble;
    if (at >= size || (bytes[at] & 0xF0) != 0x10) return 0;
    const std::size_t width = std::size_t{1} << std::min(bytes[at] & 0x0F, 3);
    ++at;
    if (at + width > size) return 0;
    const std::uint64_t n = big_endian(bytes + at, width);
    at += width;
    return n;
  };

  const std::uint64_t budget = kMaxPlistExpansion + 8 * static_cast<std::uint64_t>(size);
  struct Pending {
    std::uint64_t index;
    std::size_t depth;
  };
  std::vector<Pending> stack{{top, 1}};
  reach.expanded = kPlistNodeCost;
  while (!stack.empty()) {
    const Pending node = stack.back();
    stack.pop_back();
    reach.depth = std::max(reach.depth, node.depth);
    if (reach.depth > kMaxPlistDepth) return Err(kPlistTooDeepText);
    std::size_t at = object_at(node.index);
    if (at == 0) continue;
    const unsigned type = bytes[at] >> 4;
    const std::uint64_t n = count_of(at);
    std::uint64_t refs = 0;
    switch (type) {
      case 0x4:  // data
      case 0x5:  // ASCII text
        reach.expanded += std::min<std::uint64_t>(n, size);
        break;
      case 0x6:  // UTF-16 text, up to three UTF-8 bytes a unit
        reach.expanded += 3 * std::min<std::uint64_t>(n, size);
        break;
      case 0xA:  // array
      case 0xC:  // set
        refs = n;
        break;
      case 0xD:  // dictionary: the keys, then the values
        refs = n > UINT64_MAX / 2 ? UINT64_MAX : 2 * n;
        break;
      default:
        break;
    }
    refs = std::min<std::uint64_t>(refs, (size - std::min(size, at)) / ref_size);
    for (std::uint64_t r = 0; r < refs; ++r) {
      reach.expanded += kPlistNodeCost;
      if (reach.expanded > budget) return Err(kPlistTooLargeText);
      stack.push_back({big_endian(bytes + at + r * ref_size, ref_size), node.depth + 1});
    }
    if (reach.expanded > budget) return Err(kPlistTooLargeText);
  }
  return reach;
}

}  // namespace

Result<PlistReach> plist_reach(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "bplist00") return binary_reach(bytes);
  return xml_reach(bytes);
}

Status check_plist_bounds(std::string_view bytes) {
  auto reach = plist_reach(bytes);
  if (!reach) return reach.err();
  return ok_status();
}

}  // namespace tsl::media
