#include "commands/system_renamer/rename_batch.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "fs/folder_kinds.h"
#include "fs/placement.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

// Where a new name leads: a name holding separators is a relative path from
// the item's folder, split into the folder it names and its final name. One
// that is absolute or whose ".." components climb out of the item's folder
// is refused (the error text is set).
struct Destination {
  std::string folder;
  std::string_view name;
  std::string error;
};

Destination destination_of(std::string_view folder, std::string_view new_name) {
  std::size_t slash = new_name.rfind('/');
  if (slash == std::string_view::npos) return {std::string(folder), new_name, {}};
  if (new_name.front() == '/') return {{}, {}, "Invalid new name: a new name cannot be an absolute path"};
  long depth = 0;
  for (const auto& c : path_text::components(new_name)) {
    if (c.kind == path_text::Kind::kParentDir && --depth < 0)
      return {{}, {}, "Invalid new name: a new name cannot lead out of the item's folder"};
    if (c.kind == path_text::Kind::kName) ++depth;
  }
  std::string_view name = new_name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return {{}, {}, "Invalid new name: a new name must end in a file name"};
  return {path_text::join(folder, new_name.substr(0, slash)), name, {}};
}

// One order: a move of the item to its new name, in its own folder or one
// below it.
RenameResult run_order(safe_fs::Placer& placer, const ExecuteItem& item) {
  auto parent = path_text::parent(item.original_path);
  std::string_view folder = parent ? *parent : std::string_view(".");
  Destination to = destination_of(folder, item.new_name);
  if (!to.error.empty())
    return {item.original_path, path_text::join(folder, item.new_name), "failed: " + to.error};
  safe_fs::Placement placed = placer.move(item.original_path, to.folder, to.name);
  return {item.original_path, std::move(placed.target_path), safe_fs::status_text(placed)};
}

}  // namespace

std::vector<std::size_t> sort_items_by_depth(const std::vector<ExecuteItem>& items) {
  std::vector<std::size_t> order(items.size());
  std::vector<std::size_t> folder_positions;
  std::vector<std::pair<std::size_t, std::size_t>> folders;  // (depth, input index)
  std::vector<std::string_view> paths;
  paths.reserve(items.size());
  for (const ExecuteItem& item : items) paths.push_back(item.original_path);
  const std::vector<char> kinds = safe_fs::folder_flags(paths);
  for (std::size_t i = 0; i < items.size(); ++i) {
    order[i] = i;
    if (kinds[i]) {
      folder_positions.push_back(i);
      folders.emplace_back(path_text::components(items[i].original_path).size(), i);
    }
  }
  std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t j = 0; j < folders.size(); ++j) order[folder_positions[j]] = folders[j].second;
  return order;
}

std::vector<RenameResult> run_rename_batch(const std::vector<ExecuteItem>& items, CollisionStrategy strategy,
                                           const ProgressFn& progress, const safe_fs::FsCalls& calls) {
  const std::size_t n = items.size();
  const std::vector<std::size_t> order = sort_items_by_depth(items);
  std::vector<std::optional<RenameResult>> slots(n);
  safe_fs::Placer placer(strategy, calls);
  for (std::size_t position = 0; position < n; ++position) {
    const std::size_t index = order[position];
    progress(position + 1, n, items[index].original_path);
    assert(!slots[index]);
    slots[index] = run_order(placer, items[index]);
  }
  progress(n, n, "");
  std::vector<RenameResult> rows;
  rows.reserve(n);
  for (auto& slot : slots)
    if (slot) rows.push_back(std::move(*slot));
  return rows;
}

std::vector<RenameResult> run_rename_batch(const std::vector<ExecuteItem>& items, std::string_view strategy,
                                           const ProgressFn& progress, const safe_fs::FsCalls& calls) {
  return run_rename_batch(items, collision_strategy_of(strategy), progress, calls);
}

}  // namespace tsl
