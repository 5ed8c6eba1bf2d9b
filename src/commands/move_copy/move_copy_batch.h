// The move and copy batches: carry a list of files (and, for moves, folders)
// into destination folders, one by one, and report one row per order.
//
//   std::vector<MoveItem> items = {{"/in/IMG_1.JPG", "/photos", std::nullopt}};
//   auto rows = run_move_batch(items, "append_number", progress);
//   // (*rows)[0] = {"/in/IMG_1.JPG", "/photos/IMG_1.JPG", "success"}
//   run_move_batch(items, "Skip", progress)
//   // Err("Unknown strategy \"Skip\": use \"append_number\", \"skip\" or \"replace\"")
//
// Record rules of MoveItem and CopyItem (read by the shared record reader;
// the keys are snake_case, as in the other batches' orders):
//   source_path      text, required: the file (or, for a move, folder)
//   destination_dir  text, required: the folder it goes into
//   new_name         optional text: its name there; absent or null keeps
//                    the source's own name
// Record rules of MoveCopyResult: original_path, target_path (the final
// target after numbering; for a failed order the target aimed at) and
// status: "success", "skipped" or "failed: " + text, as the rename batch.
//
// The strategy: exactly "append_number", "skip" or "replace"; any other text
// fails the call before any order is touched or any progress is sent
// (safe_fs::file_operation_strategy).
//
// Per order, in input order:
//  1. The source and the destination must be absolute paths without NUL; the
//     new name must be a plain name (not empty, ".", "..", nor holding "/" or
//     NUL). Both paths are then resolved to their entries on disk
//     (fs/lossy_names.h: "Name not found: ..." or "Ambiguous name: ..."
//     fails the row); without a new name the item keeps its name on disk.
//     The source must exist and the destination must be a folder.
//  2. A folder is never moved into itself or one of its own sub-folders
//     (judged by identity, links in the destination's path resolved).
//  3. The rest is the shared placement (fs/placement.h) under its file
//     operation rules: the same numbering as the rename batch, and "replace"
//     never replacing what an earlier order of the same call placed (that
//     row fails with safe_fs::kPlacedByThisBatchText, its source untouched);
//     no-replace renames under "skip" and "append_number", staged copies
//     moved into place only when complete, moves across file systems
//     through a staged copy before the source is removed. A copy of a
//     folder is refused by the placement.
//  4. A failing order is a row "failed: ..." and the batch goes on.
// Progress: [i, n, source_path] before the i-th order (i from 1), then
// [n, n, ""] after the last; nothing else.
//
// Runs on the calling thread; touches only the orders' sources, targets and
// temporary names in the targets' folders.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

struct MoveItem {
  std::string source_path;
  std::string destination_dir;
  std::optional<std::string> new_name;
};

// A copy order has the same fields as a move order.
struct CopyItem : MoveItem {};

// A reply row; its texts are lossy text.
struct MoveCopyResult {
  std::string original_path;
  std::string target_path;
  std::string status;
};

using BatchProgressFn = std::function<void(std::size_t current, std::size_t total, std::string_view text)>;

Result<std::vector<MoveCopyResult>> run_move_batch(const std::vector<MoveItem>& items, std::string_view strategy,
                                                   const BatchProgressFn& progress);
Result<std::vector<MoveCopyResult>> run_copy_batch(const std::vector<CopyItem>& items, std::string_view strategy,
                                                   const BatchProgressFn& progress);

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::MoveItem> {
  static constexpr std::string_view name = "MoveItem";
  static inline const auto fields = std::make_tuple(required("source_path", &MoveItem::source_path),
                                                    required("destination_dir", &MoveItem::destination_dir),
                                                    optional("new_name", &MoveItem::new_name));
};

template <>
struct tsl::de::Record<tsl::MoveCopyResult> {
  static constexpr std::string_view name = "MoveCopyResult";
  static inline const auto fields = std::make_tuple(required("original_path", &MoveCopyResult::original_path),
                                                    required("target_path", &MoveCopyResult::target_path),
                                                    required("status", &MoveCopyResult::status));
};

template <>
struct tsl::de::Record<tsl::CopyItem> {
  static constexpr std::string_view name = "CopyItem";
  static inline const auto fields = std::make_tuple(required("source_path", &CopyItem::source_path),
                                                    required("destination_dir", &CopyItem::destination_dir),
                                                    optional("new_name", &CopyItem::new_name));
};
