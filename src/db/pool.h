// DbPool: the shared SQLite connection pool of tsl.db.
//
//   auto pool = DbPool::open(dir / "tsl.db", PoolOptions{});
//   auto n = (*pool)->execute("DELETE FROM files_index WHERE session_id = ?", {session});
//   auto tx = (*pool)->begin();           // "BEGIN"
//   tx->execute("INSERT ...", {...});
//   auto s = tx->commit();                 // "COMMIT"; a dropped transaction rolls back
//
// Errors are the access layer's display texts:
//   "error returned from database: (code: N) message"
//   "pool timed out while waiting for an open connection"
//   "attempted to acquire a connection on a closed pool"
//
// Thread-safe: any thread may use the pool; a Transaction belongs to one
// caller at a time. Calls block the calling thread (commands that use the
// pool run on runtime workers, never on the main thread of the window).
//
// ---------------------------------------------------------------------------
// Design note
//
// Terms:
//  * connection: one sqlite3 handle with its settings applied (foreign keys
//    on, busy timeout) and its cache of prepared statements. A connection is
//    used by one thread at a time, so handles are opened without SQLite's own
//    per-connection mutex.
//  * slot: the right to hold one open connection. The pool has
//    max_connections slots; `open_count` counts the slots in use, whether
//    the connection is idle, lent out or still being opened.
//  * idle: a connection in the pool, not lent out, with the time it came
//    back. Idle connections are kept most-recently-used first.
//  * lease: a connection lent to a caller (a pool call or a Transaction);
//    it comes back to the pool when the lease ends.
//  * waiter: a caller that found no idle connection and no free slot. Waiters
//    stand in one FIFO queue and are served strictly in arrival order.
//  * grant: what a waiter is given when served: either a connection handed
//    over directly by its previous holder, or a free slot to open one with.
//
// Invariants (checked by check_invariants() in debug builds):
//  1. open_count <= max_connections, and open_count >= idle.size().
//  2. While the queue of waiters is not empty, no connection is idle: a
//     connection that comes back goes to the first waiter at once.
//  3. A newcomer never overtakes a waiter: with waiters queued it queues too.
//  4. An idle connection is in auto-commit mode; a connection whose
//     transaction could not be rolled back is closed, never reused.
//  5. A connection past its idle time or its lifetime is never lent out; it
//     is closed when met (at acquire, and when it comes back).
//  6. Before a connection is lent out it passes a test query; one that fails
//     is closed and its slot used to open a fresh one.
//
// States of the pool:
//   open --close()--> closed. While closed every acquisition fails with
//   "attempted to acquire a connection on a closed pool", waiters are woken
//   with that error, idle connections are closed at once and lent ones when
//   their lease ends. Destroying the pool closes it.
//
// States of a connection:
//   opening (slot taken) -> lent <-> idle -> closed
//   (expired or broken connections go straight to closed; their slot goes to
//   the first waiter, who opens a connection of its own with it).
//
// Idle and lifetime limits: a reaper thread of the pool closes idle
// connections when they expire; an expired connection met at acquisition or
// return is closed there. The reaper stops when the pool closes and is
// joined when the pool is destroyed.
// ---------------------------------------------------------------------------
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/result.h"

namespace tsl::db {

// A bound parameter or a column value. Columns that SQLite stores as REAL
// come back as their text; BLOB columns as their bytes in a string. A string
// parameter is bound as TEXT (use CAST(? AS BLOB) to store bytes as a BLOB).
using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

// One result row; columns by position.
struct Row {
  std::vector<Value> columns;
  // The column as text (integers formatted, null as empty).
  std::string text(std::size_t i) const;
  std::int64_t integer(std::size_t i) const;
  bool is_null(std::size_t i) const;

