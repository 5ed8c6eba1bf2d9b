// What the page reads of an index session, remembered between calls: the
// row count of a session and the position of each of its rows (the rows in
// id order), so that a page at any offset is a keyed range read instead of a
// walk over every row before it.
//
//   auto& cache = IndexSessionCache::shared();
//   auto seen = cache.look(pool, IndexTable::kFiles, session_id);
//   if (!seen.count) { ...COUNT(*)...; cache.keep_count(seen, n); }
//   if (!seen.positions) { ...every id...; cache.keep_positions(seen, positions); }
//   seen.positions->id_at(offset)   // the id of the row at `offset`
//
//   // the session's writer keeps them as it writes, with its rows' paths:
//   auto token = cache.start_session(pool, IndexTable::kFiles, session_id);  // after clearing it
//   cache.append_rows(token, first_id, path_hashes);                        // after each commit
//   cache.rows_named(pool, IndexTable::kFiles, session_id, hashes)          // the ids those paths may have
//   // any other write, after its statement or commit:
//   cache.remove_rows(pool, IndexTable::kFiles, session_id, removed_ids);  // or forget()
//
// Design note. Terms: an entry belongs to one (pool, table, session); its
// generation is a number taken from one process-wide counter each time the
// entry changes or is forgotten, so no two states of any entry ever share
// one. The positions are the ids in increasing order, held as runs of
// consecutive ids (a scan writes one run). The path table holds, for every
// row the writer appended since the session's start, its id under the hash
// of its path (path_hash), so that rows named by path are found without a
// pass over the session.
// Invariants: (1) a reader keeps what it read only if the entry's generation
// is still the one it saw before reading: a write committed during the read
// has changed or forgotten the entry since, and the stale value is dropped;
// (2) writers change or forget the entry after their statement is committed
// (or has failed), so a value read before the commit is never kept after it;
// (3) a writer's token holds the generation its last change left; a change
// made through a token whose generation is no longer the entry's (another
// write came between) forgets the entry instead, as does a removal naming an
// id the positions lack and an append whose ids do not follow the last one,
// so that a kept count and kept positions are always those of the committed
// rows; (4) an entry of a pool that has been destroyed is never used, even
// when a new pool takes its address; (5) at most kMaxEntries entries are
// held, the least recently used going first; (6) an entry has a path table
// (of at most kMaxPathTables, the most recently used) only while its
// positions are the writer's own from the session's start:
// it then names every row of the session up to its largest id. Ids of rows
// removed since stay in it: ids only grow, so they name no other row. Rows
// with ids above its largest were written by a write not yet accounted for.
// Writes made by another process are not seen: sessions are made by one
// page of one process and written only by it.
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
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/files_index/index_table.h"
#include "db/pool.h"

namespace tsl {

// The ids of a session's rows in increasing order, as runs of consecutive ids.
class RowPositions {
 public:
  // From every id of the session, in increasing order.
  static RowPositions of_ids(const std::vector<std::int64_t>& sorted_ids);

  std::uint64_t size() const { return size_; }
  // The id of the row at `position`, or none past the last row.
  std::optional<std::int64_t> id_at(std::uint64_t position) const;
  // Rows [first, first + count) written after every other row. Returns false
  // (and changes nothing) when first is not above the last id.
  bool append(std::int64_t first, std::uint64_t count);
  // Rows removed. Returns false (and changes nothing) when one of `ids` is
  // not held.
  bool remove(std::vector<std::int64_t> ids);

 private:
  struct Run {
    std::int64_t first;
    std::uint64_t count;
    std::uint64_t position;  // of its first id
  };
  std::vector<Run> runs_;
  std::uint64_t size_ = 0;
};

// The hash the path table files a path under.
std::uint64_t path_hash(std::string_view path);

// Row ids by the hash of their paths: open addressing, grown by doubling.
class PathIds {
 public:
  // False (and nothing added) for an id below 1, which no row has.
  bool add(std::uint64_t hash, std::int64_t id);
  // Appends every id filed under `hash`.
  void find(std::uint64_t hash, std::vector<std::int64_t>& out) const;
  std::int64_t largest_id() const { return largest_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::int64_t id = 0;  // 0: a free slot
  };
  void grow();
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::int64_t largest_ = 0;
};

class IndexSessionCache {
 public:
  static constexpr std::size_t kMaxEntries = 128;
  // At most this many entries hold a path table (32 MiB a million rows):
  // starting a session drops those past the most recently used few (a page
  // starts a new session at every load and removes from the one it shows).
  static constexpr std::size_t kMaxPathTables = 4;

  // What a reader saw of an entry, and the key to keep what it reads next.
  struct Seen {
    const db::DbPool* pool = nullptr;
    IndexTable table = IndexTable::kFiles;
    std::string session_id;
    std::uint64_t generation = 0;
    std::optional<std::int64_t> count;
    std::shared_ptr<const RowPositions> positions;
  };

  // A writer's hold on the entry of the session it writes (invariant 3).
  struct Token {
    const db::DbPool* pool = nullptr;
    IndexTable table = IndexTable::kFiles;
    std::string session_id;
    std::uint64_t generation = 0;
  };

  static IndexSessionCache& shared();

  Seen look(const db::DbPool& pool, IndexTable table, const std::string& session_id);
  // Keep a value read after `seen` was taken, unless the session has been
  // written since (invariant 1).
  void keep_count(const Seen& seen, std::int64_t count);
  void keep_positions(const Seen& seen, std::shared_ptr<const RowPositions> positions);

  // The session has just been emptied (committed): it holds no rows.
  Token start_session(const db::DbPool& pool, IndexTable table, const std::string& session_id);
  // Rows with the ids first, first + 1, ... have been committed by the
  // token's writer, one for each path hash, in order.
  void append_rows(Token& token, std::int64_t first, const std::vector<std::uint64_t>& path_hashes);
  // What the path table tells of the paths with these hashes: the ids their
  // rows may have, and the largest id it holds; none without a path table
  // (invariant 6).
  struct Named {
    std::vector<std::int64_t> ids;
    std::int64_t largest_id = 0;
  };
  std::optional<Named> rows_named(const db::DbPool& pool, IndexTable table, const std::string& session_id,
                                  const std::vector<std::uint64_t>& path_hashes);
  // The rows with these ids have been removed (committed).
  void remove_rows(const db::DbPool& pool, IndexTable table, const std::string& session_id,
                   std::vector<std::int64_t> ids);
  // Drops what is known of the session.
  void forget(const db::DbPool& pool, IndexTable table, const std::string& session_id);

 private:
  using Key = std::tuple<const db::DbPool*, IndexTable, std::string>;
  struct Entry {
    std::weak_ptr<const db::DbPool> owner;
    std::uint64_t generation = 0;
    std::optional<std::int64_t> count;
    std::shared_ptr<const RowPositions> positions;
    std::unique_ptr<PathIds> path_ids;  // invariant 6
    std::list<Key>::iterator recent;
  };

  Entry* current(const Key& key, bool keep_recent);
  Entry& make(const db::DbPool& pool, const Key& key);
  Entry& found_or_made(const db::DbPool& pool, const Key& key);
  void forget_entry(Entry& entry);

  std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::list<Key> recent_;  // most recently used first
  std::uint64_t next_generation_ = 1;
};

}  // namespace tsl
