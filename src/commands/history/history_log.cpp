#include "commands/history/history_log.h"

#include "lib/ids.h"

namespace tsl {

Result<std::string> history_items_text(const HistoryLogInput& input) {
  if (input.summary) return stored_summary_text(*input.summary);
  if (input.items) return stored_summary_text(summarize_history_items(*input.items));
  return Err(kHistoryNeedsSummaryText);
}

Result<std::string> append_history_log(db::Executor& db, const HistoryLogInput& input,
                                       std::chrono::system_clock::time_point when) {
  auto items = history_items_text(input);
  if (!items) return items.err();
  std::string batch_id = new_uuid_v4();
  auto inserted = db.execute("INSERT INTO history_logs (batch_id, timestamp, operation_type, items) VALUES (?, ?, ?, ?)",
                             {batch_id, utc_timestamp_millis(when), input.operation_type, std::move(*items)});
  if (!inserted) return inserted.err();
  return batch_id;
}

Result<std::vector<HistoryLog>> read_history_logs(db::Executor& db) {
  auto rows = db.fetch_all(
      "SELECT batch_id, timestamp, operation_type, items FROM history_logs ORDER BY timestamp DESC LIMIT ?",
      {kHistoryReadLimit});
  if (!rows) return rows.err();
  std::vector<HistoryLog> logs;
  logs.reserve(rows->size());
  for (const db::Row& row : *rows) {
    auto batch_id = row.get_text(0);
    if (!batch_id) return batch_id.err();
    auto timestamp = row.get_text(1);
    if (!timestamp) return timestamp.err();
    auto operation_type = row.get_text(2);
    if (!operation_type) return operation_type.err();
    auto items = row.get_text(3);
    if (!items) return items.err();
    auto parsed = parse_history_items(*items);
    logs.push_back({std::move(*batch_id), std::move(*timestamp), std::move(*operation_type),
                    std::move(parsed.summary), std::move(parsed.legacy_items)});
  }
  return logs;
}

}  // namespace tsl
