#include "commands/system_renamer/rename_batch.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "fs/placement.h"
#include "lib/fs_probe.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

bool is_folder(const std::string& path) {
  return path.find('\0') == std::string::npos && is_existing_folder(path);
}

// One order: a move of the item to its new name in its own folder.
RenameResult run_order(safe_fs::Placer& placer, const ExecuteItem& item) {
  auto parent = path_text::parent(item.original_path);
  std::string_view folder = parent ? *parent : std::string_view(".");
  safe_fs::Placement placed = placer.move(item.original_path, folder, item.new_name);
  return {item.original_path, std::move(placed.target_path), safe_fs::status_text(placed)};
}

}  // namespace

std::vector<std::size_t> sort_items_by_depth(const std::vector<ExecuteItem>& items) {
  std::vector<std::size_t> order(items.size());
  std::vector<std::size_t> folder_positions;
  std::vector<std::pair<std::size_t, std::size_t>> folders;  // (depth, input index)
  for (std::size_t i = 0; i < items.size(); ++i) {
    order[i] = i;
    if (is_folder(items[i].original_path)) {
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
