#include "fs/collision_numbering.h"

#include <functional>

namespace tsl {

CollisionStrategy collision_strategy_of(std::string_view text) {
  if (text == "append_number") return CollisionStrategy::kAppendNumber;
  if (text == "skip") return CollisionStrategy::kSkip;
  return CollisionStrategy::kReplace;
}

namespace numbering {
namespace {

// Counts per (folder group, stem): an open-addressing table sized once for
// the pass, so counting costs no allocation per name. Stems are views into
// names that stay put while the table lives.
class StemCounter {
 public:
  explicit StemCounter(std::size_t names) {
    std::size_t capacity = 16;
    while (capacity < names * 2) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }
  // The count of (group, stem); a new key starts at 0. The caller raises it
  // at once, so a zero count marks a free slot.
  std::uint64_t& count(std::uint32_t group, std::string_view stem) {
    std::size_t hash = std::hash<std::string_view>{}(stem) ^ (static_cast<std::size_t>(group) * 0x9E3779B97F4A7C15ull);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.count == 0) {
        slot = {hash, stem, group, 0};
        return slot.count;
      }
      if (slot.hash == hash && slot.group == group && slot.stem == stem) return slot.count;
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::string_view stem;
    std::uint32_t group = 0;
    std::uint64_t count = 0;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

std::string numbered_name(path_text::NameParts parts, std::uint64_t k) {
  std::string out;
  std::string number = std::to_string(k);
  out.reserve(parts.stem.size() + 2 + number.size() + (parts.extension ? parts.extension->size() : 0));
  out.append(parts.stem);
  out.push_back('_');
  out.append(number);
  if (parts.extension) {
    out.push_back('.');
    out.append(*parts.extension);
  }
  return out;
}

path_text::NameParts split_at_last_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, std::nullopt};
  std::string_view extension = name.substr(dot + 1);
  if (extension.empty()) return {name.substr(0, dot), std::nullopt};
  return {name.substr(0, dot), extension};
}

std::string numbered_file_name(std::string_view name, std::uint64_t k) {
  auto final_name = path_text::file_name(name);
  if (!final_name) return numbered_name({"file", std::nullopt}, k);
  return numbered_name(path_text::split_name(*final_name), k);
}

std::vector<std::uint32_t> folder_groups(const std::vector<std::string_view>& folders) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<std::uint32_t> groups;
  groups.reserve(folders.size());
  for (std::string_view folder : folders)
    groups.push_back(ids.emplace(folder, static_cast<std::uint32_t>(ids.size())).first->second);
  return groups;
}

void number_repeated_stems(const std::vector<std::uint32_t>& groups, std::vector<std::string>& names) {
  StemCounter seen(names.size());
  // First every count, against the names as they came in; then the renames.
  std::vector<std::uint64_t> number(names.size(), 0);
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::uint64_t& count = seen.count(groups[k], split_at_last_dot(names[k]).stem);
    if (count > 0) number[k] = count + 1;
    ++count;
  }
  for (std::size_t k = 0; k < names.size(); ++k)
    if (number[k] != 0) names[k] = numbered_name(split_at_last_dot(names[k]), number[k]);
}

std::string NumberTable::key(std::string_view folder, std::string_view name) {
  std::string key;
  key.reserve(folder.size() + 2 + name.size());
  key.append(folder);
  key.append("||");
  key.append(name);
  return key;
}

std::uint64_t NumberTable::start(std::string_view folder, std::string_view name) const {
  auto it = next_.find(key(folder, name));
  return it == next_.end() ? 0 : it->second;
}

void NumberTable::settle(std::string_view folder, std::string_view name, std::uint64_t k) {
  next_[key(folder, name)] = k == 0 ? 2 : k + 1;
}

}  // namespace numbering
}  // namespace tsl
