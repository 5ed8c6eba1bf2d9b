// What the page reads of an index session, remembered between calls: the
// row count of a session and the ids of its rows at every kStride-th
// position, so that a page at any offset is a keyed range read instead of a
// walk over every row before it.
//
//   auto& cache = IndexSessionCache::shared();
//   auto seen = cache.look(pool, IndexTable::kFiles, session_id);
//   if (!seen.count) { ...COUNT(*)...; cache.keep_count(seen, n); }
//   ...
//   // every writer, after each statement or commit that touches the session:
//   cache.forget(pool, IndexTable::kFiles, session_id);
//
// Design note. Terms: an entry belongs to one (pool, table, session); its
// generation is a number taken from one process-wide counter each time the
// entry is made or forgotten, so no two states of any entry ever share one.
// Invariants: (1) a reader keeps what it read only if the entry's generation
// is still the one it saw before reading: a write committed during the read
// has forgotten the entry since, and the stale value is dropped; (2) writers
// forget after their statement is committed (or has failed), so a value read
// before the commit is never kept after it; (3) an entry of a pool that has
// been destroyed is never used, even when a new pool takes its address;
// (4) at most kMaxEntries entries are held, the least recently used going
// first. Writes made by another process are not seen: sessions are made by
// one page of one process and written only by it.
//
// Thread-safe: one mutex, held only while an entry is looked up or changed.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "commands/files_index/index_store.h"
#include "db/pool.h"

namespace tsl {

class IndexSessionCache {
 public:
  static constexpr std::int64_t kStride = 64;
  static constexpr std::size_t kMaxEntries = 128;

  using Boundaries = std::vector<std::int64_t>;  // id of the row at position k * kStride

  // What a reader saw of an entry, and the key to keep what it reads next.
  struct Seen {
    const db::DbPool* pool = nullptr;
    IndexTable table = IndexTable::kFiles;
    std::string session_id;
    std::uint64_t generation = 0;
    std::optional<std::int64_t> count;
    std::shared_ptr<const Boundaries> boundaries;
  };

  static IndexSessionCache& shared();

  Seen look(const db::DbPool& pool, IndexTable table, const std::string& session_id);
  // Keep a value read after `seen` was taken, unless the session has been
  // written since (invariant 1).
  void keep_count(const Seen& seen, std::int64_t count);
  void keep_boundaries(const Seen& seen, std::shared_ptr<const Boundaries> boundaries);
  // Drops what is known of the session.
  void forget(const db::DbPool& pool, IndexTable table, const std::string& session_id);

 private:
  using Key = std::tuple<const db::DbPool*, IndexTable, std::string>;
  struct Entry {
    std::weak_ptr<const db::DbPool> owner;
    std::uint64_t generation = 0;
    std::optional<std::int64_t> count;
    std::shared_ptr<const Boundaries> boundaries;
    std::list<Key>::iterator recent;
  };

  Entry* current(const Key& key, bool keep_recent);
  Entry& make(const db::DbPool& pool, const Key& key);

  std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::list<Key> recent_;  // most recently used first
  std::uint64_t next_generation_ = 1;
};

}  // namespace tsl
