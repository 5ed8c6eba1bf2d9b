// Bounds a property list must keep before it is handed to libplist, which
// recurses without a bound: its binary reader once per nesting level, and
// its release of a tree (also of the partial tree an XML parse error leaves)
// once per level too; a list nested a few hundred thousand levels deep
// overflows the stack. Its binary reader also builds a new copy of an object
// for every reference to it, so a few hundred bytes whose arrays each name
// the next one twice expand to gigabytes.
//
//   Status s = check_plist_bounds(bytes);        // before plist_from_memory
//   if (!s) return s.err();
//
// What is checked, for the form libplist will choose (binary when the bytes
// start with "bplist00", else XML):
//  * XML: the text is followed the way libplist's XML reader tokenises it
//    (declarations "<?...?>", comments, a DOCTYPE with or without its inner
//    part, tags with quoted attribute values, the text of leaf elements with
//    comments and CDATA sections inside); each open <plist>, <array> and
//    <dict> counts one level, and an element inside them one more. Where the text leaves that shape inside the
//    document libplist stops with a parse error, and so does the check
//    (kUnparsableText): it never needs to guess how far libplist got.
//    After the root element closes, libplist reads no further; whatever
//    follows is followed while it keeps the shape and ignored after.
//  * Binary: the object graph is walked from the top object the trailer
//    names, through every reference an array, set or dictionary (keys and
//    values) holds that lies inside the data, each reference counted every
//    time it is reached, as libplist expands it. A cycle reaches the depth
//    bound. Offset and reference sizes other than 1 to 8 bytes are refused.
//
// Bounds: at most kMaxPlistDepth levels; for binary, at most
// kMaxPlistExpansion bytes of tree as counted here (kPlistNodeCost per node
// plus the bytes of its text or data) beyond eight times the data's own size.
// A real iTunes library nests six levels deep and expands to about twice
// its size.
//
// Thread-safe; no allocation beyond the walk's own stack (bounded by the
// bounds above).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/result.h"

namespace tsl::media {

inline constexpr std::size_t kMaxPlistDepth = 512;
inline constexpr std::uint64_t kPlistNodeCost = 64;
inline constexpr std::uint64_t kMaxPlistExpansion = std::uint64_t{64} << 20;

inline constexpr const char* kUnparsableText = "Not a property list: the file could not be parsed";
inline constexpr const char* kPlistTooDeepText = "Not a property list: it nests deeper than 512 levels";
inline constexpr const char* kPlistTooLargeText =
    "Not a property list: its objects are referenced so often that reading it would take too much memory";

// How far libplist can get on `bytes`: the deepest nesting, in nodes from
// the root to a leaf (an upper bound), and, for binary data, the size of the
// expanded tree as counted above.
struct PlistReach {
  std::size_t depth = 0;
  std::uint64_t expanded = 0;
};

// The reach, or the text of the first bound it passes (or kUnparsableText).
Result<PlistReach> plist_reach(std::string_view bytes);

// Ok when libplist may be given `bytes`, else plist_reach's text.
Status check_plist_bounds(std::string_view bytes);

}  // namespace tsl::media
