#include "fs/placement.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "fs/lossy_names.h"
#include "lib/path_text.h"

namespace tsl::safe_fs {
namespace {

// True iff both texts name the same path component by component.
bool same_components(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Equal components end in equal final names: a cheap first look.
  if (path_text::file_name(a) != path_text::file_name(b)) return false;
  auto x = path_text::components(a), y = path_text::components(b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](const auto& l, const auto& r) { return l.kind == r.kind && l.text == r.text; });
}

Placement settled(Placement& row, Placement::Status status, std::string error = {}) {
  row.status = status;
  row.error = std::move(error);
  return std::move(row);
}

// The target of an order, or a failed placement for texts no file system
// takes.
Placement start(const std::string& source, std::string_view folder, std::string_view name) {
  Placement row{Placement::kFailed, path_text::join(folder, name), {}};
  if (source.find('\0') != std::string::npos || folder.find('\0') != std::string_view::npos)
    row.error = "Invalid path: a path cannot contain a NUL character";
  else if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    row.error = "Invalid new name: a file name cannot contain '/' or a NUL character";
  return row;
}

// The first free name of the order's key under "append_number" (see
// numbering::NumberTable); `case_change` carries out a first try that only
// changes the letter case of the source's name.
template <class Item, class CaseChange>
MoveOutcome place_numbered(numbering::NumberTable& numbers, Item& item, std::string_view folder,
                           std::string_view name, Placement& row, const CaseChange& case_change) {
  std::uint64_t k = numbers.start(folder, name);
  bool try_target = k == 0;
  if (try_target) k = 1;
  for (;;) {
    MoveOutcome outcome;
    if (try_target) {
      auto changed = case_change(item, row.target_path);
      outcome = changed ? std::move(*changed) : item.to(row.target_path, Replace::kNo);
    } else {
      row.target_path = path_text::join(folder, numbering::numbered_file_name(name, k));
      outcome = item.to(row.target_path, Replace::kNo);
    }
    if (outcome.state != MoveOutcome::kExists) {
      numbers.settle(folder, name, try_target ? 0 : k);
      return outcome;
    }
    if (try_target)
      try_target = false;
    else
      ++k;
  }
}

template <class Item, class CaseChange>
Placement place(CollisionStrategy strategy, numbering::NumberTable& numbers, Item& item, std::string_view folder,
                std::string_view name, Placement& row, const CaseChange& case_change) {
  MoveOutcome outcome;
  switch (strategy) {
    case CollisionStrategy::kSkip:
      outcome = item.to(row.target_path, Replace::kNo);
      if (outcome.state == MoveOutcome::kExists) return settled(row, Placement::kSkipped);
      break;
    case CollisionStrategy::kReplace:
      if (auto changed = case_change(item, row.target_path)) {
        outcome = std::move(*changed);
        // Another entry took the new spelling meanwhile: replace it, as
        // this strategy does with any taken target.
        if (outcome.state != MoveOutcome::kExists) break;
      }
      outcome = item.to(row.target_path, Replace::kYes);
      break;
    case CollisionStrategy::kAppendNumber:
      outcome = place_numbered(numbers, item, folder, name, row, case_change);
      break;
  }
  if (outcome.state == MoveOutcome::kMoved) return settled(row, Placement::kDone);
  item.abandon();
  return settled(row, Placement::kFailed, std::move(outcome.error));
}

// Runs `act` on the paths on disk that the texts `source` and `folder` stand
// for (fs/lossy_names.h); a text that stands for no single entry fails the
// order untouched. The row reports the target as text. Paths already on disk
// go to `act` as they are.
template <class Act>
Placement on_disk(PlacerRules::Paths paths, Placement& row, const std::string& source, std::string_view folder,
                  std::string_view name, const Act& act) {
  if (paths == PlacerRules::Paths::kOnDisk ||
      (!has_replacement_character(source) && !has_replacement_character(folder)))
    return act(source, folder);
  auto real_source = resolve_lossy_path(source);
  if (!real_source) return settled(row, Placement::kFailed, real_source.error());
  auto real_folder = resolve_lossy_path(folder);
  if (!real_folder) return settled(row, Placement::kFailed, real_folder.error());
  row.target_path = path_text::join(*real_folder, name);
  Placement placed = act(*real_source, *real_folder);
  placed.target_path = path_text::lossy_text(placed.target_path);
  return placed;
}

}  // namespace

