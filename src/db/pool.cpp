/*
 * Lends SQLite connections to many threads, caps how many are open, and runs SQL on them with
 * automatic commit or inside a transaction. A pool call goes through acquire, which yields a Lease
 * on one Connection; Connection::run prepares or reuses statements, binds parameters and collects
 * rows; dropping the Lease hands the connection to Shared::release. Shared holds the idle list,
 * the waiter queue and the slot count under one mutex, and slow work such as opening, testing and
 * closing handles is done with that mutex released. A reaper thread started by DbPool::open closes
 * expired idle connections, so the destructor closes the pool first and then joins it.
 */
#include "db/pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tsl::db {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string database_error_text(int code, std::string_view message) {
  return "error returned from database: (code: " + std::to_string(code) + ") " + std::string(message);
}

// ---- rows ----

std::string Row::text(std::size_t i) const {
  // An index past the last column throws std::out_of_range here, whereas the get_ methods return
  // an error for it.
  const Value& v = columns.at(i);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  return {};
}

// Lenient read that never reports a bad value: text is parsed from its start, so "12abc" gives 12,
// while "abc", a leading space, an overflowing number and null all give 0.
std::int64_t Row::integer(std::size_t i) const {
  const Value& v = columns.at(i);
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::int64_t out = 0;
    std::from_chars(s->data(), s->data() + s->size(), out);
    return out;
  }
  return 0;
}

// Tells null apart from an empty string, which text() returns alike.
bool Row::is_null(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(columns.at(i)); }

namespace {

// Blobs and reals are held as strings after read_row, so they are reported as TEXT too.
const char* type_name(const Value& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) return "NULL";
  if (std::holds_alternative<std::int64_t>(v)) return "INTEGER";
  return "TEXT";
}

// For a null in column 2 read as text the message ends "column 2: mismatched types; expected TEXT,
// found NULL".
Err decode_error(std::size_t i, const char* expected, const Value& found) {
  return Err("error occurred while decoding column " + std::to_string(i) + ": mismatched types; expected " +
             expected + ", found " + type_name(found));
}

// Why `s` is not UTF-8, in the words of the access layer's text decoder
// ("invalid utf-8 sequence of N bytes from index I", or "incomplete utf-8
// byte sequence from index I" for a text cut inside a character); none when
// it is UTF-8. N is the length of the longest start of a well-formed
// sequence before the offending byte (at least 1).
std::optional<std::string> utf8_error(std::string_view s) {
  // Read as unsigned, because a plain char may be signed and the comparisons with 0x80 and above
  // would then fail.
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Stays 0 for a byte that cannot start a sequence (0x80 to 0xC1, 0xF5 to 0xFF), which is then
    // reported as 1 bad byte.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // The narrowed second-byte ranges reject overlong forms (after 0xE0 and 0xF0), surrogates
    // (after 0xED) and code points above U+10FFFF (after 0xF4).
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    std::size_t bad = len == 0 ? 1 : 0;
    for (std::size_t k = 1; bad == 0 && k < len; ++k) {
      // Reached only if the bytes present were all acceptable: E2 82 at the end of the text is
      // incomplete from its first byte.
      if (i + k >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
      // k equals the number of good bytes before the offending one: for E2 82 41 the third byte
      // fails at k = 2, giving "invalid utf-8 sequence of 2 bytes".
      if (b[i + k] < low || b[i + k] > high) bad = k;
    }
    if (bad != 0)
      return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " + std::to_string(i);
    i += len;
  }
  return std::nullopt;
}

}  // namespace

// Checks run in the order index, type, encoding, so the encoding is examined only for a value that
// is held as a string.
Result<std::string> Row::get_text(std::size_t i) const {
  if (i >= columns.size()) return Err("no column found for index " + std::to_string(i));
  const auto* s = std::get_if<std::string>(&columns[i]);
  if (s == nullptr) return decode_error(i, "TEXT", columns[i]);
  if (auto why = utf8_error(*s)) return Err("error occurred while decoding column " + std::to_string(i) + ": " + *why);
  return *s;
}

// Columns beyond count are ignored, and a failure discards the texts already read.
Result<std::vector<std::string>> Row::get_texts(std::size_t count) const {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto t = get_text(i);
    if (!t) return t.err();
    out.push_back(std::move(*t));
  }
  return out;
}

