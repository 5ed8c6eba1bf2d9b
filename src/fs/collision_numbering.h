// Collision numbering: how a batch tells apart names that would collide, and
// the strategy a batch follows when a target is taken. One rule for every
// batch: the rename preview numbers the names inside the batch, the rename,
// move and copy batches number against the disk (see fs/placement.h), and
// all of them write a numbered name the same way.
//
//   numbered_name({"photo", "jpg"}, 2)            -> "photo_2.jpg"
//   numbered_file_name("IMG.JPG", 1)              -> "IMG_1.JPG"
//   numbered_file_name(".hidden", 3)              -> ".hidden_3"
//
//   NumberTable numbers;                           // one per batch call
//   numbers.start("/pics", "a.jpg")               -> 0 (the name itself first)
//   numbers.settle("/pics", "a.jpg", 0);          // the name itself was free
//   numbers.start("/pics", "a.jpg")               -> 2 (try a_2.jpg, a_3.jpg, ...)
//
// Thread-safety: the functions hold no state; a NumberTable belongs to one
// batch call on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/path_text.h"

namespace tsl {

// What a batch does with an order whose target is taken.
enum class CollisionStrategy {
  kAppendNumber,  // "append_number": take the first free numbered name
  kSkip,          // "skip": leave the order undone
  kReplace,       // any other text: replace the taken target
};

// The strategy a page's text names: exactly "append_number" or "skip",
// compared byte for byte; every other text (the empty one too) is kReplace.
CollisionStrategy collision_strategy_of(std::string_view text);

namespace numbering {

// The numbered form of a name: stem, "_", k in decimal, then "." and the
// extension when the name has one (an empty but present extension keeps its
// dot).
std::string numbered_name(path_text::NameParts parts, std::uint64_t k);

// The cut the preview numbers at: the last dot, a leading dot not special
// (".bashrc" is the empty stem with "bashrc"); no dot or an empty extension
// ("name.") gives no extension.
path_text::NameParts split_at_last_dot(std::string_view name);

// The numbered form of a name for the disk: its final name cut as a file name
// (a leading dot belongs to the stem, "name." keeps its dot), numbered k; the
// stem "file" when the text has no final name.
std::string numbered_file_name(std::string_view name, std::uint64_t k);

// Folder groups of a batch: equal texts share a group number, numbered from 0
// in order of first appearance.
std::vector<std::uint32_t> folder_groups(const std::vector<std::string_view>& folders);

// Counts of (folder group, stem) for one batch: an open-addressing table
// sized once, so counting costs no allocation per name, whose keys are named
// by the index of the name that brought them (the table holds no text).
// stem_of(i) gives name i's stem; the first name of a key must keep that
// stem while the table lives (numbering renames only the later ones).
// Counts fit 32 bits: 2^32 names of a batch would not fit in memory.
//
//   StemCounts seen(names.size());
//   seen.count_before(k, groups, stem_of)   -> 0 the first time, then 1, 2, ...
class StemCounts {
 public:
  explicit StemCounts(std::size_t names) {
    std::size_t capacity = 16;
    while (capacity < names * 2) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }
  // How many names before k had its group and stem; then counts name k.
  template <class StemOf>
  std::uint32_t count_before(std::size_t k, const std::vector<std::uint32_t>& groups, const StemOf& stem_of) {
    const std::string_view stem = stem_of(k);
    const std::uint32_t group = groups[k];
    const std::size_t hash =
        std::hash<std::string_view>{}(stem) ^ (static_cast<std::size_t>(group) * 0x9E3779B97F4A7C15ull);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.owner == 0) {
        slot = {k + 1, tag, 1};
        return 0;
      }
      const std::size_t owner = slot.owner - 1;
      if (slot.tag == tag && groups[owner] == group && stem_of(owner) == stem) return slot.count++;
    }
  }

 private:
  struct Slot {
    std::size_t owner = 0;  // the name that brought the key, + 1; 0: a free slot
    std::uint32_t tag = 0;  // the hash's high bits, to pass most other keys by
    std::uint32_t count = 0;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// Numbering inside a batch: within each group, visited in order, the second
// and later names whose stem (split_at_last_dot) was seen before become the
// numbered name of stem and extension with k = the times the stem was seen
// + 1, so a, a, a give a, a_2, a_3. Stems are compared byte for byte; the
// extension plays no part. Every count is taken from the names as they came
// in, so a renamed name is not checked again (a, a, a_2 give a, a_2, a_2).
// Precondition: groups.size() == names.size().
void number_repeated_stems(const std::vector<std::uint32_t>& groups, std::vector<std::string>& names);

// Numbering against the disk: the per-call table of next numbers, keyed by the
// folder's text and the name joined with "||". A key's first order tries the
// name itself; later orders of the key, and a first order whose name is
// taken, try numbered names from the stored number on (1 for a new key).
class NumberTable {
 public:
  // The number to try first for (folder, name): 0 for a key not seen yet,
  // meaning the name itself; else the key's stored next number.
  std::uint64_t start(std::string_view folder, std::string_view name) const;

  // Records that an order of (folder, name) settled on number k (0: the name
  // itself); the key's next number becomes k + 1, or 2 after the name itself.
  void settle(std::string_view folder, std::string_view name, std::uint64_t k);

 private:
  static std::string key(std::string_view folder, std::string_view name);
  std::unordered_map<std::string, std::uint64_t> next_;
};

}  // namespace numbering
}  // namespace tsl
