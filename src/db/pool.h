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
// caller at a time.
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

// A bound parameter or a column value.
using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

// One result row; columns by position.
struct Row {
  std::vector<Value> columns;
  // The column as text (integers formatted, null as empty).
  std::string text(std::size_t i) const;
  std::int64_t integer(std::size_t i) const;
  bool is_null(std::size_t i) const;
};

struct PoolOptions {
  unsigned max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{10 * 60'000};
  std::chrono::milliseconds max_lifetime{30 * 60'000};
  std::chrono::milliseconds busy_timeout{5'000};
  bool create_if_missing = true;
};

class Connection;  // one open SQLite connection with its statement cache

// The statement interface shared by the pool (auto-commit) and transactions.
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
  Status commit();
  ~Transaction() override;

  struct Impl;
  explicit Transaction(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tsl::db
