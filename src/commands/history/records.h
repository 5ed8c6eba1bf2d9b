// The history log's records and the text stored for each batch.
//
// One finished batch leaves one row in `history_logs`. The row does not hold
// the whole batch but a HistoryTransactionSummary: the four counts and a few
// sample rows (at most 20 failed, 20 skipped and 8 successful ones). Rows
// written by earlier versions hold instead the older form, a JSON array with
// every HistoryItem of the batch; parse_history_items reads both.
//
//   HistoryTransactionSummary s = summarize_history_items(rows);
//   std::string text = stored_summary_text(s);     // the `items` column
//   ParsedHistoryItems back = parse_history_items(text);
//
// JSON reading (tsl::de::Record below): objects by exact key, unknown keys
// skipped, repeated keys refused; arrays by position; counts are JSON integers
// from 0 to 2^64 - 1. Writing: every key in declared order, from the same
// declarations.
//
// All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/history_item.h"
#include "lib/json.h"
#include "lib/record.h"

namespace tsl {

// The summary of one batch. One built by summarize_history_items has
// total_count = success_count + skipped_count + failed_count and each list
// holding the lesser of its count and its cap; a summary handed in by a caller
// is kept as given, invariants or not.
struct HistoryTransactionSummary {
  std::uint64_t total_count = 0;
  std::uint64_t success_count = 0;
  std::uint64_t skipped_count = 0;
  std::uint64_t failed_count = 0;
  std::vector<HistoryItem> failed_items;
  std::vector<HistoryItem> skipped_items;
  std::vector<HistoryItem> success_samples;

  // True iff all four counts are 0 and all three lists are empty.
  bool is_empty() const;
  bool operator==(const HistoryTransactionSummary&) const = default;
};

inline constexpr std::size_t kFailedItemsCap = 20;
inline constexpr std::size_t kSkippedItemsCap = 20;
inline constexpr std::size_t kSuccessSamplesCap = 8;

// The argument `input` of append_history_log. `summary` wins over `items`
// when both are given; an absent key and null both mean "not given".
struct HistoryLogInput {
  std::string operation_type;
  std::optional<HistoryTransactionSummary> summary;
  std::optional<std::vector<HistoryItem>> items;
};

// One entry of the get_history_logs reply. `legacy_items` is set only for a
// row stored in the older form and is then written; otherwise the key is
// left out. Written only (never read).
struct HistoryLog {
  std::string batch_id;
  std::string timestamp;
  std::string operation_type;
  HistoryTransactionSummary summary;
  std::optional<std::vector<HistoryItem>> legacy_items;
};

// Counts every row and copies the first rows of each kind, in row order, up
// to the caps. Statuses are compared as whole texts, byte for byte.
HistoryTransactionSummary summarize_history_items(std::span<const HistoryItem> rows);

// The `items` column of a new row: the summary as compact JSON text.
std::string stored_summary_text(const HistoryTransactionSummary& summary);

struct ParsedHistoryItems {
  HistoryTransactionSummary summary;
  std::optional<std::vector<HistoryItem>> legacy_items;
};

// Turns a stored `items` text back into a summary. Never fails:
//  1. A text that reads as a summary which is not entirely empty (see
//     HistoryTransactionSummary::is_empty) is returned as stored.
//  2. Otherwise a text that reads as a non-empty JSON array of HistoryItem
//     (the older form) gives its summary, with every row as legacy_items.
//  3. Anything else gives the empty summary, without legacy rows.
// Both readings see object members in document order and refuse repeated
// fields; only space, tab, line feed and carriage return may surround the
// value.
ParsedHistoryItems parse_history_items(std::string_view text);

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::HistoryTransactionSummary> {
  using S = HistoryTransactionSummary;
  static constexpr std::string_view name = "HistoryTransactionSummary";
  static inline const auto fields = std::make_tuple(
      required("totalCount", &S::total_count), required("successCount", &S::success_count),
      required("skippedCount", &S::skipped_count), required("failedCount", &S::failed_count),
      required("failedItems", &S::failed_items), required("skippedItems", &S::skipped_items),
      required("successSamples", &S::success_samples));
};

template <>
struct tsl::de::Record<tsl::HistoryLog> {
  using L = HistoryLog;
  static constexpr std::string_view name = "HistoryLog";
  static inline const auto fields = std::make_tuple(
      required("batchId", &L::batch_id), required("timestamp", &L::timestamp),
      required("operationType", &L::operation_type), required("summary", &L::summary),
      omitted_when_none("legacyItems", &L::legacy_items));
};

// `summary` and `items` take their "not given" default when absent, null, or
// past the end of the array form (["rename"] reads with neither).
template <>
struct tsl::de::Record<tsl::HistoryLogInput> {
  using I = HistoryLogInput;
  static constexpr std::string_view name = "HistoryLogInput";
  static inline const auto fields = std::make_tuple(required("operationType", &I::operation_type),
                                                    with_default("summary", &I::summary, std::nullopt),
                                                    with_default("items", &I::items, std::nullopt));
};
