// The rename batch: carries out a list of rename orders, one by one, and
// reports one row per order.
//
//   std::vector<ExecuteItem> items = {{"/photos/IMG_1.JPG", "beach.jpg"}};
//   auto rows = run_rename_batch(items, CollisionStrategy::kAppendNumber,
//                                [](std::size_t i, std::size_t n, std::string_view path) { ... });
//   // rows[0] = {"/photos/IMG_1.JPG", "/photos/beach.jpg", "success"}
//
// Terms:
//  * An order is one ExecuteItem; its input index is its place in `items`.
//  * Its target is the parent of original_path ("." when the path has none)
//    joined with new_name. A new_name holding "/" is a relative path from
//    that folder ("sub/a.txt" moves the item into the existing folder sub);
//    an absolute one, or one whose ".." components climb out of the item's
//    folder, fails its row with nothing touched.
//  * The processing order (sort_items_by_depth) keeps every non-folder at its
//    input position and hands the folders' positions to the folders, deepest
//    first, so a folder is renamed after the folders inside it.
//  * Strategies (collision_strategy_of reads the page's text): "append_number"
//    numbers a taken target (stem_k.ext, with a per-call table of the next k
//    for each folder and name); "skip" leaves an order whose target is taken;
//    any other text replaces the target. Each order is one move placed by
//    safe_fs::Placer (fs/placement.h) in the item's own folder.
//
// Invariants:
//  1. One row per order, in input order, whatever the processing order.
//  2. Progress: [i, n, original_path] before the i-th order of the processing
//     order (i from 1), then [n, n, ""] after the last one; nothing else.
//  3. Under "skip" and "append_number" no existing entry is ever replaced,
//     not even one that appears while the batch runs (see fs/safe_move.h).
//  4. An order whose target is its own path is "skipped" untouched; one that
//     only changes the letter case of its name is carried out (except under
//     "skip" where the file system holds both spellings as one name).
//  5. A failing order is a row "failed: ..." and the batch goes on.
//
// Memory: a batch of a million orders holds each order's texts once, in an
// OrderList, and writes each row's JSON text as the order is carried out
// (rename_batch_reply); the rows are joined in input order at the end.
//
// Runs on the calling thread; touches only the paths of its orders and
// temporary names in their folders.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/collision_numbering.h"
#include "fs/safe_move.h"
#include "lib/history_item.h"
#include "lib/json.h"
#include "lib/packed_texts.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

struct ExecuteItem {
  std::string original_path;
  std::string new_name;
};

// The orders of one call held once (lib/packed_texts.h).
class OrderList {
 public:
  void reserve(std::size_t count) { texts_.reserve(count); }
  void push_back(std::string_view original_path, std::string_view new_name) {
    texts_.push_back({original_path, new_name});
  }
  std::size_t size() const { return texts_.size(); }
  std::string_view original_path(std::size_t k) const { return texts_.text(k, 0); }
  std::string_view new_name(std::size_t k) const { return texts_.text(k, 1); }

 private:
  PackedTexts texts_{2};
};

// The processing order: a permutation of 0 .. n-1. Reads each order's kind
// once (fs/folder_kinds.h: links followed, unreadable metadata makes a
// non-folder).
std::vector<std::size_t> sort_items_by_depth(const std::vector<ExecuteItem>& items);
// The same over the orders' paths.
std::vector<std::size_t> processing_order(std::span<const std::string_view> paths);

using ProgressFn = std::function<void(std::size_t current, std::size_t total, std::string_view text)>;

std::vector<HistoryItem> run_rename_batch(const std::vector<ExecuteItem>& items, CollisionStrategy strategy,
                                          const ProgressFn& progress,
                                          const safe_fs::FsCalls& calls = safe_fs::system_calls());
// The same batch replying as JSON text: exactly the JSON library's compact
// text of the rows (de::write), or kReplyNotUtf8Text should a row hold text
// that is not UTF-8.
Result<std::string> rename_batch_reply(const OrderList& orders, CollisionStrategy strategy, const ProgressFn& progress,
                                       const safe_fs::FsCalls& calls = safe_fs::system_calls());
// The same with the strategy as the page's text.
std::vector<HistoryItem> run_rename_batch(const std::vector<ExecuteItem>& items, std::string_view strategy,
                                          const ProgressFn& progress,
                                          const safe_fs::FsCalls& calls = safe_fs::system_calls());

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::ExecuteItem> {
  static constexpr std::string_view name = "ExecuteItem";
  static inline const auto fields = std::make_tuple(required("original_path", &ExecuteItem::original_path),
                                                    required("new_name", &ExecuteItem::new_name));
};
