// Index session storage: the rows of one page-chosen session id in
// files_index or dirs_index, cleared as a whole and written in transactions
// of at most 500 rows.
//
//   BatchWriter writer(pool, IndexTable::kFiles, session_id);
//   if (auto s = writer.clear(); !s) return s.err();      // commits by itself
//   for (...) if (auto s = writer.add(row); !s) return s.err();
//   if (auto s = writer.finish(); !s) return s.err();
//   return to_json(writer.result());
//
// Design note. The clearing statement and every batch are separate
// transactions. Invariants: (1) the buffer never holds more than 500 rows and
// its storage is reserved once; (2) a batch is written as soon as it holds
// 500 rows, and once more by finish() when rows are left; an empty buffer is
// never written (no connection taken, no transaction begun); (3) after a
// failed write nothing more is written: add() and finish() keep returning the
// first error, so the session holds exactly the batches committed before it.
//
// Errors are the access layer's texts (lib db/pool.h). A BatchWriter belongs
// to one command; the pool may be shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/files_index/index_entry.h"
#include "db/pool.h"
#include "lib/json.h"
#include "lib/result.h"

namespace tsl {

enum class IndexTable { kFiles, kDirs };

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
Json to_json(const IndexResult& result);  // {"sessionId":..,"totalFiles":..}

// The batched writing shared by the four index commands (see the design note).
class BatchWriter {
 public:
  BatchWriter(db::DbPool& pool, IndexTable table, std::string session_id);

  // Clears the session. Call once, before the first add().
  Status clear();
  // Appends a row; writes the batch when it then holds 500 rows.
  Status add(IndexEntry row);
  // Writes the rows left over, if any.
  Status finish();

  // Rows appended so far.
  std::uint64_t count() const { return count_; }
  IndexResult result() const { return {session_id_, count_}; }

 private:
  Status flush();

  db::DbPool& pool_;
  IndexTable table_;
  std::string session_id_;
  std::vector<IndexEntry> batch_;
  std::uint64_t count_ = 0;
  std::optional<std::string> failed_;
};

}  // namespace tsl