// Does no conversion: a column holding the text "12" is an error here, while integer() would
// return 12.
Result<std::int64_t> Row::get_integer(std::size_t i) const {
  if (i >= columns.size()) return Err("no column found for index " + std::to_string(i));
  if (const auto* n = std::get_if<std::int64_t>(&columns[i])) return *n;
  return decode_error(i, "INTEGER", columns[i]);
}

// ---- one connection ----

namespace {

// An empty range counts as blank, so a statement that ends exactly at the end of the text is
// recognised as the last one. SQL comments do not count as blank.
bool is_blank(const char* p, const char* end) {
  return std::all_of(p, end, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; });
}

// Reads the handle's most recent error, so call it before any other SQLite call on that handle can
// replace the error.
Err handle_error(sqlite3* db) { return Err(database_error_text(sqlite3_extended_errcode(db), sqlite3_errmsg(db))); }

}  // namespace

// Owns one sqlite3 handle and its prepared statements, and has no locking of its own: whoever
// holds the unique_ptr is its only user. Statements are cached under their complete SQL text, so
// texts that differ by a single space take separate entries.
class Connection {
 public:
  static constexpr std::size_t kCacheCapacity = 100;

  static Result<std::unique_ptr<Connection>> open(const fs::path& file, int flags, std::chrono::milliseconds busy) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite can fail without producing a handle, and then only the return code is available.
      // The message is copied before the close because it belongs to the handle.
      Err e = db ? handle_error(db) : Err(database_error_text(rc, sqlite3_errstr(rc)));
      sqlite3_close_v2(db);
      return e;
    }
    // From here the unique_ptr owns the handle, so a failing setup statement below closes it on
    // return, after the error has been built.
    std::unique_ptr<Connection> conn(new Connection(db));
    sqlite3_extended_result_codes(db, 1);
    // A statement that meets another connection's lock retries for this long before it fails as
    // busy.
    sqlite3_busy_timeout(db, static_cast<int>(busy.count()));
    // Foreign keys on; reading the schema version makes a file that is not a
    // database fail here rather than at the first command.
    for (const char* setup : {"PRAGMA foreign_keys = ON", "PRAGMA schema_version"}) {
      if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) return handle_error(db);
    }
    return conn;
  }

  // Statements are finalized first, since sqlite3_close_v2 keeps a handle alive for as long as
  // statements on it remain.
  ~Connection() {
    for (auto& entry : lru_) sqlite3_finalize(entry.stmt);
    sqlite3_close_v2(db_);
  }

  // SQLite turns auto-commit off between BEGIN and COMMIT or ROLLBACK, so this also notices a
  // BEGIN sent as ordinary SQL through the pool.
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

  // The test before hand-out: not stuck in a transaction and able to run a
  // statement.
  bool test() { return !in_transaction() && run("SELECT 1", {}, nullptr, false).ok(); }

  // Rolls back a transaction left open; true iff the connection is clean.
  bool rollback_if_open() {
    if (!in_transaction()) return true;
    // The result is ignored because the auto-commit state read afterwards decides whether the
    // rollback worked.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return !in_transaction();
  }

  // Runs every statement of `sql`. Rows are collected into `rows` when it is
  // given (only the first when `first_only`). Returns the rows changed.
  Result<std::int64_t> run(std::string_view sql, const std::vector<Value>& params, std::vector<Row>* rows,
                           bool first_only) {
    // Position in params shared by all statements of the text: with one "?" in the first statement
    // and two in the second, the first takes params[0] and the second params[1] and params[2].
    std::size_t next_param = 0;
    std::int64_t changed = 0;
    // Only texts with a single statement are cached, so a hit can be stepped as the last
    // statement. Splicing moves the entry to the front without invalidating the iterator kept in
    // index_.
    if (auto it = index_.find(std::string(sql)); it != index_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second);
      return step(it->second->stmt, params, next_param, true, rows, first_only, changed);
    }
    const char* p = sql.data();
    const char* end = sql.data() + sql.size();
    bool first = true;
    while (p < end) {
      sqlite3_stmt* stmt = nullptr;
      const char* tail = nullptr;
      // Each statement is prepared only after the previous one has run, so a later one can use a
      // table that an earlier one created.
      int rc = sqlite3_prepare_v3(db_, p, static_cast<int>(end - p), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
      if (rc != SQLITE_OK) return handle_error(db_);
      if (stmt == nullptr) {  // only blanks or comments left
        // No progress was made, and going on would loop forever.
        if (tail == p) break;
        p = tail;
        continue;
      }
      // False for "SELECT 1; -- note", since a comment follows. Such a text is not cached, and its
      // parameter count is checked after the loop instead.
      bool last = is_blank(tail, end);
      bool cached = first && last;
      // The cache owns the statement from here on, even if stepping it fails; step resets it, so
      // it can be used again. A statement that was not cached is finalized below before the result
      // is looked at, so an error does not leak it.
      if (cached) cache(std::string(sql), stmt);
      auto r = step(stmt, params, next_param, last, rows, first_only, changed);
      if (!cached) sqlite3_finalize(stmt);
      if (!r) return r;
      p = tail;
      first = false;
    }
    // Catches surplus parameters when no statement was marked as last. An empty text with one
    // parameter gives "statement expects 0 parameters, 1 given".
    if (next_param != params.size()) return arity_error(next_param, params.size());
    return changed;
  }

  // Both times feed Shared::expiry: this one never changes, while idle_since restarts whenever the
  // connection is returned.
  Clock::time_point created = Clock::now();
  Clock::time_point idle_since = Clock::now();

 private:
  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt;
  };

  explicit Connection(sqlite3* db) : db_(db) {}

  static Err arity_error(std::size_t expected, std::size_t given) {
    return Err("statement expects " + std::to_string(expected) + " parameters, " + std::to_string(given) +
               " given");
  }

  // Precondition: sql is not in the cache yet, which run ensures by looking it up first. When
  // full, the least recently used entry at the back goes, its index entry first because the key is
  // read from the list entry.
  void cache(std::string sql, sqlite3_stmt* stmt) {
    if (lru_.size() >= kCacheCapacity) {
      index_.erase(lru_.back().sql);
      sqlite3_finalize(lru_.back().stmt);
      lru_.pop_back();
    }
    lru_.push_front({std::move(sql), stmt});
    index_.emplace(lru_.front().sql, lru_.begin());
  }

  // Binds this statement's share of the parameters and steps it to its end.
  Result<std::int64_t> step(sqlite3_stmt* stmt, const std::vector<Value>& params, std::size_t& next_param,
                            bool last, std::vector<Row>* rows, bool first_only, std::int64_t& changed) {
    int count = sqlite3_bind_parameter_count(stmt);
    std::size_t needed = next_param + static_cast<std::size_t>(count);
    // Checked before binding, so a mismatch leaves this statement unrun. With two "?" and three
    // values in a single statement, needed is 2 and the error is "statement expects 2 parameters,
    // 3 given".
    if (needed > params.size() || (last && needed != params.size())) return arity_error(needed, params.size());
    // SQLite numbers parameters from 1, while params is indexed from 0.
    for (int i = 1; i <= count; ++i) {
      const Value& v = params[next_param++];
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        sqlite3_bind_int64(stmt, i, *n);
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on how
        // long the caller's string lives.
        sqlite3_bind_text64(stmt, i, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else {
        sqlite3_bind_null(stmt, i);
      }
    }
    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so a SELECT after a
    // five-row DELETE would still see 5. Comparing the running total ensures that only a statement
    // that changed something adds to the sum.
    sqlite3_int64 before = sqlite3_total_changes64(db_);
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        if (rows) rows->push_back(read_row(stmt));
        if (first_only && last) break;  // the caller wants the first row only
        continue;
      }
      if (rc == SQLITE_DONE) break;
      // The error is read before the reset and unbinding, which are further calls on the same
      // handle.
      Err e = handle_error(db_);
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      return e;
    }
    if (sqlite3_total_changes64(db_) != before) changed += sqlite3_changes64(db_);
    // A statement stopped at its first row is still active; without the reset it would hold its
    // read lock, and a cached one could not be bound again.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return changed;
  }

  static Row read_row(sqlite3_stmt* stmt) {
    Row row;
    int n = sqlite3_column_count(stmt);
    row.columns.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL: row.columns.emplace_back(nullptr); break;
        case SQLITE_INTEGER: row.columns.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i))); break;
        case SQLITE_BLOB: {
          const void* data = sqlite3_column_blob(stmt, i);
          int size = sqlite3_column_bytes(stmt, i);
          row.columns.emplace_back(std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)));
          break;
        }
        default: {  // TEXT, and REAL as its text
          const unsigned char* data = sqlite3_column_text(stmt, i);
          // The size must be asked for after sqlite3_column_text, because converting a REAL to
          // text changes the byte count.
          int size = sqlite3_column_bytes(stmt, i);
          row.columns.emplace_back(std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)));
          break;
        }
      }
    }
    return row;
  }

  sqlite3* db_;
  std::list<CacheEntry> lru_;  // most recently used first
  std::unordered_map<std::string, std::list<CacheEntry>::iterator> index_;
};