const char* const kPlacedByThisBatchText =
    "An earlier item of this batch placed a file at this target; it is not replaced";

Result<CollisionStrategy> file_operation_strategy(std::string_view text) {
  if (text == "append_number") return CollisionStrategy::kAppendNumber;
  if (text == "skip") return CollisionStrategy::kSkip;
  if (text == "replace") return CollisionStrategy::kReplace;
  return Err("Unknown strategy \"" + path_text::lossy_text(text) +
             "\": use \"append_number\", \"skip\" or \"replace\"");
}

std::string status_text(const Placement& placement) {
  switch (placement.status) {
    case Placement::kDone: return "success";
    case Placement::kSkipped: return "skipped";
    case Placement::kFailed: break;
  }
  return "failed: " + placement.error;
}

Placer::Placer(CollisionStrategy strategy, const FsCalls& calls, PlacerRules rules)
    : strategy_(strategy), calls_(calls), rules_(rules) {}

bool Placer::holds_own_placement(const std::string& source, const std::string& target) const {
  if (placed_.empty()) return false;
  struct stat at;
  if (::lstat(target.c_str(), &at) != 0 || !placed_.contains({at.st_dev, at.st_ino})) return false;
  // The source itself under another spelling is no replacement.
  struct stat own;
  return ::lstat(source.c_str(), &own) != 0 || own.st_dev != at.st_dev || own.st_ino != at.st_ino;
}

void Placer::note_placed(const Placement& placement) {
  struct stat st;
  if (placement.status == Placement::kDone && ::lstat(placement.target_path.c_str(), &st) == 0)
    placed_.insert({st.st_dev, st.st_ino});
}

Placement Placer::move(const std::string& source, std::string_view folder, std::string_view name) {
  Placement row = start(source, folder, name);
  if (!row.error.empty()) return row;
  if (same_components(row.target_path, source)) return settled(row, Placement::kSkipped);
  return on_disk(rules_.paths, row, source, folder, name, [&](const std::string& real_source, std::string_view real_folder) {
    if (keeps_own_placements() && holds_own_placement(real_source, row.target_path))
      return settled(row, Placement::kFailed, kPlacedByThisBatchText);
    // A change of letter case only, which the file system takes for the
    // source's own name: a direct rename would do nothing there.
    auto case_change = [&](ItemMove& move, const std::string& target) -> std::optional<MoveOutcome> {
      auto current = path_text::file_name(real_source);
      if (!current || !is_case_variant(*current, name) || !is_same_entry(real_source, target))
        return std::nullopt;
      return move.change_case(target);
    };
    ItemMove move(real_source, calls_);
    Placement placed = place(strategy_, numbers_, move, real_folder, name, row, case_change);
    if (keeps_own_placements()) note_placed(placed);
    return placed;
  });
}

Placement Placer::copy(const std::string& source, std::string_view folder, std::string_view name, Flush flush) {
  Placement row = start(source, folder, name);
  if (!row.error.empty()) return row;
  if (same_components(row.target_path, source)) return settled(row, Placement::kSkipped);
  return on_disk(rules_.paths, row, source, folder, name, [&](const std::string& real_source, std::string_view real_folder) {
    if (keeps_own_placements() && holds_own_placement(real_source, row.target_path))
      return settled(row, Placement::kFailed, kPlacedByThisBatchText);
    auto no_case_change = [](ItemCopy&, const std::string&) -> std::optional<MoveOutcome> { return std::nullopt; };
    ItemCopy copy(real_source, calls_, flush);
    Placement placed = place(strategy_, numbers_, copy, real_folder, name, row, no_case_change);
    if (keeps_own_placements()) note_placed(placed);
    return placed;
  });
}

}  // namespace tsl::safe_fs
