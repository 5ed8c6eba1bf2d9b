#include "db/database.h"

#include <thread>

namespace tsl::db {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kResetPause{300};

Result<std::shared_ptr<DbPool>> attempt(const fs::path& data_dir) {
  std::error_code ignored;
  fs::create_directories(data_dir, ignored);
  const fs::path file = data_dir / kDatabaseFileName;
  if (!database_exists(file)) {
    if (auto s = create_database(file); !s) return s.err();
  }
  PoolOptions options;
  options.create_if_missing = false;
  return DbPool::open(file, options);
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
  std::error_code ignored;
  fs::remove(data_dir / kDatabaseFileName, ignored);

  auto fresh = attempt(data_dir);
  if (!fresh) return fresh;
  if (auto again = run_migrations(**fresh, set)) return Err(again->text);
  return fresh;
}

Result<std::shared_ptr<DbPool>> open_database(const fs::path& data_dir) {
  return open_database(data_dir, migration_set());
}

}  // namespace tsl::db
