/*
 * Writes one history row per call and reads back the newest ones. An append first turns the input
 * into the items text, then inserts it under a fresh batch id; a read fetches four text columns
 * and rebuilds each summary from the stored text.
 */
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
    auto texts = row.get_texts(4);  // batch_id, timestamp, operation_type, items
    // A row whose columns cannot be read as text fails the whole read, while items text that
    // cannot be parsed only leaves that row with an empty summary.
    if (!texts) return texts.err();
    auto& t = *texts;
    auto parsed = parse_history_items(t[3]);
    logs.push_back({std::move(t[0]), std::move(t[1]), std::move(t[2]), std::move(parsed.summary),
                    std::move(parsed.legacy_items)});
  }
  return logs;
}

}  // namespace tsl
