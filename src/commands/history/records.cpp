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
      ++s.failed_count;
      sample(s.failed_items, kFailedItemsCap, row);
    }
  }
  s.total_count = rows.size();
  return s;
}

std::string stored_summary_text(const HistoryTransactionSummary& summary) { return to_compact_json(to_json(summary)); }

ParsedHistoryItems parse_history_items(std::string_view text) {
  auto document = doc::parse_document(text);
  if (!document) return {};
  if (auto summary = doc::read_document<HistoryTransactionSummary>(*document); summary && !summary->is_empty())
    return {std::move(*summary), std::nullopt};
  auto rows = doc::read_document_list<HistoryItem>(*document);
  if (!rows || rows->empty()) return {};
  auto summary = summarize_history_items(*rows);
  return {std::move(summary), std::move(*rows)};
}

namespace {

Json to_json(const std::vector<HistoryItem>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

Json to_json(const HistoryItem& item) {
  Json out = Json::object();
  out["original_path"] = item.original_path;
  out["target_path"] = item.target_path;
  out["status"] = item.status;
  return out;
}

Json to_json(const HistoryTransactionSummary& summary) {
  Json out = Json::object();
  out["totalCount"] = summary.total_count;
  out["successCount"] = summary.success_count;
  out["skippedCount"] = summary.skipped_count;
  out["failedCount"] = summary.failed_count;
  out["failedItems"] = to_json(summary.failed_items);
  out["skippedItems"] = to_json(summary.skipped_items);
  out["successSamples"] = to_json(summary.success_samples);
  return out;
}

Json to_json(const HistoryLog& log) {
  Json out = Json::object();
  out["batchId"] = log.batch_id;
  out["timestamp"] = log.timestamp;
  out["operationType"] = log.operation_type;
  out["summary"] = to_json(log.summary);
  if (log.legacy_items) out["legacyItems"] = to_json(*log.legacy_items);
  return out;
}

}  // namespace tsl
