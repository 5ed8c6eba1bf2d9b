#include "commands/system_renamer/rename_batch.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <unordered_map>

#include "lib/fs_probe.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

using rename_fs::ItemMove;
using rename_fs::MoveOutcome;
using rename_fs::Replace;

constexpr std::string_view kSuccess = "success";
constexpr std::string_view kSkipped = "skipped";

enum class Strategy { kAppendNumber, kSkip, kReplace };

Strategy strategy_of(std::string_view text) {
  if (text == "append_number") return Strategy::kAppendNumber;
  if (text == "skip") return Strategy::kSkip;
  return Strategy::kReplace;
}

bool is_folder(const std::string& path) {
  return path.find('\0') == std::string::npos && is_existing_folder(path);
}

// True iff both texts name the same path component by component.
bool same_components(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto x = path_text::components(a), y = path_text::components(b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](const auto& l, const auto& r) { return l.kind == r.kind && l.text == r.text; });
}

// The numbered form of a name: stem "_" k, then "." and the extension when
// the name has one.
std::string numbered_name(std::string_view name, std::uint64_t k) {
  auto final_name = path_text::file_name(name);
  if (!final_name) return "file_" + std::to_string(k);
  auto parts = path_text::split_name(*final_name);
  std::string out(parts.stem);
  out += '_';
  out += std::to_string(k);
  if (parts.extension) {
    out += '.';
    out += *parts.extension;
  }
  return out;
}

// The per-call table of "append_number": folder "||" name -> next number.
using NumberTable = std::unordered_map<std::string, std::uint64_t>;

class OrderRunner {
 public:
  OrderRunner(Strategy strategy, const rename_fs::FsCalls& calls) : strategy_(strategy), calls_(calls) {}

  RenameResult run(const ExecuteItem& item) {
    const std::string& original = item.original_path;
    auto parent = path_text::parent(original);
    std::string folder = parent ? std::string(*parent) : std::string(".");
    RenameResult row{original, path_text::join(folder, item.new_name), {}};
    if (original.find('\0') != std::string::npos)
      return fail(row, "Invalid path: a path cannot contain a NUL character");
    if (item.new_name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
      return fail(row, "Invalid new name: a file name cannot contain '/' or a NUL character");
    if (same_components(row.target_path, original)) return done(row, kSkipped);

    ItemMove move(original, calls_);
    MoveOutcome outcome;
    switch (strategy_) {
      case Strategy::kSkip:
        outcome = move.to(row.target_path, Replace::kNo);
        if (outcome.state == MoveOutcome::kExists) return done(row, kSkipped);
        break;
      case Strategy::kReplace:
        if (changes_case_only(item, row.target_path)) {
          outcome = move.change_case(row.target_path);
          // Another entry took the new spelling meanwhile: replace it, as
          // this strategy does with any taken target.
          if (outcome.state != MoveOutcome::kExists) break;
        }
        outcome = move.to(row.target_path, Replace::kYes);
        break;
      case Strategy::kAppendNumber:
        outcome = place_numbered(move, item, folder, row);
        break;
    }
    if (outcome.state == MoveOutcome::kMoved) return done(row, kSuccess);
    move.abandon();
    return fail(row, outcome.error);
  }

 private:
  static RenameResult done(RenameResult& row, std::string_view status) {
    row.status = status;
    return std::move(row);
  }
  static RenameResult fail(RenameResult& row, std::string_view text) {
    row.status = "failed: ";
    row.status += text;
    return std::move(row);
  }

  // True iff the order only changes the letter case of the item's name and
  // the file system takes the new spelling for the item itself.
  static bool changes_case_only(const ExecuteItem& item, const std::string& target) {
    auto current = path_text::file_name(item.original_path);
    return current && rename_fs::is_case_variant(*current, item.new_name) &&
           rename_fs::is_same_entry(item.original_path, target);
  }

  // "append_number": the target itself when its key is new and it is free,
  // else the first free numbered name from the key's next number on.
  MoveOutcome place_numbered(ItemMove& move, const ExecuteItem& item, const std::string& folder, RenameResult& row) {
    std::string key = folder + "||" + item.new_name;
    auto it = numbers_.find(key);
    bool try_target = it == numbers_.end();
    std::uint64_t k = try_target ? 1 : it->second;
    for (;;) {
      MoveOutcome outcome;
      if (try_target) {
        outcome = changes_case_only(item, row.target_path) ? move.change_case(row.target_path)
                                                           : move.to(row.target_path, Replace::kNo);
      } else {
        row.target_path = path_text::join(folder, numbered_name(item.new_name, k));
        outcome = move.to(row.target_path, Replace::kNo);
      }
      if (outcome.state != MoveOutcome::kExists) {
        numbers_[key] = try_target ? 2 : k + 1;
        return outcome;
      }
      if (try_target)
        try_target = false;
      else
        ++k;
    }
  }

  Strategy strategy_;
  const rename_fs::FsCalls& calls_;
  NumberTable numbers_;
};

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

std::vector<RenameResult> run_rename_batch(const std::vector<ExecuteItem>& items, std::string_view strategy,
                                           const ProgressFn& progress, const rename_fs::FsCalls& calls) {
  const std::size_t n = items.size();
  const std::vector<std::size_t> order = sort_items_by_depth(items);
  std::vector<std::optional<RenameResult>> slots(n);
  OrderRunner runner(strategy_of(strategy), calls);
  for (std::size_t position = 0; position < n; ++position) {
    const std::size_t index = order[position];
    progress(position + 1, n, items[index].original_path);
    assert(!slots[index]);
    slots[index] = runner.run(items[index]);
  }
  progress(n, n, "");
  std::vector<RenameResult> rows;
  rows.reserve(n);
  for (auto& slot : slots)
    if (slot) rows.push_back(std::move(*slot));
  return rows;
}

}  // namespace tsl
