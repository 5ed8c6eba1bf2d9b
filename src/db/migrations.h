// The schema migrations of tsl.db and the run that applies them.
//
//   const auto& set = migration_set();          // the embedded migrations
//   auto failure = run_migrations(*pool, set);  // none on success
//   if (failure && failure->kind == MigrationFailureKind::kModified) ...
//
// ---------------------------------------------------------------------------
// Design note
//
// Terms:
//  * migration: version (yyyymmddhhmmss), description, SQL text and the
//    SHA-384 digest (48 bytes) of the exact bytes of that text. The texts are
//    the files of migrations/, embedded at build time.
//  * bookkeeping table: kMigrationsTable, one row per applied migration
//    (version, description, installed_on, success, checksum, execution_time).
//
// Invariants:
//  1. A migration's changes and its bookkeeping row are committed together,
//     in one transaction, or neither is.
//  2. A database is migrated only when every recorded version is in the set
//     with the same checksum; otherwise the run stops before any change
//     (besides creating the bookkeeping table).
//  3. Migrations are applied in ascending version order; a failing one stops
//     the run and those applied before it stay applied.
//
// The run (run_migrations):
//   1. create the bookkeeping table when missing;
//   2. a row with success = false: kPartiallyApplied, lowest version;
//   3. a recorded version not in the set: kMissing, first such version;
//   4. per migration in order: recorded with the same checksum -> skip;
//      with another checksum -> kModified; not recorded -> BEGIN, the whole
//      text, the bookkeeping row (execution_time -1), COMMIT, then the
//      measured execution_time in nanoseconds outside that transaction.
// ---------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/pool.h"

namespace tsl::db {

inline constexpr const char* kMigrationsTable = "_tsl_migrations";

// One embedded file, as the build generates it.
struct EmbeddedMigrationFile {
  std::int64_t version;
  const char* description;
  const unsigned char* data;
  std::size_t size;
};

// Generated at build time from migrations/*.sql, in ascending version order.
std::span<const EmbeddedMigrationFile> embedded_migration_files();

struct Migration {
  std::int64_t version = 0;
  std::string description;
  std::string sql;
  std::string checksum;  // 48 bytes, SHA-384 of `sql`
};

// SHA-384 digest (48 raw bytes) of `text`.
std::string sha384(std::string_view text);

// The embedded migrations with their checksums, built once. Thread-safe.
const std::vector<Migration>& migration_set();

enum class MigrationFailureKind {
  kPartiallyApplied,  // a recorded row has success = false
  kMissing,           // a recorded version is not in the set
  kModified,          // a recorded checksum differs from the set's
  kExecute,           // a migration's SQL failed
  kDatabase,          // any other database error
  kPending,           // (checking only) a migration of the set is not applied
};

// What a run does with migrations that are not recorded yet: apply them, or
// only report the first (a run that changes nothing: no table is created).
enum class MigrationRun { kApply, kCheckOnly };

struct MigrationFailure {
  MigrationFailureKind kind;
  std::string text;  // the error text that start-up reports
};

// Applies the migrations of `set` that `db` has not recorded. Returns none on
// success. Texts:
//   "migration {v} is partially applied; fix and remove row from `_tsl_migrations` table"
//   "migration {v} was previously applied but is missing in the resolved migrations"
//   "migration {v} was previously applied but has been modified"
//   "while executing migration {v}: {database error text}"
//   "migration {v} is not applied yet" (checking only)
std::optional<MigrationFailure> run_migrations(DbPool& db, const std::vector<Migration>& set,
                                               MigrationRun run = MigrationRun::kApply);

}  // namespace tsl::db
