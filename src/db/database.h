// Opening tsl.db: folder, file, pool and schema, with the one-time reset.
//
//   auto pool = open_database(data_dir);   // data_dir/tsl.db, migrated
//   if (!pool) return pool.err();           // the access layer's text
//
// One attempt creates the folder (errors ignored: the next steps report what
// is wrong), creates tsl.db in write-ahead-log mode when it does not exist,
// and opens the pool (one connection opened to check the file). Then the
// migrations run. When an applied migration has been modified since, the
// pool is dropped, and after a 300 ms pause tsl.db is deleted with its -wal
// and -shm files, and one more attempt and run are made; their failure,
// whatever it is, is returned.
// Every other failure is returned at once and leaves the file as it was.
//
// Blocks the calling thread. Start-up uses open_instance_database below.
#pragma once

#include <filesystem>
#include <memory>

#include "db/instance_lock.h"
#include "db/migrations.h"
#include "db/pool.h"
#include "lib/result.h"

namespace tsl::db {

inline constexpr const char* kDatabaseFileName = "tsl.db";

// open_database with the embedded migration set.
Result<std::shared_ptr<DbPool>> open_database(const std::filesystem::path& data_dir);

// The same with a given set (tests use changed sets).
Result<std::shared_ptr<DbPool>> open_database(const std::filesystem::path& data_dir,
                                              const std::vector<Migration>& set);

// Empties files_index and dirs_index. Index sessions live only as long as
// the page that made them, so rows left from an earlier run serve no one.
Status clear_index_sessions(DbPool& pool);

struct OpenedDatabase {
  std::shared_ptr<InstanceLock> lock;  // held shared for as long as the instance runs
  std::shared_ptr<DbPool> pool;
};

// How an instance opens its database, under the data folder's instance lock
// (see instance_lock.h):
//  * no other instance: the lock taken alone, open_database (migrations and
//    the reset included), the index sessions cleared, then the lock held
//    shared;
//  * others running: the lock held shared at once (or once one that is
//    migrating has finished), and the file used only when it needs no
//    change. When it needs a migration or the reset, that is done only if
//    the others have gone meanwhile; otherwise the opening fails with the
//    reason and "another instance is using {dir}, close it and start again",
//    and nothing is changed or deleted.
// In a folder where the lock file cannot be made, open_database alone.
Result<OpenedDatabase> open_instance_database(const std::filesystem::path& data_dir,
                                              const std::vector<Migration>& set = migration_set());

}  // namespace tsl::db
