// Index session storage: the rows of one page-chosen session id in
// files_index or dirs_index, cleared as a whole and written in transactions
// of at most 500 rows.
//
//   BatchWriter writer(pool, IndexTable::kFiles, session_id);
//   if (auto s = writer.clear(); !s) return s.err();      // commits by itself
//   for (...) if (auto s = writer.add(row); !s) return s.err();
//   if (auto s = writer.finish(); !s) return s.err();
//   return writer.result();                              // the reply
//
// Design note. The clearing statement and every batch are separate
// transactions. Batches are written by a writer thread of the BatchWriter
// while the command goes on producing the next batch (at most one batch is
// being written and one being filled, so memory is bounded by 1,000 rows).
// The writer keeps the session's count and row positions in the session
// cache as it commits (the ids of each batch follow one another), so the
// first page read after a scan needs no walk over the session.
// Invariants: (1) the batch being filled never holds more than 500 rows, and
// both buffers keep the storage reserved once; (2) a batch is handed to the
// writer as soon as it holds 500 rows, and the rest is written by finish();
// an empty batch is never written (no connection taken, no transaction
// begun); (3) batches are committed one after the other in the order they
// were filled: a batch is handed over only once the previous one is
// committed; (4) after a failed batch nothing more is written: add() and
// finish() return that error from then on, so the session holds exactly the
// batches committed before it. States: idle (nothing in flight) -add() of
// the 500th row-> writing -commit or failure-> idle (or failed, final).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "commands/files_index/index_entry.h"
#include "commands/files_index/index_table.h"
#include "commands/files_index/session_cache.h"
#include "db/pool.h"
#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

inline constexpr std::size_t kIndexBatchSize = 500;

// "DELETE FROM files_index WHERE session_id = ?" (dirs_index), auto-commit.
Status clear_files_index_session(db::DbPool& pool, const std::string& session_id);
Status clear_dirs_index_session(db::DbPool& pool, const std::string& session_id);

// Writes `rows` in order in one transaction; on failure none of them stay.
// An empty list takes no connection.
Status insert_files_index_batch(db::DbPool& pool, const std::string& session_id, const std::vector<IndexEntry>& rows);
Status insert_dirs_index_batch(db::DbPool& pool, const std::string& session_id, const std::vector<IndexEntry>& rows);

// The reply of the index commands.
struct IndexResult {
  std::string session_id;
  std::uint64_t total_files = 0;
};

// The batched writing shared by the four index commands (see the design note).
class BatchWriter {
 public:
  BatchWriter(db::DbPool& pool, IndexTable table, std::string session_id);
  ~BatchWriter();  // waits for a batch still being written
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Clears the session. Call once, before the first add().
  Status clear();
  // Appends a row; hands the batch to the writer when it then holds 500
  // rows. Fails with the error of an earlier batch.
  Status add(IndexEntry row);
  // Waits for the batch being written, then writes the rows left over, if
  // any. Returns the first failure of any batch.
  Status finish();

  // Rows appended so far.
  std::uint64_t count() const { return count_; }
  IndexResult result() const { return {session_id_, count_}; }

 private:
  Status insert(const std::vector<IndexEntry>& rows);
  Status hand_off();
  // Waits until no batch is in flight; returns the first failure, if any.
  Status wait_idle(std::unique_lock<std::mutex>& lock);
  void writer_loop();

  db::DbPool& pool_;
  IndexTable table_;
  std::optional<IndexSessionCache::Token> token_;  // from clear(), for the session's positions
  std::string session_id_;
  std::vector<IndexEntry> batch_;  // being filled by the command
  std::uint64_t count_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<IndexEntry> in_flight_;  // being written (guarded by mutex_)
  bool has_work_ = false;              // in_flight_ waits for or is in the writer
  bool stop_ = false;
  std::optional<std::string> failed_;  // the first failure; final
  std::thread writer_;
};

}  // namespace tsl

// Written {"sessionId":..,"totalFiles":..}.
template <>
struct tsl::de::Record<tsl::IndexResult> {
  static constexpr std::string_view name = "IndexResult";
  static inline const auto fields =
      std::make_tuple(required("sessionId", &IndexResult::session_id), required("totalFiles", &IndexResult::total_files));
};
