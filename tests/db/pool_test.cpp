/*
 * Drives a connection pool over real SQLite files, with a fresh temporary folder for each
 * database, and checks results, exact error texts and connection counts. Tests open a pool through
 * open_ok, then send statements either through the pool, which borrows a connection for one call,
 * or through a transaction from begin(), which keeps its connection until it finishes or is
 * destroyed. Holding such transactions is how the tests use up the pool and make other callers
 * wait. The tests of timeouts, queueing and expiry use real sleeps, so a changed limit needs its
 * sleep changed with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "db/pool.h"
#include "support/fs_fixtures.h"

namespace tsl::db {
namespace {

using namespace std::chrono_literals;
using tsl::testing::TempDir;

// A failed open is recorded but cannot end the calling test, because gtest's ASSERT macros need a
// function that returns void. The null result carries the failure back, which is why callers
// follow with ASSERT_TRUE(pool) before using it.
std::shared_ptr<DbPool> open_ok(const std::filesystem::path& file, PoolOptions options = {}) {
  auto pool = DbPool::open(file, options);
  EXPECT_TRUE(pool.ok()) << pool.error();
  return pool.ok() ? *pool : nullptr;
}

std::string scalar_text(Executor& e, const std::string& sql) {
  auto row = e.fetch_optional(sql);
  EXPECT_TRUE(row.ok()) << row.error();
  if (!row.ok() || !row->has_value()) return "<none>";
  return (*row)->text(0);
}

TEST(DbPool, ANewFileIsCreatedInWalModeWithForeignKeysAndBusyTimeout) {
  TempDir dir;
  auto pool = open_ok(dir / "tsl.db");
  ASSERT_TRUE(pool);
  EXPECT_TRUE(std::filesystem::exists(dir / "tsl.db"));
  EXPECT_EQ(scalar_text(*pool, "PRAGMA journal_mode"), "wal");
  // SQLite keeps the journal mode in the file, but foreign_keys and busy_timeout belong to a
  // connection, so they must be set again on each one the pool opens.
  EXPECT_EQ(scalar_text(*pool, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar_text(*pool, "PRAGMA busy_timeout"), "5000");
  // Opening the pool opened exactly one connection and left it idle.
  EXPECT_EQ(pool->open_connections(), 1u);
  EXPECT_EQ(pool->idle_connections(), 1u);
}

TEST(DbPool, OpenErrorsAreTheAccessLayersTexts) {
  TempDir dir;
  // A folder that does not exist cannot hold a new file.
  auto missing = DbPool::open(dir / "no" / "such" / "tsl.db");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "error returned from database: (code: 14) unable to open database file");

  // Without create-if-missing, a missing file is not created.
  PoolOptions no_create;
  no_create.create_if_missing = false;
  auto absent = DbPool::open(dir / "absent.db", no_create);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), "error returned from database: (code: 14) unable to open database file");
  // The error alone would not show whether the failed open left an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.db"));

  // A file that is not a database fails at open and is left as it was.
  {
    // The inner scope closes the stream, so all 8192 bytes are written before the pool opens the
    // file.
    std::ofstream junk(dir / "junk.db", std::ios::binary);
    junk << std::string(8192, 'x');
  }
  auto junk = DbPool::open(dir / "junk.db");
  ASSERT_FALSE(junk.ok());
  // SQLite itself does not read the header when a file is opened. Getting code 26 here means that
  // opening the pool already makes SQLite read the file, so a bad one is not first noticed by a
  // later query.
  EXPECT_EQ(junk.error(), "error returned from database: (code: 26) file is not a database");
  EXPECT_EQ(std::filesystem::file_size(dir / "junk.db"), 8192u);
}

TEST(DbPool, StatementsBindByPositionAndReportChangesAndErrors) {
  TempDir dir;
  auto pool = open_ok(dir / "tsl.db");
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT)").ok());
  for (int i = 1; i <= 3; ++i) {
    auto n = pool->execute("INSERT INTO t (id, name, note) VALUES (?, ?, ?)",
                           {std::int64_t{i}, "n" + std::to_string(i), nullptr});
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(*n, 1);
  }
  auto changed = pool->execute("UPDATE t SET note = ? WHERE id >= ?", {std::string("x"), std::int64_t{2}});
  ASSERT_TRUE(changed.ok());
  // Ids 2 and 3 satisfy id >= 2, so two rows change.
  EXPECT_EQ(*changed, 2);
  // A statement that changes nothing reports 0, not the count of the last one.
  auto none = pool->execute("CREATE TABLE u (a)");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0);

  auto rows = pool->fetch_all("SELECT id, name, note FROM t ORDER BY id");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].integer(0), 1);
  EXPECT_EQ((*rows)[0].text(1), "n1");
  EXPECT_TRUE((*rows)[0].is_null(2));
  EXPECT_EQ((*rows)[2].text(2), "x");
  EXPECT_TRUE((*rows)[1].get_integer(0).ok());
  // Column 1 holds "n2". The get_ accessors check the stored type and return an error, where a
  // plain conversion would quietly yield a number.
  auto wrong = (*rows)[1].get_integer(1);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "error occurred while decoding column 1: mismatched types; expected INTEGER, found TEXT");
  EXPECT_FALSE((*rows)[0].get_text(2).ok());  // null is no text

  // Finding no row is a success with an empty optional, distinct from a failed query.
  auto empty = pool->fetch_optional("SELECT id FROM t WHERE id = ?", {std::int64_t{99}});
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());

  // The codes are SQLite's extended ones, which tell constraints apart: 1555 is 19 + 6 * 256 for a
  // primary key, 1299 is 19 + 5 * 256 for NOT NULL. The two parameter-count errors lack the
  // database prefix because the access layer raises them; SQLite would treat an unbound parameter
  // as null.
  struct Case {
    const char* sql;
    std::vector<Value> params;
    const char* error;
  } cases[] = {
      {"SELEC 1", {}, "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"INSERT INTO t (id, name) VALUES (?, ?)",
       {std::int64_t{1}, std::string("dup")},
       "error returned from database: (code: 1555) UNIQUE constraint failed: t.id"},
      {"INSERT INTO t (id, name) VALUES (?, ?)",
       {std::int64_t{7}, nullptr},
       "error returned from database: (code: 1299) NOT NULL constraint failed: t.name"},
      {"SELECT * FROM nowhere", {}, "error returned from database: (code: 1) no such table: nowhere"},
      {"SELECT ?", {}, "statement expects 1 parameters, 0 given"},
      {"SELECT 1", {std::int64_t{1}}, "statement expects 0 parameters, 1 given"},
  };
  for (const auto& c : cases) {
    auto r = pool->execute(c.sql, c.params);
    ASSERT_FALSE(r.ok()) << c.sql;
    EXPECT_EQ(r.error(), c.error) << c.sql;
  }
  // A failed statement leaves the cached statement usable.
  EXPECT_EQ(pool->fetch_all("SELECT id FROM t")->size(), 3u);
}

TEST(DbPool, ATextOfSeveralStatementsRunsThemInOrder) {
  TempDir dir;
  auto pool = open_ok(dir / "tsl.db");
  ASSERT_TRUE(pool);
  // The second statement needs the column the first one adds: statements are
  // prepared one at a time.
  auto r = pool->execute(
      "CREATE TABLE m (a TEXT);\n-- a comment\nALTER TABLE m ADD COLUMN b TEXT NOT NULL DEFAULT 'z';\n"
      "INSERT INTO m (a, b) VALUES (?, ?);\nINSERT INTO m (a) VALUES (?);\n",
      {std::string("1"), std::string("2"), std::string("3")});
  // The parameters are shared out in order: the first INSERT has two placeholders and takes "1"
  // and "2", the second takes "3".
  ASSERT_TRUE(r.ok()) << r.error();
  // The count is the sum over the whole text: one row from each INSERT, nothing from CREATE and
  // ALTER.
  EXPECT_EQ(*r, 2);
  auto rows = pool->fetch_all("SELECT a, b FROM m ORDER BY a");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].text(1), "z");
}

TEST(DbPool, TransactionsCommitOrRollBackWhenDropped) {
  TempDir dir;
  auto pool = open_ok(dir / "tsl.db");
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (v INTEGER UNIQUE)").ok());
  {
    auto tx = pool->begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (1)").ok());
    ASSERT_TRUE((*tx)->commit().ok());
    // If this ran outside the finished transaction it would store 2 for good, and the insert of 2
    // in the next block would then break the UNIQUE rule.
    EXPECT_FALSE((*tx)->execute("INSERT INTO t VALUES (2)").ok());  // finished
  }
  {
    auto tx = pool->begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (2)").ok());
    // The value 1 was committed by the first block. The constraint failure undoes just this
    // statement, so the 2 is still pending when the transaction is dropped.
    EXPECT_FALSE((*tx)->execute("INSERT INTO t VALUES (1)").ok());  // unique fails
    // dropped without commit
  }
  {
    auto tx = pool->begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (3)").ok());
    // dropped without commit and without any error
  }
  auto rows = pool->fetch_all("SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(rows.ok());
  // Both dropped transactions must be undone: 2 after a failed statement, 3 after none.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].integer(0), 1);

  // A "BEGIN" sent through a pool call does not leak into the next caller:
  // the connection comes back in auto-commit mode.
  ASSERT_TRUE(pool->execute("BEGIN").ok());
  ASSERT_TRUE(pool->execute("INSERT INTO t VALUES (4)").ok());
  // A second pool has its own connections and sees committed rows only. It finds 1 and 4; had the
  // BEGIN stayed open on the first pool's connection, 4 would be invisible here.
  auto other = DbPool::open(dir / "tsl.db");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ((*other)->fetch_all("SELECT v FROM t")->size(), 2u);
}

TEST(DbPool, AtMostTheLimitIsOpenAndTheNextCallerTimesOut) {
  TempDir dir;
  PoolOptions options;
  options.acquire_timeout = 200ms;
  auto pool = open_ok(dir / "tsl.db", options);
  ASSERT_TRUE(pool);
  std::vector<std::unique_ptr<Transaction>> held;
  // Ten is the default limit, since the options leave max_connections alone. All ten can begin
  // together because beginning does not take SQLite's single write lock.
  for (int i = 0; i < 10; ++i) {
    auto tx = pool->begin();
    ASSERT_TRUE(tx.ok()) << tx.error();
    held.push_back(std::move(*tx));
  }
  EXPECT_EQ(pool->open_connections(), 10u);
  auto start = std::chrono::steady_clock::now();
  auto eleventh = pool->fetch_all("SELECT 1");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(eleventh.ok());
  EXPECT_EQ(eleventh.error(), "pool timed out while waiting for an open connection");
  // Allows 10 ms of slack below the 200 ms timeout while still showing that the caller waited.
  EXPECT_GE(waited, 190ms);
  EXPECT_EQ(pool->open_connections(), 10u);

  // A connection handed back serves the next caller without opening another.
  held.pop_back();
  EXPECT_TRUE(pool->fetch_all("SELECT 1").ok());
  EXPECT_EQ(pool->open_connections(), 10u);
}

TEST(DbPool, WaitingCallersAreServedInArrivalOrder) {
  TempDir dir;
  PoolOptions options;
  options.max_connections = 1;
  auto pool = open_ok(dir / "tsl.db", options);
  ASSERT_TRUE(pool);
  auto holder = pool->begin();
  ASSERT_TRUE(holder.ok());

  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // The transaction is declared before the lock and so is destroyed after it. Each thread
      // therefore records its number while it still holds the only connection, and the recorded
      // order is the order of service.
      auto tx = pool->begin();
      ASSERT_TRUE(tx.ok()) << tx.error();
      std::lock_guard lock(m);
      order.push_back(i);
    });
    std::this_thread::sleep_for(40ms);  // let thread i queue before i+1
  }
  // Destroying the held transaction returns the connection and starts the chain through the four
  // waiting threads.
  holder->reset();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(DbPool, IdleAndRetiredConnectionsAreNotReused) {
  // A TEMP table lives on one connection only: seeing it tells whether the
  // same connection served the call.
  struct Case {
    const char* name;
    // Each case shortens one limit to 50 ms and leaves the other at a minute, so an expired
    // connection can be put down to one cause.
    std::chrono::milliseconds idle, lifetime;
  } cases[] = {{"idle limit", 50ms, 60'000ms}, {"lifetime limit", 60'000ms, 50ms}};
  for (const auto& c : cases) {
    TempDir dir;
    PoolOptions options;
    options.max_connections = 1;
    options.idle_timeout = c.idle;
    options.max_lifetime = c.lifetime;
    auto pool = open_ok(dir / "tsl.db", options);
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TEMP TABLE marker (x)").ok());
    // Confirms that the connection is reused while fresh; without this, the later failure would
    // prove nothing about expiry.
    EXPECT_TRUE(pool->fetch_all("SELECT * FROM marker").ok()) << c.name;
    std::this_thread::sleep_for(120ms);
    auto r = pool->fetch_all("SELECT * FROM marker");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), "error returned from database: (code: 1) no such table: marker") << c.name;
    // The old connection was replaced, not kept beside the new one.
    EXPECT_EQ(pool->open_connections(), 1u) << c.name;
  }
}

TEST(DbPool, IdleConnectionsAreClosedWithoutFurtherUse) {
  TempDir dir;
  PoolOptions options;
  options.idle_timeout = 100ms;
  auto pool = open_ok(dir / "tsl.db", options);
  ASSERT_TRUE(pool);
  {
    // Holding two transactions at once forces a second connection to be opened; one after the
    // other would share the first.
    auto a = pool->begin();
    auto b = pool->begin();
    ASSERT_TRUE(a.ok() && b.ok());
  }
  EXPECT_EQ(pool->idle_connections(), 2u);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(pool->open_connections(), 0u);
  EXPECT_EQ(pool->idle_connections(), 0u);
  // A pool that has dropped to zero connections opens a new one on demand.
  EXPECT_TRUE(pool->fetch_all("SELECT 1").ok());
}

TEST(DbPool, AClosedPoolRefusesCallersAndWakesWaiters) {
  TempDir dir;
  PoolOptions options;
  options.max_connections = 1;
  auto pool = open_ok(dir / "tsl.db", options);
  ASSERT_TRUE(pool);
  auto holder = pool->begin();
  ASSERT_TRUE(holder.ok());
  std::string waiter_error;
  std::thread waiter([&] {
    auto r = pool->fetch_all("SELECT 1");
    // The string needs no lock because it is read only after the thread is joined.
    waiter_error = r.ok() ? "ok" : r.error();
  });
  // Gives the waiter time to queue. If it came late it would get the same error from the closed
  // pool, but waking a waiter would go untested.
  std::this_thread::sleep_for(50ms);
  pool->close();
  waiter.join();
  EXPECT_EQ(waiter_error, "attempted to acquire a connection on a closed pool");
  auto later = pool->execute("SELECT 1");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "attempted to acquire a connection on a closed pool");
  // The lent connection still works until it is given back, then closes.
  EXPECT_TRUE((*holder)->execute("CREATE TABLE t (a)").ok());
  EXPECT_TRUE((*holder)->commit().ok());
  // The holder is still in scope, so it is the commit that gives the connection back, not the
  // destructor.
  EXPECT_EQ(pool->open_connections(), 0u);
}

TEST(DbPool, ManyWritersAtOnceLoseNothing) {
  TempDir dir;
  auto pool = open_ok(dir / "tsl.db");
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (w INTEGER, i INTEGER)").ok());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // With 24 threads for at most 10 connections, callers queue for a connection and the writers
  // among them also compete for SQLite's one write lock.
  for (int w = 0; w < 24; ++w) {
    threads.emplace_back([&, w] {
      for (int batch = 0; batch < 5; ++batch) {
        auto tx = pool->begin();
        // Failures are counted, not asserted, so a thread carries on with its remaining batches.
        if (!tx.ok()) {
          ++failures;
          continue;
        }
        for (int i = 0; i < 20; ++i)
          if (!(*tx)->execute("INSERT INTO t VALUES (?, ?)", {std::int64_t{w}, std::int64_t{i}}).ok()) ++failures;
        if (!(*tx)->commit().ok()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(scalar_text(*pool, "SELECT count(*) FROM t"), std::to_string(24 * 5 * 20));
  EXPECT_LE(pool->open_connections(), 10u);
}

}  // namespace
}  // namespace tsl::db
