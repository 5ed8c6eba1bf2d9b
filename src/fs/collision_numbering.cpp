#include "fs/collision_numbering.h"

namespace tsl {

CollisionStrategy collision_strategy_of(std::string_view text) {
  if (text == "append_number") return CollisionStrategy::kAppendNumber;
  if (text == "skip") return CollisionStrategy::kSkip;
  return CollisionStrategy::kReplace;
}

namespace numbering {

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
  StemCounts seen(names.size());
  // A key's first name is never renamed, so every count is taken against
  // the names as they came in.
  auto stem_of = [&](std::size_t i) { return split_at_last_dot(names[i]).stem; };
  for (std::size_t k = 0; k < names.size(); ++k)
    if (std::uint32_t before = seen.count_before(k, groups, stem_of); before > 0)
      names[k] = numbered_name(split_at_last_dot(names[k]), std::uint64_t{before} + 1);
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
