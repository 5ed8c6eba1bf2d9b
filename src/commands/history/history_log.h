// Appending to and reading the history log (`history_logs`).
//
//   auto id = append_history_log(*pool, input);   // the new row's batch id
//   auto logs = read_history_logs(*pool);         // newest 200, newest first
//
// Rows are only ever inserted and selected: nothing updates, deletes or
// prunes them. Each function runs one statement in auto-commit mode and
// blocks the calling thread (commands call them on runtime workers).
// Thread-safe: concurrent appends take their own connections; the database
// carries out their writes one at a time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "commands/history/records.h"
#include "db/pool.h"
#include "lib/result.h"

namespace tsl {

inline constexpr const char* kHistoryNeedsSummaryText = "history log requires summary or items";
inline constexpr std::int64_t kHistoryReadLimit = 200;

// The `items` text of a new row: the given summary unchanged, else the
// summary of the given rows (an empty list included), else
// "history log requires summary or items". Pure.
Result<std::string> history_items_text(const HistoryLogInput& input);

// Inserts one row with a new random UUID v4 batch id and `when` as UTC
// millisecond text; returns the batch id. Fails with
// "history log requires summary or items" before touching the database, or
// with the database's error text; in both cases nothing is written.
Result<std::string> append_history_log(db::Executor& db, const HistoryLogInput& input,
                                       std::chrono::system_clock::time_point when);

// The newest kHistoryReadLimit rows by timestamp text, largest first, each
// with its stored text parsed (parse_history_items). Fails with the
// database's error text, never with a partial list; an unreadable stored
// text is no failure.
Result<std::vector<HistoryLog>> read_history_logs(db::Executor& db);

}  // namespace tsl
