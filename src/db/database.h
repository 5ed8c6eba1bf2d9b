// Opening tsl.db: folder, file, pool and schema, with the one-time reset.
//
//   auto pool = open_database(data_dir);   // data_dir/tsl.db, migrated
//   if (!pool) return pool.err();           // the access layer's text
//
// One attempt creates the folder (errors ignored: the next steps report what
// is wrong), creates tsl.db in write-ahead-log mode when it does not exist,
// and opens the pool (one connection opened to check the file). Then the
// migrations run. When an applied migration has been modified since, the
// pool is dropped, and after a 300 ms pause tsl.db is deleted and one more
// attempt and run are made; their failure, whatever it is, is returned.
// Every other failure is returned at once and leaves the file as it was.
//
// Blocks the calling thread.
#pragma once

#include <filesystem>
#include <memory>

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

}  // namespace tsl::db
