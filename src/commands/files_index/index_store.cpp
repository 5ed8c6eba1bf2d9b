#include "commands/files_index/index_store.h"

#include "commands/files_index/session_cache.h"

namespace tsl {
namespace {

constexpr const char* kClearFiles = "DELETE FROM files_index WHERE session_id = ?";
constexpr const char* kClearDirs = "DELETE FROM dirs_index WHERE session_id = ?";
constexpr const char* kInsertFiles =
    "INSERT INTO files_index (session_id, path, name, extension, dir) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kInsertDirs =
    "INSERT INTO dirs_index (session_id, path, name, extension, dir) VALUES (?, ?, ?, ?, ?)";
// The first and last rows of a batch tell its ids: the tables number their
// rows AUTOINCREMENT, so the ids given within one transaction only grow, and
// a batch whose last id is its first plus its length less one has every id
// between.
constexpr const char* kInsertFilesReturning =
    "INSERT INTO files_index (session_id, path, name, extension, dir) VALUES (?, ?, ?, ?, ?) RETURNING id";
constexpr const char* kInsertDirsReturning =
    "INSERT INTO dirs_index (session_id, path, name, extension, dir) VALUES (?, ?, ?, ?, ?) RETURNING id";

// The cache forgets the session before the result is checked, so a failed DELETE leaves no cached
// positions either.
Status clear_session(db::DbPool& pool, IndexTable table, const std::string& session_id) {
  auto r = pool.execute(table == IndexTable::kFiles ? kClearFiles : kClearDirs, {session_id});
  IndexSessionCache::shared().forget(pool, table, session_id);
  if (!r) return r.err();
  return ok_status();
}

// The ids the batch's rows were given, when they follow one another.
struct WrittenIds {
  std::optional<std::int64_t> first;  // none when the ids are not first .. first + n - 1
};

Result<WrittenIds> write_batch(db::DbPool& pool, IndexTable table, const std::string& session_id,
                               const std::vector<IndexEntry>& rows) {
  const char* sql = table == IndexTable::kFiles ? kInsertFiles : kInsertDirs;
  const char* returning = table == IndexTable::kFiles ? kInsertFilesReturning : kInsertDirsReturning;
  auto tx = pool.begin();
  if (!tx) return tx.err();
  std::vector<db::Value> params(5);
  params[0] = session_id;
  std::optional<std::int64_t> first, last;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const IndexEntry& row = rows[k];
    params[1] = row.path;
    params[2] = row.name;
    params[3] = row.extension;
    params[4] = row.dir;
    // A failure drops the transaction, which rolls the whole batch back.
    if (k == 0 || k + 1 == rows.size()) {
      auto id = (*tx)->fetch_optional(returning, params);
      if (!id) return id.err();
      // Without a readable id the batch is still committed; only its position is reported as none.
      if (*id) {
        auto value = (**id).get_integer(0);
        if (value) (k == 0 ? first : last) = *value;
      }
      // A one-row batch runs one statement, so its single id serves as both ends.
      if (k + 1 == rows.size() && k == 0) last = first;
    } else if (auto r = (*tx)->execute(sql, params); !r) {
      return r.err();
    }
  }
  if (auto s = (*tx)->commit(); !s) return s.err();
  // For 500 rows, ids 1001 to 1500 give 1500 - 1001 + 1 = 500 and first is returned; a last id of
  // 1501 gives 501 and yields none.
  bool follow = first && last && *last - *first + 1 == static_cast<std::int64_t>(rows.size());
  return WrittenIds{follow ? first : std::nullopt};
}

Status insert_batch(db::DbPool& pool, IndexTable table, const std::string& session_id,
                    const std::vector<IndexEntry>& rows) {
  if (rows.empty()) return ok_status();
  auto written = write_batch(pool, table, session_id, rows);
  IndexSessionCache::shared().forget(pool, table, session_id);
  if (!written) return written.err();
  return ok_status();
}

}  // namespace

