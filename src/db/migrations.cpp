/*
 * Brings a database's schema up to a given list of migrations and records each in a bookkeeping
 * table. migration_set builds the embedded list once, sorted and with checksums; run_migrations
 * compares a list with the recorded rows and passes what is new to apply. Its checks run in a
 * fixed order, and the first that fails ends the run with a failure's kind and text. In check-only
 * mode nothing is written, and a migration not yet recorded is itself reported as a failure.
 */
#include "db/migrations.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace tsl::db {

std::string sha384(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha384(), nullptr);
  // The digest is raw bytes and may contain zeros, so the string is built with its explicit size
  // and must not be handled as a C string.
  return std::string(reinterpret_cast<const char*>(digest), size);
}

const std::vector<Migration>& migration_set() {
  static const std::vector<Migration> set = [] {
    std::vector<Migration> out;
    for (const auto& file : embedded_migration_files()) {
      Migration m;
      m.version = file.version;
      m.description = file.description;
      m.sql.assign(reinterpret_cast<const char*>(file.data), file.size);
      // Covers the exact embedded bytes, so even a changed comment or line ending in an applied
      // migration makes run_migrations report kModified.
      m.checksum = sha384(m.sql);
      out.push_back(std::move(m));
    }
    // run_migrations follows list order and does not sort, so a set built elsewhere must arrive in
    // ascending order too.
    std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
    return out;
  }();
  return set;
}

namespace {

MigrationFailure fail(MigrationFailureKind kind, std::string text) { return {kind, std::move(text)}; }

MigrationFailure database_failure(const std::string& text) { return fail(MigrationFailureKind::kDatabase, text); }

const std::string kTable = kMigrationsTable;

// Applies one migration with its bookkeeping row in one transaction, then
// records how long it took.
std::optional<MigrationFailure> apply(DbPool& db, const Migration& m) {
  auto start = std::chrono::steady_clock::now();
  auto tx = db.begin();
  if (!tx) return database_failure(tx.error());
  if (auto r = (*tx)->execute(m.sql); !r)
    return fail(MigrationFailureKind::kExecute,
                "while executing migration " + std::to_string(m.version) + ": " + r.error());
  // Shares the transaction with the migration's SQL, so both are committed together. The cast
  // stores the digest as a blob however the string is bound; -1 marks a time not yet measured.
  auto row = (*tx)->execute("INSERT INTO " + kTable +
                                " (version, description, success, checksum, execution_time)"
                                " VALUES (?, ?, TRUE, CAST(? AS BLOB), -1)",
                            {m.version, m.description, m.checksum});
  if (!row) return database_failure(row.error());
  if (auto s = (*tx)->commit(); !s) return database_failure(s.error());
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // The measured time includes the commit, so it can only be written afterwards. If this update
  // fails, the migration stays applied and its row keeps -1.
  auto timed = db.execute("UPDATE " + kTable + " SET execution_time = ? WHERE version = ?",
                          {static_cast<std::int64_t>(elapsed.count()), m.version});
  if (!timed) return database_failure(timed.error());
  return std::nullopt;
}

}  // namespace

std::optional<MigrationFailure> run_migrations(DbPool& db, const std::vector<Migration>& set, MigrationRun run) {
  auto pending = [](std::int64_t version) {
    return fail(MigrationFailureKind::kPending, "migration " + std::to_string(version) + " is not applied yet");
  };
  // 1. The bookkeeping table.
  if (run == MigrationRun::kCheckOnly) {
    auto table = db.fetch_optional("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {kTable});
    if (!table) return database_failure(table.error());
    // Without the table nothing has been recorded, so the first migration of the set is pending;
    // an empty set needs nothing and passes.
    if (!table->has_value()) return set.empty() ? std::nullopt : std::optional(pending(set.front().version));
  }
  // Check-only takes a plain 0 here, which skips the creation and passes the shared error test
  // below.
  auto created = run == MigrationRun::kCheckOnly ? Result<std::int64_t>(0) : db.execute("CREATE TABLE IF NOT EXISTS " + kTable +
                            " (\n"
                            "    version BIGINT PRIMARY KEY,\n"
                            "    description TEXT NOT NULL,\n"
                            "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                            "    success BOOLEAN NOT NULL,\n"
                            "    checksum BLOB NOT NULL,\n"
                            "    execution_time BIGINT NOT NULL\n"
                            ")");
  if (!created) return database_failure(created.error());

  // 2. A migration that was left half done.
  auto dirty = db.fetch_optional("SELECT version FROM " + kTable + " WHERE success = false ORDER BY version LIMIT 1");
  if (!dirty) return database_failure(dirty.error());
  if (dirty->has_value())
    return fail(MigrationFailureKind::kPartiallyApplied,
                "migration " + (*dirty)->text(0) + " is partially applied; fix and remove row from `" + kTable +
                    "` table");

  // 3. What was applied before.
  auto rows = db.fetch_all("SELECT version, checksum FROM " + kTable + " ORDER BY version");
  if (!rows) return database_failure(rows.error());
  std::map<std::int64_t, std::string> applied;
  for (const auto& row : *rows) applied.emplace(row.integer(0), row.text(1));

  // 4. Every recorded version must be known.
  for (const auto& entry : applied) {
    // The map iterates in ascending order, so the lowest unknown version is the one reported,
    // before any migration is applied.
    const std::int64_t version = entry.first;  // a plain name: clang cannot capture a binding
    bool known = std::any_of(set.begin(), set.end(), [&](const Migration& m) { return m.version == version; });
    if (!known)
      return fail(MigrationFailureKind::kMissing, "migration " + std::to_string(version) +
                                                      " was previously applied but is missing in the resolved "
                                                      "migrations");
  }

  // 5. Apply what is new, in order.
  for (const auto& m : set) {
    auto it = applied.find(m.version);
    if (it != applied.end()) {
      if (it->second != m.checksum)
        return fail(MigrationFailureKind::kModified,
                    "migration " + std::to_string(m.version) + " was previously applied but has been modified");
      continue;
    }
    // With 1 and 2 recorded and a set of 1, 2 and 3, checking reports 3 as pending, while an
    // applying run executes it.
    if (run == MigrationRun::kCheckOnly) return pending(m.version);
    // Stops at the first failure: if 3 and 4 are new and the SQL of 4 fails, 3 stays committed and
    // nothing after 4 is tried.
    if (auto failure = apply(db, m)) return failure;
  }
  return std::nullopt;
}

}  // namespace tsl::db
