/*
 * Condenses a batch's rows into counts and capped samples, and converts that summary to and from
 * stored text. Reading tries the summary form first and then the older list of rows, which goes
 * through the same summarizing code as a new batch.
 */
#include "commands/history/records.h"

#include "lib/document_json.h"

namespace tsl {

bool HistoryTransactionSummary::is_empty() const {
  return total_count == 0 && success_count == 0 && skipped_count == 0 && failed_count == 0 &&
         failed_items.empty() && skipped_items.empty() && success_samples.empty();
}

HistoryTransactionSummary summarize_history_items(std::span<const HistoryItem> rows) {
  HistoryTransactionSummary s;
  auto sample = [](std::vector<HistoryItem>& list, std::size_t cap, const HistoryItem& row) {
    if (list.size() < cap) list.push_back(row);
  };
  for (const HistoryItem& row : rows) {
    if (row.status == "success") {
      ++s.success_count;
      sample(s.success_samples, kSuccessSamplesCap, row);
    } else if (row.status == "skipped") {
      ++s.skipped_count;
      sample(s.skipped_items, kSkippedItemsCap, row);
    } else {
      // Any status other than the two above counts as failed. With 25 such rows failed_count is 25
      // and failed_items holds the first 20.
      ++s.failed_count;
      sample(s.failed_items, kFailedItemsCap, row);
    }
  }
  s.total_count = rows.size();
  return s;
}

std::string stored_summary_text(const HistoryTransactionSummary& summary) { return to_compact_json(de::write(summary)); }

ParsedHistoryItems parse_history_items(std::string_view text) {
  auto document = doc::parse_document(text);
  if (!document) return {};
  if (auto summary = doc::read_document<HistoryTransactionSummary>(*document); summary && !summary->is_empty())
    return {std::move(*summary), std::nullopt};
  auto rows = doc::read_document_list<HistoryItem>(*document);
  if (!rows || rows->empty()) return {};
  // The summary must be made before the rows are moved into the result.
  auto summary = summarize_history_items(*rows);
  return {std::move(summary), std::move(*rows)};
}

}  // namespace tsl