Status clear_files_index_session(db::DbPool& pool, const std::string& session_id) {
  return clear_session(pool, IndexTable::kFiles, session_id);
}
Status clear_dirs_index_session(db::DbPool& pool, const std::string& session_id) {
  return clear_session(pool, IndexTable::kDirs, session_id);
}
Status insert_files_index_batch(db::DbPool& pool, const std::string& session_id, const std::vector<IndexEntry>& rows) {
  return insert_batch(pool, IndexTable::kFiles, session_id, rows);
}
Status insert_dirs_index_batch(db::DbPool& pool, const std::string& session_id, const std::vector<IndexEntry>& rows) {
  return insert_batch(pool, IndexTable::kDirs, session_id, rows);
}

BatchWriter::BatchWriter(db::DbPool& pool, IndexTable table, std::string session_id)
    : pool_(pool), table_(table), session_id_(std::move(session_id)) {
  batch_.reserve(kIndexBatchSize);
  in_flight_.reserve(kIndexBatchSize);
}

// A batch already handed over is still written, since writer_loop tests has_work_ before it heeds
// stop_.
BatchWriter::~BatchWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

Status BatchWriter::clear() {
  Status s = clear_session(pool_, table_, session_id_);
  // Until a clear has succeeded token_ stays empty, and insert() then forgets the session instead
  // of appending positions.
  if (s) token_ = IndexSessionCache::shared().start_session(pool_, table_, session_id_);
  return s;
}

// A batch of the session's writer keeps the session's positions and path
// table (see session_cache.h) rather than forgetting them.
Status BatchWriter::insert(const std::vector<IndexEntry>& rows) {
  if (rows.empty()) return ok_status();
  auto written = write_batch(pool_, table_, session_id_, rows);
  auto& cache = IndexSessionCache::shared();
  if (written && written->first && token_) {
    std::vector<std::uint64_t> hashes;
    hashes.reserve(rows.size());
    for (const IndexEntry& row : rows) hashes.push_back(path_hash(row.path));
    cache.append_rows(*token_, *written->first, hashes);
  } else {
    cache.forget(pool_, table_, session_id_);
  }
  if (!written) return written.err();
  return ok_status();
}

void BatchWriter::writer_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return has_work_ || stop_; });
    if (!has_work_) return;
    // The lock is released during the SQL so that the command can fill batch_ and block only at
    // its next hand-over.
    lock.unlock();
    Status s = insert(in_flight_);  // only this thread touches in_flight_ now
    lock.lock();
    if (!s && !failed_) failed_ = s.error();
    // Clearing keeps the capacity, so the next swap gives the command a buffer with its storage
    // still reserved.
    in_flight_.clear();
    has_work_ = false;
    changed_.notify_all();
  }
}

// The caller must hold the lock. failed_ is read only once has_work_ is false, so the outcome of
// the latest batch is included.
Status BatchWriter::wait_idle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return !has_work_; });
  if (failed_) return Err(*failed_);
  return ok_status();
}

Status BatchWriter::hand_off() {
  {
    std::unique_lock lock(mutex_);
    if (auto s = wait_idle(lock); !s) return s;
    std::swap(batch_, in_flight_);  // batch_ takes the emptied buffer
    has_work_ = true;
  }
  changed_.notify_all();
  // The thread starts with the first full batch, so shorter sessions never create one. It may miss
  // the notification above, but its wait tests has_work_ before sleeping.
  if (!writer_.joinable()) writer_ = std::thread([this] { writer_loop(); });
  return ok_status();
}

// With 1,200 rows, batches leave at rows 500 and 1,000 and finish() writes the last 200. A failure
// of the first batch surfaces at row 1,000, the next hand-over.
Status BatchWriter::add(IndexEntry row) {
  batch_.push_back(std::move(row));
  ++count_;
  if (batch_.size() < kIndexBatchSize) return ok_status();
  Status s = hand_off();
  if (!s) batch_.clear();  // never written: an earlier batch failed
  return s;
}

Status BatchWriter::finish() {
  {
    std::unique_lock lock(mutex_);
    if (auto s = wait_idle(lock); !s) return s;
  }
  if (batch_.empty()) return ok_status();
  Status s = insert(batch_);
  if (!s) {
    std::lock_guard lock(mutex_);
    // Recording the failure makes a repeated finish() return it from wait_idle() instead of
    // writing batch_ again.
    failed_ = s.error();
    return s;
  }
  batch_.clear();
  return ok_status();
}

}  // namespace tsl
