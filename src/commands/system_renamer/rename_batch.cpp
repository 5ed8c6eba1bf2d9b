#include "commands/system_renamer/rename_batch.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "fs/folder_kinds.h"
#include "fs/placement.h"
#include "lib/dispatcher.h"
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
// below it. The row's original_path is left empty (the caller has it).
HistoryItem run_order(safe_fs::Placer& placer, std::string_view original_path, std::string_view new_name) {
  auto parent = path_text::parent(original_path);
  std::string_view folder = parent ? *parent : std::string_view(".");
  Destination to = destination_of(folder, new_name);
  if (!to.error.empty()) return {{}, path_text::join(folder, new_name), "failed: " + to.error};
  safe_fs::Placement placed = placer.move(std::string(original_path), to.folder, to.name);
  return {{}, std::move(placed.target_path), safe_fs::status_text(placed)};
}

// The batch over n orders given by their texts: `row(index, row)` is called
// once per order as it is carried out (invariants 1, 2 and 5).
template <class PathAt, class NameAt, class Row>
void run_orders(std::size_t n, PathAt path_at, NameAt name_at, CollisionStrategy strategy,
                const ProgressFn& progress, const safe_fs::FsCalls& calls, Row&& row) {
  std::vector<std::string_view> paths;
  paths.reserve(n);
  for (std::size_t i = 0; i < n; ++i) paths.push_back(path_at(i));
  const std::vector<std::size_t> order = processing_order(paths);
  std::vector<std::string_view>().swap(paths);
  safe_fs::Placer placer(strategy, calls);
  for (std::size_t position = 0; position < n; ++position) {
    const std::size_t index = order[position];
    progress(position + 1, n, path_at(index));
    row(index, run_order(placer, path_at(index), name_at(index)));
  }
  progress(n, n, "");
}


}  // namespace

std::vector<std::size_t> processing_order(std::span<const std::string_view> paths) {
  std::vector<std::size_t> order(paths.size());
  std::vector<std::size_t> folder_positions;
  std::vector<std::pair<std::size_t, std::size_t>> folders;  // (depth, input index)
  const std::vector<char> kinds = safe_fs::folder_flags(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    order[i] = i;
    if (kinds[i]) {
      folder_positions.push_back(i);
      folders.emplace_back(path_text::components(paths[i]).size(), i);
    }
  }
  std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t j = 0; j < folders.size(); ++j) order[folder_positions[j]] = folders[j].second;
  return order;
}

std::vector<std::size_t> sort_items_by_depth(const std::vector<ExecuteItem>& items) {
  std::vector<std::string_view> paths;
  paths.reserve(items.size());
  for (const ExecuteItem& item : items) paths.push_back(item.original_path);
  return processing_order(paths);
}

std::vector<HistoryItem> run_rename_batch(const std::vector<ExecuteItem>& items, CollisionStrategy strategy,
                                           const ProgressFn& progress, const safe_fs::FsCalls& calls) {
  std::vector<std::optional<HistoryItem>> slots(items.size());
  run_orders(
      items.size(), [&](std::size_t i) -> std::string_view { return items[i].original_path; },
      [&](std::size_t i) -> std::string_view { return items[i].new_name; }, strategy, progress, calls,
      [&](std::size_t index, HistoryItem row) {
        assert(!slots[index]);
        row.original_path = items[index].original_path;
        slots[index] = std::move(row);
      });
  std::vector<HistoryItem> rows;
  rows.reserve(items.size());
  for (auto& slot : slots)
    if (slot) rows.push_back(std::move(*slot));
  return rows;
}

Result<std::string> rename_batch_reply(const OrderList& orders, CollisionStrategy strategy, const ProgressFn& progress,
                                       const safe_fs::FsCalls& calls) {
  const std::size_t n = orders.size();
  // Each row's text goes into `made` as its order is carried out; in input
  // order, unless folders moved, it is already the reply.
  std::string made;
  // Room the rows will likely need (pages never written cost no memory).
  std::size_t expected = 2;
  for (std::size_t i = 0; i < n; ++i)
    expected += 64 + 2 * orders.original_path(i).size() + orders.new_name(i).size();
  made.reserve(expected);
  made.push_back('[');
  std::vector<std::size_t> ends(n, 0);  // where each input index's row ends in `made`
  std::vector<std::size_t> made_order;  // input indices in the order made
  made_order.reserve(n);
  bool utf8 = true;
  run_orders(
      n, [&](std::size_t i) { return orders.original_path(i); }, [&](std::size_t i) { return orders.new_name(i); },
      strategy, progress, calls, [&](std::size_t index, const HistoryItem& row) {
        if (made.size() > 1) made.push_back(',');
        utf8 &= append_row_json(made, orders.original_path(index), row.target_path, row.status);
        ends[index] = made.size();
        made_order.push_back(index);
      });
  if (!utf8) return Err(kReplyNotUtf8Text);
  bool in_order = true;
  for (std::size_t k = 0; k < made_order.size() && in_order; ++k) in_order = made_order[k] == k;
  if (in_order) {
    made.push_back(']');
    return made;
  }
  // Rows in input order: each row's text begins after the comma that ends
  // the row made before it.
  std::vector<std::size_t> begins(n, 0);
  for (std::size_t k = 0; k < made_order.size(); ++k) begins[made_order[k]] = k == 0 ? 1 : ends[made_order[k - 1]] + 1;
  std::vector<std::size_t>().swap(made_order);
  std::string out;
  out.reserve(made.size() + 1);
  out.push_back('[');
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out.push_back(',');
    out.append(made, begins[i], ends[i] - begins[i]);
  }
  out.push_back(']');
  return out;
}

std::vector<HistoryItem> run_rename_batch(const std::vector<ExecuteItem>& items, std::string_view strategy,
                                           const ProgressFn& progress, const safe_fs::FsCalls& calls) {
  return run_rename_batch(items, collision_strategy_of(strategy), progress, calls);
}

}  // namespace tsl