// The error_code overload does not throw: a path that cannot be examined counts as not existing.
bool database_exists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

// O_EXCL means that only a new file gets mode 0600; an existing one keeps its mode and content. A
// failure of this step is not reported by itself, and the SQLite open that follows decides the
// result.
Status create_database(const fs::path& file) {
  // The file is made private before SQLite opens it: its log and shared
  // memory files take the same mode.
  if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Status status = ok_status();
  if (rc != SQLITE_OK) {
    status = db ? handle_error(db) : Err(database_error_text(rc, sqlite3_errstr(rc)));
  } else {
    sqlite3_extended_result_codes(db, 1);
    // The journal mode is stored in the database file, so connections opened later use it without
    // setting it again.
    if (sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
      status = handle_error(db);
  }
  sqlite3_close_v2(db);
  return status;
}

// ---- the pool ----

namespace {

// Lives on the stack of the thread blocked in acquire, and the queue holds only a pointer to it.
// It is filled, unqueued and notified under the pool's mutex, so it cannot go away before the
// notifier is done. Having its own condition variable lets a grant wake exactly the chosen thread.
struct Waiter {
  std::condition_variable cv;
  std::unique_ptr<Connection> conn;  // handed over by its previous holder
  bool slot = false;                 // a free slot to open a connection with
  bool closed = false;               // the pool closed while waiting
  bool served() const { return conn || slot || closed; }
};

// State owned jointly by the DbPool and its leases, so a transaction can outlive the pool object
// and still give its connection back. The mutex guards the members that follow it; file and
// options are set before the pool is shared and not changed afterwards.
struct Shared {
  fs::path file;
  PoolOptions options;

  mutable std::mutex mutex;
  std::deque<std::unique_ptr<Connection>> idle;  // most recently returned first
  std::deque<Waiter*> waiters;                   // in arrival order
  unsigned open_count = 0;
  bool closed = false;
  std::condition_variable reaper_wake;  // signalled by close() and by an earlier expiry
  Clock::time_point reaper_deadline = Clock::time_point::max();
  std::thread reaper;

  // The earlier of the two limits counts: with a 30 minute lifetime and a 10 minute idle limit, a
  // connection returned at minute 25 expires at minute 30, not 35.
  Clock::time_point expiry(const Connection& c) const {
    return std::min(c.created + options.max_lifetime, c.idle_since + options.idle_timeout);
  }
  bool expired(const Connection& c, Clock::time_point now) const { return now >= expiry(c); }

  // Closes idle connections as they pass their idle time or lifetime, until
  // the pool closes. Idle connections exist only while nobody waits
  // (invariant 2), so the slots it frees go back to the count.
  void reap() {
    std::unique_lock lock(mutex);
    while (!closed) {
      // With nothing idle the thread still wakes hourly. An early or spurious wake does no harm:
      // nothing has expired, and the next deadline is computed afresh.
      auto next = Clock::now() + std::chrono::hours(1);
      for (const auto& c : idle) next = std::min(next, expiry(*c));
      reaper_deadline = next;
      reaper_wake.wait_until(lock, next);
      if (closed) break;
      std::vector<std::unique_ptr<Connection>> doomed;
      const auto now = Clock::now();
      for (auto it = idle.begin(); it != idle.end();) {
        if (expired(**it, now)) {
          doomed.push_back(std::move(*it));
          it = idle.erase(it);
          --open_count;
        } else {
          ++it;
        }
      }
      check_invariants();
      // Closing handles can touch the disk, so it happens unlocked. The pool may be closed
      // meanwhile, which the loop condition checks after relocking.
      lock.unlock();
      doomed.clear();
      lock.lock();
    }
  }

  void check_invariants() const {
    assert(open_count <= options.max_connections);
    assert(open_count >= idle.size());
    assert(waiters.empty() || idle.empty());
    assert(!closed || (idle.empty() && waiters.empty()));
  }

  // Gives up a slot: to the first waiter when one is queued. Lock held.
  void free_slot_locked() {
    // Passing a slot on leaves open_count as it is, because the slot only changes hands: with 10
    // of 10 in use it stays 10 if someone waits and drops to 9 otherwise.
    if (!closed && !waiters.empty()) {
      Waiter* w = waiters.front();
      waiters.pop_front();
      w->slot = true;
      w->cv.notify_one();
    } else {
      --open_count;
    }
  }

  void free_slot() {
    std::lock_guard lock(mutex);
    free_slot_locked();
  }

  // Takes back a connection whose lease ended.
  void release(std::unique_ptr<Connection> conn) {
    // Runs before the lock is taken, since a rollback may do disk work and the connection still
    // belongs to this thread alone.
    bool reusable = conn->rollback_if_open() && Clock::now() - conn->created < options.max_lifetime;
    std::unique_ptr<Connection> doomed;
    {
      std::lock_guard lock(mutex);
      if (closed || !reusable) {
        doomed = std::move(conn);
        free_slot_locked();
      } else if (!waiters.empty()) {
        Waiter* w = waiters.front();
        waiters.pop_front();
        // Restarting the idle time keeps the lease itself from counting as idleness; otherwise a
        // connection lent for 11 minutes under a 10 minute limit would be rejected by the waiter's
        // expiry check.
        conn->idle_since = Clock::now();
        w->conn = std::move(conn);
        w->cv.notify_one();
      } else {
        conn->idle_since = Clock::now();
        // The reaper sleeps until its own deadline, so it is woken only when this connection
        // expires sooner. It needs the mutex to continue and therefore sees the connection already
        // in the list.
        if (expiry(*conn) < reaper_deadline) reaper_wake.notify_all();
        idle.push_front(std::move(conn));
      }
      check_invariants();
    }
    // `doomed` closes here, outside the lock.
  }
};

// A connection lent to one caller; it goes back to the pool when dropped.
struct Lease {
  std::shared_ptr<Shared> pool;
  std::unique_ptr<Connection> conn;
  Lease() = default;
  Lease(std::shared_ptr<Shared> p, std::unique_ptr<Connection> c) : pool(std::move(p)), conn(std::move(c)) {}
  Lease(Lease&&) = default;
  // Written out because a defaulted assignment would destroy the connection held so far without
  // calling release, and its slot would stay counted forever.
  Lease& operator=(Lease&& other) noexcept {
    reset();
    pool = std::move(other.pool);
    conn = std::move(other.conn);
    return *this;
  }
  ~Lease() { reset(); }
  // Can be called repeatedly: once conn is empty, nothing is released a second time.
  void reset() {
    if (conn) pool->release(std::move(conn));
    pool.reset();
  }
};

// Takes an idle connection, else a free slot, else queues for either. Whatever it gets is settled
// under the lock; testing and opening follow outside it.
Result<Lease> acquire(const std::shared_ptr<Shared>& pool) {
  // Limits only the time spent in the queue, not the test or the opening that may follow.
  const auto deadline = Clock::now() + pool->options.acquire_timeout;
  std::vector<std::unique_ptr<Connection>> doomed;  // closed outside the lock
  std::unique_ptr<Connection> conn;
  bool slot = false;
  {
    std::unique_lock lock(pool->mutex);
    if (pool->closed) return Err(kPoolClosedText);
    if (pool->waiters.empty()) {
      const auto now = Clock::now();
      while (!pool->idle.empty() && !conn) {
        auto c = std::move(pool->idle.front());
        pool->idle.pop_front();
        if (pool->expired(*c, now)) {
          // Giving the slot back at once lets the check below claim it: with a maximum of 2 and
          // two expired idle connections, open_count falls to 0 and then rises to 1.
          --pool->open_count;
          doomed.push_back(std::move(c));
        } else {
          conn = std::move(c);
        }
      }
      if (!conn && pool->open_count < pool->options.max_connections) {
        // The slot is claimed before the file is opened, so threads opening at the same time
        // cannot exceed the maximum together.
        ++pool->open_count;
        slot = true;
      }
    }
    if (!conn && !slot) {
      Waiter w;
      pool->waiters.push_back(&w);
      while (!w.served()) {
        // A grant may arrive just as the deadline passes, so served() is checked again; returning
        // the timeout then would lose the granted connection or slot.
        if (w.cv.wait_until(lock, deadline) == std::cv_status::timeout && !w.served()) {
          // The queue must not keep a pointer to a Waiter whose stack frame is about to end.
          pool->waiters.erase(std::find(pool->waiters.begin(), pool->waiters.end(), &w));
          lock.unlock();
          return Err(kPoolTimedOutText);
        }
      }
      if (w.closed) return Err(kPoolClosedText);
      conn = std::move(w.conn);
      slot = w.slot;
    }
    pool->check_invariants();
  }
  doomed.clear();
  // A connection that expired or fails its test is closed; its slot opens a
  // fresh one.
  if (conn && (pool->expired(*conn, Clock::now()) || !conn->test())) {
    // open_count is not touched: the slot of the closed connection carries over to its
    // replacement.
    conn.reset();
    slot = true;
  }
  if (slot) {
    // Without SQLITE_OPEN_CREATE a file that has disappeared is an error rather than being
    // replaced by an empty database.
    int flags = SQLITE_OPEN_READWRITE;
    auto opened = Connection::open(pool->file, flags, pool->options.busy_timeout);
    if (!opened) {
      // The next waiter gets its own try with the slot; without this the slot would stay counted
      // with no connection behind it.
      pool->free_slot();
      return opened.err();
    }
    conn = std::move(*opened);
  }
  return Lease(pool, std::move(conn));
}

}  // namespace

struct DbPool::Impl {
  std::shared_ptr<Shared> shared;
};

struct Transaction::Impl {
  Lease lease;
};

DbPool::DbPool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Closing ends the reaper's loop, so the join returns. The join must come before Shared can be
// freed, because the thread holds only a raw pointer to it.
DbPool::~DbPool() {
  close();
  if (impl_->shared->reaper.joinable()) impl_->shared->reaper.join();
}

Result<std::shared_ptr<DbPool>> DbPool::open(const fs::path& file, PoolOptions options) {
  // With no slots at all, every acquisition would queue until it timed out.
  if (options.max_connections == 0) options.max_connections = 1;
  if (options.create_if_missing && !database_exists(file)) {
    if (auto s = create_database(file); !s) return s.err();
  }
  auto shared = std::make_shared<Shared>();
  shared->file = file;
  shared->options = options;
  {
    // The lease ends with this block, leaving the connection idle for the first caller. Doing this
    // before the thread starts means a failure has nothing to join.
    auto first = acquire(shared);  // opens the file and checks it is a database
    if (!first) return first.err();
  }
  shared->reaper = std::thread([raw = shared.get()] { raw->reap(); });
  return std::shared_ptr<DbPool>(new DbPool(std::make_unique<Impl>(Impl{std::move(shared)})));
}

namespace {

template <class F>
auto with_lease(const std::shared_ptr<Shared>& pool, F&& f) -> decltype(f(std::declval<Connection&>())) {
  // The lease lives until f's result has been built, so the connection goes back on success and on
  // error alike.
  auto lease = acquire(pool);
  if (!lease) return lease.err();
  return f(*lease->conn);
}

Result<std::int64_t> run_execute(Connection& c, std::string_view sql, const std::vector<Value>& params) {
  return c.run(sql, params, nullptr, false);
}

Result<std::vector<Row>> run_fetch_all(Connection& c, std::string_view sql, const std::vector<Value>& params) {
  // Rows of all statements in a text end up in this one list, in the order they ran.
  std::vector<Row> rows;
  auto r = c.run(sql, params, &rows, false);
  if (!r) return r.err();
  return rows;
}

Result<std::optional<Row>> run_fetch_optional(Connection& c, std::string_view sql, const std::vector<Value>& params) {
  std::vector<Row> rows;
  // Only the last statement stops at its first row; earlier ones run to their end, so the row
  // returned is the first that any statement produced.
  auto r = c.run(sql, params, &rows, true);
  if (!r) return r.err();
  if (rows.empty()) return std::optional<Row>{};
  return std::optional<Row>(std::move(rows.front()));
}

}  // namespace

Result<std::int64_t> DbPool::execute(std::string_view sql, const std::vector<Value>& params) {
  return with_lease(impl_->shared, [&](Connection& c) { return run_execute(c, sql, params); });
}

Result<std::vector<Row>> DbPool::fetch_all(std::string_view sql, const std::vector<Value>& params) {
  return with_lease(impl_->shared, [&](Connection& c) { return run_fetch_all(c, sql, params); });
}

Result<std::optional<Row>> DbPool::fetch_optional(std::string_view sql, const std::vector<Value>& params) {
  return with_lease(impl_->shared, [&](Connection& c) { return run_fetch_optional(c, sql, params); });
}

Result<std::unique_ptr<Transaction>> DbPool::begin() {
  auto lease = acquire(impl_->shared);
  if (!lease) return lease.err();
  // A plain BEGIN is deferred: SQLite takes no database lock until the first statement that reads
  // or writes. If it fails, the local lease returns the connection.
  if (auto r = run_execute(*lease->conn, "BEGIN", {}); !r) return r.err();
  auto impl = std::make_unique<Transaction::Impl>();
  impl->lease = std::move(*lease);
  return std::make_unique<Transaction>(std::move(impl));
}

// May be called again, and the destructor does so; by then there is nothing idle or waiting. The
// handles in doomed are closed after the lock is released, because it is declared outside the
// locked block.
void DbPool::close() {
  std::deque<std::unique_ptr<Connection>> doomed;
  {
    std::lock_guard lock(impl_->shared->mutex);
    auto& s = *impl_->shared;
    s.closed = true;
    // Lent connections stay counted until release frees them: with 5 open and 3 idle, 2 remain.
    s.open_count -= static_cast<unsigned>(s.idle.size());
    doomed.swap(s.idle);
    for (Waiter* w : s.waiters) {
      w->closed = true;
      w->cv.notify_one();
    }
    s.waiters.clear();
    s.reaper_wake.notify_all();
    s.check_invariants();
  }
}

bool DbPool::is_closed() const {
  std::lock_guard lock(impl_->shared->mutex);
  return impl_->shared->closed;
}

// A snapshot: other threads can change the count as soon as the lock is released.
unsigned DbPool::open_connections() const {
  std::lock_guard lock(impl_->shared->mutex);
  return impl_->shared->open_count;
}

unsigned DbPool::idle_connections() const {
  std::lock_guard lock(impl_->shared->mutex);
  return static_cast<unsigned>(impl_->shared->idle.size());
}

// ---- transactions ----

namespace {
// Returned by every operation once commit has succeeded and the lease is empty.
constexpr const char* kFinishedText = "transaction already committed";
}

Transaction::Transaction(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Transaction::~Transaction() {
  // Lease::reset gives the connection back; the pool rolls back an open
  // transaction first and closes the connection if that fails.
  if (impl_ && impl_->lease.conn) impl_->lease.conn->rollback_if_open();
}

Result<std::int64_t> Transaction::execute(std::string_view sql, const std::vector<Value>& params) {
  if (!impl_->lease.conn) return Err(kFinishedText);
  return run_execute(*impl_->lease.conn, sql, params);
}

Result<std::vector<Row>> Transaction::fetch_all(std::string_view sql, const std::vector<Value>& params) {
  if (!impl_->lease.conn) return Err(kFinishedText);
  return run_fetch_all(*impl_->lease.conn, sql, params);
}

Result<std::optional<Row>> Transaction::fetch_optional(std::string_view sql, const std::vector<Value>& params) {
  if (!impl_->lease.conn) return Err(kFinishedText);
  return run_fetch_optional(*impl_->lease.conn, sql, params);
}

// On success the connection returns to the pool at once, even if the Transaction object lives on.
// On failure the lease is kept, so the destructor can still roll back.
Status Transaction::commit() {
  if (!impl_->lease.conn) return Err(kFinishedText);
  auto r = run_execute(*impl_->lease.conn, "COMMIT", {});
  if (!r) return r.err();
  impl_->lease.reset();
  return ok_status();
}

}  // namespace tsl::db