  // Strict reads: the column must hold a text (resp. an integer); anything
  // else, null included, is the access layer's decoding error:
  // "error occurred while decoding column N: mismatched types; ..."; a text
  // that is not UTF-8 gives "error occurred while decoding column N: invalid
  // utf-8 sequence of K bytes from index I" (or "incomplete utf-8 byte
  // sequence from index I"), so nothing undecodable reaches a store or a
  // reply.
  Result<std::string> get_text(std::size_t i) const;
  // Columns 0 to count - 1, each read with get_text; the first failure wins.
  Result<std::vector<std::string>> get_texts(std::size_t count) const;
  Result<std::int64_t> get_integer(std::size_t i) const;
};

struct PoolOptions {
  unsigned max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{10 * 60'000};
  std::chrono::milliseconds max_lifetime{30 * 60'000};
  std::chrono::milliseconds busy_timeout{5'000};
  // When the file does not exist, create it (in write-ahead-log mode).
  bool create_if_missing = true;
};

// The access layer's error display for an error that SQLite reports:
// "error returned from database: (code: N) message".
std::string database_error_text(int code, std::string_view message);

inline constexpr const char* kPoolTimedOutText = "pool timed out while waiting for an open connection";
inline constexpr const char* kPoolClosedText = "attempted to acquire a connection on a closed pool";
inline constexpr const char* kRowNotFoundText = "no rows returned by a query that expected to return at least one row";

// True iff `file` exists (the database "exists" when its file does).
bool database_exists(const std::filesystem::path& file);

// Creates an empty database file in write-ahead-log mode and closes it again.
// A new file is readable by its owner only (0600), and so are the log and
// shared-memory files SQLite makes beside it.
Status create_database(const std::filesystem::path& file);

class Connection;  // one open SQLite connection with its statement cache

// The statement interface shared by the pool (auto-commit) and transactions.
// A text may hold several statements; they run in order, and the parameters
// are taken by the statements in turn ("?" bound by position).
class Executor {
 public:
  virtual ~Executor() = default;
  // Runs a statement; returns the number of rows it changed.
  virtual Result<std::int64_t> execute(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  // Runs a query; returns all rows.
  virtual Result<std::vector<Row>> fetch_all(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  // Runs a query; returns its first row, or none when it has no row.
  virtual Result<std::optional<Row>> fetch_optional(std::string_view sql, const std::vector<Value>& params = {}) = 0;
};

class Transaction;

class DbPool : public Executor, public std::enable_shared_from_this<DbPool> {
 public:
  // Opens the pool over `file` (creating it when allowed); connections are
  // opened on demand, the first one before this returns to check the file.
  static Result<std::shared_ptr<DbPool>> open(const std::filesystem::path& file, PoolOptions options = {});

  // Each call takes a free connection in auto-commit mode and gives it back.
  Result<std::int64_t> execute(std::string_view sql, const std::vector<Value>& params = {}) override;
  Result<std::vector<Row>> fetch_all(std::string_view sql, const std::vector<Value>& params = {}) override;
  Result<std::optional<Row>> fetch_optional(std::string_view sql, const std::vector<Value>& params = {}) override;

  // Takes a connection and sends "BEGIN".
  Result<std::unique_ptr<Transaction>> begin();

  // Closes the pool: idle connections close now, busy ones when given back;
  // later acquisitions fail.
  void close();
  bool is_closed() const;

  // Connections open right now (idle, lent out or being opened).
  unsigned open_connections() const;
  // Connections idle in the pool right now.
  unsigned idle_connections() const;

  ~DbPool() override;

  struct Impl;

 private:
  explicit DbPool(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class Transaction;
};

// A transaction on one connection. Dropped without a successful commit, it
// is rolled back ("ROLLBACK") before its connection returns to the pool.
class Transaction : public Executor {
 public:
  Result<std::int64_t> execute(std::string_view sql, const std::vector<Value>& params = {}) override;
  Result<std::vector<Row>> fetch_all(std::string_view sql, const std::vector<Value>& params = {}) override;
  Result<std::optional<Row>> fetch_optional(std::string_view sql, const std::vector<Value>& params = {}) override;
  // Sends "COMMIT". On failure the transaction is still rolled back when
  // dropped.
  Status commit();
  ~Transaction() override;

  struct Impl;
  explicit Transaction(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tsl::db
