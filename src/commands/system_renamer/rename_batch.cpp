#include "commands/system_renamer/rename_batch.h"

#include <dirent.h>

#include <algorithm>
#include <cassert>
#include <optional>
#include <unordered_map>

#include "fs/lossy_names.h"
#include "fs/placement.h"
#include "lib/fs_probe.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

bool is_folder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  if (!safe_fs::has_replacement_character(path)) return is_existing_folder(path);
  auto real = safe_fs::resolve_lossy_path(path);
  return real && is_existing_folder(*real);
}

// Orders in one folder from which its listing is read instead of asking for
// each order's metadata.
constexpr std::size_t kListedFolderMinimum = 32;

// The kind of every order (true: a folder, links followed), read once per
// order. Where many orders share a folder, that folder's listing gives the
// type of each name it holds in one pass; a link, a name of unknown type and
// a name the listing lacks are asked for themselves.
std::vector<bool> folder_kinds(const std::vector<ExecuteItem>& items) {
  std::vector<bool> kinds(items.size(), false);
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_folder;
  std::vector<std::size_t> alone;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& path = items[i].original_path;
    auto parent = path_text::parent(path);
    if (parent && path_text::file_name(path) && path.find('\0') == std::string::npos)
      by_folder[*parent].push_back(i);
    else
      alone.push_back(i);
  }
  for (auto& [folder, members] : by_folder) {
    if (members.size() < kListedFolderMinimum) {
      alone.insert(alone.end(), members.begin(), members.end());
      continue;
    }
    // The listing's names in one text, then a table of views into it.
    std::string names;
    std::vector<std::pair<std::size_t, unsigned char>> ends;
    if (DIR* dir = ::opendir(folder.empty() ? "." : std::string(folder).c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        names.append(e->d_name);
        ends.emplace_back(names.size(), e->d_type);
      }
      ::closedir(dir);
    }
    std::unordered_map<std::string_view, unsigned char> types;
    types.reserve(ends.size());
    std::size_t begin = 0;
    for (const auto& [end, type] : ends) {
      types.emplace(std::string_view(names).substr(begin, end - begin), type);
      begin = end;
    }
    for (std::size_t i : members) {
      auto it = types.find(*path_text::file_name(items[i].original_path));
      unsigned char type = it == types.end() ? DT_UNKNOWN : it->second;
      if (type == DT_DIR)
        kinds[i] = true;
      else if (type == DT_UNKNOWN || type == DT_LNK)
        kinds[i] = is_folder(items[i].original_path);
    }
  }
  for (std::size_t i : alone) kinds[i] = is_folder(items[i].original_path);
  return kinds;
}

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
HistoryItem run_order(safe_fs::Placer& placer, const ExecuteItem& item) {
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
  const std::vector<bool> kinds = folder_kinds(items);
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

std::vector<HistoryItem> run_rename_batch(const std::vector<ExecuteItem>& items, CollisionStrategy strategy,
                                          const ProgressFn& progress, const safe_fs::FsCalls& calls) {
  const std::size_t n = items.size();
  const std::vector<std::size_t> order = sort_items_by_depth(items);
  std::vector<std::optional<HistoryItem>> slots(n);
  safe_fs::Placer placer(strategy, calls);
  for (std::size_t position = 0; position < n; ++position) {
    const std::size_t index = order[position];
    progress(position + 1, n, items[index].original_path);
    assert(!slots[index]);
    slots[index] = run_order(placer, items[index]);
  }
  progress(n, n, "");
  std::vector<HistoryItem> rows;
  rows.reserve(n);
  for (auto& slot : slots)
    if (slot) rows.push_back(std::move(*slot));
  return rows;
}

std::vector<HistoryItem> run_rename_batch(const std::vector<ExecuteItem>& items, std::string_view strategy,
                                          const ProgressFn& progress, const safe_fs::FsCalls& calls) {
  return run_rename_batch(items, collision_strategy_of(strategy), progress, calls);
}

}  // namespace tsl
