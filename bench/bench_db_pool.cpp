// Connection pool benchmark: rows of the files index inserted through
// DbPool transactions of 500 rows, against a plain sqlite3 loop with one
// prepared statement over the same schema in the same run (the floor); and
// the cost of a pool round trip for a one-row query.
//
//   build/bin/bench_db_pool [rows] [passes]
//
// Each pass uses fresh database files in write-ahead-log mode. Prints the
// median of each case and the ratios.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/pool.h"

#include "bench_timing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::median;

// The index on session_id makes each insert update a second b-tree, and it lets the round-trip
// query find its session without scanning the table.
constexpr const char* kSchema =
    "CREATE TABLE files_index (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL, path TEXT NOT NULL,"
    " name TEXT NOT NULL, extension TEXT NOT NULL, dir TEXT NOT NULL);"
    "CREATE INDEX idx_files_index_session_id ON files_index (session_id);";
constexpr const char* kInsert =
    "INSERT INTO files_index (session_id, path, name, extension, dir) VALUES (?, ?, ?, ?, ?)";
constexpr int kBatch = 500;
// Each inserted row carries this one session, so the round-trip query for "none" matches nothing
// and its count costs the same however many rows were inserted.
const std::string kSession = "6f1c2a9e-4b7d-4e21-9a53-0c8d7e6f5a41";

// Spreads the rows over 2,000 folders: i = 2001 gives folder1/IMG_2001.jpg.
std::string path_of(int i) { return "/data/photos/2024/folder" + std::to_string(i % 2000) + "/IMG_" + std::to_string(i) + ".jpg"; }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The clock covers the transactions alone; opening, creating the schema and preparing the
// statement come before it starts.
double floor_insert(const fs::path& file, int rows) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // Has to follow the schema, since SQLite resolves table and column names while preparing.
  sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
  auto start = Clock::now();
  // The last batch may be short: 1,200 rows give batches starting at 0, 500 and 1000, the third
  // holding 200.
  for (int i = 0; i < rows; i += kBatch) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int j = i; j < std::min(rows, i + kBatch); ++j) {
      std::string path = path_of(j), name = "IMG_" + std::to_string(j), dir = "/data/photos/2024";
      // SQLITE_TRANSIENT makes SQLite copy the text during the bind, and -1 has it measure up to
      // the terminating NUL.
      sqlite3_bind_text(stmt, 1, kSession.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 4, "jpg", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 5, dir.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(stmt);
      // A stepped statement must be reset before its parameters can be bound again for the next
      // row.
      sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Taken before the close, which in write-ahead-log mode can copy the log back into the database.
  double s = seconds_since(start);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return s;
}

double pool_insert(const fs::path& file, int rows) {
  auto pool = tsl::db::DbPool::open(file);
  if (!pool) {
    std::fprintf(stderr, "%s\n", pool.error().c_str());
    std::exit(1);
  }
  (void)(*pool)->execute(kSchema);
  auto start = Clock::now();
  for (int i = 0; i < rows; i += kBatch) {
    // Scoped to one batch, so each transaction object is gone before the next one begins.
    auto tx = (*pool)->begin();
    for (int j = i; j < std::min(rows, i + kBatch); ++j) {
      auto r = (*tx)->execute(kInsert, {kSession, path_of(j), "IMG_" + std::to_string(j), std::string("jpg"),
                                        std::string("/data/photos/2024")});
      if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        std::exit(1);
      }
    }
    (void)(*tx)->commit();
  }
  // The value is computed before the pool is destroyed, so closing stays untimed here too.
  return seconds_since(start);
}

// Microseconds per one-row query taken through the pool (acquire, test,
// statement, release).
double pool_round_trip(const fs::path& file, int queries) {
  // Expects a file where pool_insert has already created files_index.
  auto pool = tsl::db::DbPool::open(file);
  auto start = Clock::now();
  for (int i = 0; i < queries; ++i)
    (void)(*pool)->fetch_optional("SELECT COUNT(*) FROM files_index WHERE session_id = ?", {std::string("none")});
  // For example, 0.5 s over 20,000 queries gives 25 us each.
  return seconds_since(start) * 1e6 / queries;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 200'000;
  const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
  // The process id keeps simultaneous runs out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("bench-db-pool-" + std::to_string(::getpid()));
  std::vector<double> floor_s, pool_s, trip_us;
  for (int p = 0; p < passes; ++p) {
    // The schema has no IF NOT EXISTS, so a database left from the previous pass would make its
    // CREATE statements fail.
    fs::remove_all(dir);
    fs::create_directories(dir);
    floor_s.push_back(floor_insert(dir / "floor.db", rows));
    pool_s.push_back(pool_insert(dir / "pool.db", rows));
    trip_us.push_back(pool_round_trip(dir / "pool.db", 20'000));
  }
  fs::remove_all(dir);
  double f = median(floor_s), q = median(pool_s);
  std::printf("insert %d rows, %d-row transactions, median of %d passes\n", rows, kBatch, passes);
  std::printf("  sqlite3 loop (floor)   %8.1f ms  %9.0f rows/s\n", f * 1e3, rows / f);
  // A ratio above 1 means the pool is slower: 0.6 s against 0.5 s prints 1.20x.
  std::printf("  DbPool transactions    %8.1f ms  %9.0f rows/s  (%.2fx the floor)\n", q * 1e3, rows / q, q / f);
  std::printf("one-row query through the pool: %.1f us\n", median(trip_us));
}
