#include "db/database.h"

#include <sys/stat.h>

#include <thread>

namespace tsl::db {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kResetPause{300};

// The data folder is private to its user when this program makes it; a
// folder that exists keeps its mode. Failures show when the file is opened.
void make_data_dir(const fs::path& data_dir) {
  std::error_code ignored;
  if (fs::exists(data_dir, ignored)) return;
  if (data_dir.has_parent_path()) fs::create_directories(data_dir.parent_path(), ignored);
  ::mkdir(data_dir.c_str(), 0700);
}

Result<std::shared_ptr<DbPool>> attempt(const fs::path& data_dir) {
  make_data_dir(data_dir);
  const fs::path file = data_dir / kDatabaseFileName;
  if (!database_exists(file)) {
    if (auto s = create_database(file); !s) return s.err();
  }
  PoolOptions options;
  options.create_if_missing = false;
  return DbPool::open(file, options);
}

// The file and the write-ahead log and shared-memory index SQLite keeps
// beside it: a log left over from the old file must not be replayed into the
// new one.
void remove_database_files(const fs::path& data_dir) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(data_dir / (std::string(kDatabaseFileName) + suffix), ignored);
}

std::string in_use_text(const fs::path& data_dir, const std::string& why) {
  return why + "; another instance is using " + data_dir.string() + ", close it and start again";
}

}  // namespace

Result<std::shared_ptr<DbPool>> open_database(const fs::path& data_dir, const std::vector<Migration>& set) {
  auto pool = attempt(data_dir);
  if (!pool) return pool;
  auto failure = run_migrations(**pool, set);
  if (!failure) return pool;
  if (failure->kind != MigrationFailureKind::kModified) return Err(failure->text);

  // Reset: let go of the old pool (its connections close, and SQLite folds
  // the write-ahead log back into the file) before the file goes.
  pool->reset();
  std::this_thread::sleep_for(kResetPause);
  remove_database_files(data_dir);

  auto fresh = attempt(data_dir);
  if (!fresh) return fresh;
  if (auto again = run_migrations(**fresh, set)) return Err(again->text);
  return fresh;
}

Result<std::shared_ptr<DbPool>> open_database(const fs::path& data_dir) {
  return open_database(data_dir, migration_set());
}

Status clear_index_sessions(DbPool& pool) {
  // Where SQLite overwrites deleted content (secure_delete, Debian's
  // default), emptying a large index would write every freed page once
  // more: a million rows take a second instead of a quarter. The index holds
  // only what the folders show, so the pages are freed as they are, and the
  // connection gets its setting back.
  auto setting = pool.fetch_optional("PRAGMA secure_delete");
  if (!setting) return setting.err();
  const std::string restore = *setting ? (**setting).text(0) : "0";
  auto cleared = pool.execute("PRAGMA secure_delete = FAST; DELETE FROM files_index; DELETE FROM dirs_index; "
                              "PRAGMA secure_delete = " + restore);
  if (!cleared) return cleared.err();
  return ok_status();
}

Result<OpenedDatabase> open_instance_database(const fs::path& data_dir, const std::vector<Migration>& set) {
  make_data_dir(data_dir);
  auto lock = InstanceLock::open(data_dir);
  // A folder where not even the lock file can be made cannot hold a
  // database either: the opening below says why, as it always has.
  if (lock == nullptr || lock->try_exclusive()) {
    auto pool = open_database(data_dir, set);
    if (!pool) return pool.err();
    // Alone: no page of another instance has sessions in the index tables.
    // Should emptying them fail, the rows only wait for the next start.
    (void)clear_index_sessions(**pool);
    if (lock) lock->share_waiting();
    return OpenedDatabase{std::move(lock), std::move(*pool)};
  }

  // Others run (or one is migrating: the wait ends when it is done). The
  // file is used as it is when it needs no change.
  lock->share_waiting();
  const fs::path file = data_dir / kDatabaseFileName;
  if (!database_exists(file)) return Err(in_use_text(data_dir, std::string(kDatabaseFileName) + " is missing"));
  PoolOptions options;
  options.create_if_missing = false;
  auto pool = DbPool::open(file, options);
  if (!pool) return pool.err();
  auto failure = run_migrations(**pool, set, MigrationRun::kCheckOnly);
  if (!failure) return OpenedDatabase{std::move(lock), std::move(*pool)};
  if (failure->kind != MigrationFailureKind::kPending && failure->kind != MigrationFailureKind::kModified)
    return Err(failure->text);
  // The schema must change: only when the others have gone in the meantime.
  pool->reset();
  lock->release();
  if (!lock->try_exclusive()) {
    return Err(in_use_text(data_dir, failure->kind == MigrationFailureKind::kModified
                                         ? failure->text + ", and the database is not reset"
                                         : "the database needs migrating"));
  }
  auto fresh = open_database(data_dir, set);
  if (!fresh) return fresh.err();
  (void)clear_index_sessions(**fresh);
  lock->share_waiting();
  return OpenedDatabase{std::move(lock), std::move(*fresh)};
}

}  // namespace tsl::db
