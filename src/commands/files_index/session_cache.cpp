#include "commands/files_index/session_cache.h"

#include <algorithm>

namespace tsl {

RowPositions RowPositions::of_ids(const std::vector<std::int64_t>& sorted_ids) {
  RowPositions out;
  for (std::int64_t id : sorted_ids) out.append(id, 1);
  return out;
}

std::optional<std::int64_t> RowPositions::id_at(std::uint64_t position) const {
  if (position >= size_) return std::nullopt;
  // The first run starts at position 0, so upper_bound never returns begin here and the run before
  // its result holds the row. With ids 10..12 and 20..21, position 4 picks the second run, which
  // starts at position 3, and gives 20 + 1 = 21.
  auto after = std::upper_bound(runs_.begin(), runs_.end(), position,
                                [](std::uint64_t p, const Run& run) { return p < run.position; });
  const Run& run = *(after - 1);
  return run.first + static_cast<std::int64_t>(position - run.position);
}

bool RowPositions::append(std::int64_t first, std::uint64_t count) {
  if (count == 0) return true;
  if (!runs_.empty()) {
    Run& last = runs_.back();
    std::int64_t end = last.first + static_cast<std::int64_t>(last.count);
    if (first < end) return false;
    // Ids that continue the last run extend it, so 10..12 followed by 13 stays one run. After a
    // gap a new run starts, positioned at the size before it is added.
    if (first == end) {
      last.count += count;
      size_ += count;
      return true;
    }
  }
  runs_.push_back({first, count, size_});
  size_ += count;
  return true;
}

bool RowPositions::remove(std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  // A repeated id would fall below `at` the second time and be taken for one not held.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // One pass over the runs and the ids together, cutting each run around
  // the ids it holds.
  std::vector<Run> kept;
  kept.reserve(runs_.size() + ids.size());
  std::uint64_t position = 0;
  auto keep = [&](std::int64_t first, std::int64_t end) {
    if (first >= end) return;
    kept.push_back({first, static_cast<std::uint64_t>(end - first), position});
    position += static_cast<std::uint64_t>(end - first);
  };
  std::size_t next = 0;
  for (const Run& run : runs_) {
    std::int64_t at = run.first;
    const std::int64_t end = run.first + static_cast<std::int64_t>(run.count);
    for (; next < ids.size() && ids[next] < end; ++next) {
      if (ids[next] < at) return false;  // before this run, after the last: not held
      // Removing 11 and 12 from 10..14 keeps 10, then an empty piece that keep skips, and after
      // the loop 13..14 at position 1.
      keep(at, ids[next]);
      at = ids[next] + 1;
    }
    keep(at, end);
  }
  // Ids left over lie above the last run. The members are replaced only after this check, so a
  // failure leaves them unchanged.
  if (next != ids.size()) return false;
  runs_ = std::move(kept);
  size_ = position;
  return true;
}

std::uint64_t path_hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

bool PathIds::add(std::uint64_t hash, std::int64_t id) {
  if (id < 1) return false;
  if (2 * (used_ + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].id != 0) i = (i + 1) & mask;
  slots_[i] = {hash, id};
  ++used_;
  largest_ = std::max(largest_, id);
  return true;
}

void PathIds::find(std::uint64_t hash, std::vector<std::int64_t>& out) const {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask; slots_[i].id != 0; i = (i + 1) & mask)
    if (slots_[i].hash == hash) out.push_back(slots_[i].id);
}

void PathIds::grow() {
  std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].id != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

IndexSessionCache& IndexSessionCache::shared() {
  static IndexSessionCache cache;
  return cache;
}

IndexSessionCache::Entry* IndexSessionCache::current(const Key& key, bool keep_recent) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // This is null once the pool is gone, even if a new pool has its address, so the comparison
  // fails and the entry is dropped.
  auto owner = it->second.owner.lock();
  if (owner.get() != std::get<0>(key)) {  // invariant 4
    recent_.erase(it->second.recent);
    entries_.erase(it);
    return nullptr;
  }
  if (keep_recent) recent_.splice(recent_.begin(), recent_, it->second.recent);
  return &it->second;
}

IndexSessionCache::Entry& IndexSessionCache::make(const db::DbPool& pool, const Key& key) {
  while (entries_.size() >= kMaxEntries) {  // invariant 5
    // The key passed to erase lives in the list node, so the node must be popped second.
    entries_.erase(recent_.back());
    recent_.pop_back();
  }
  recent_.push_front(key);
  Entry& entry = entries_[key];
  entry.owner = pool.weak_from_this();
  entry.generation = next_generation_++;
  entry.recent = recent_.begin();
  return entry;
}

IndexSessionCache::Entry& IndexSessionCache::found_or_made(const db::DbPool& pool, const Key& key) {
  Entry* entry = current(key, true);
  return entry != nullptr ? *entry : make(pool, key);
}

void IndexSessionCache::forget_entry(Entry& entry) {
  entry.generation = next_generation_++;
  entry.count.reset();
  entry.positions.reset();
  entry.path_ids.reset();
}

IndexSessionCache::Seen IndexSessionCache::look(const db::DbPool& pool, IndexTable table,
                                                const std::string& session_id) {
  std::lock_guard lock(mutex_);
  Entry* entry = &found_or_made(pool, {&pool, table, session_id});
  return {&pool, table, session_id, entry->generation, entry->count, entry->positions};
}

void IndexSessionCache::keep_count(const Seen& seen, std::int64_t count) {
  std::lock_guard lock(mutex_);
  Entry* entry = current({seen.pool, seen.table, seen.session_id}, false);
  // Storing leaves the generation alone, so one Seen can deliver both its count and its positions.
  if (entry != nullptr && entry->generation == seen.generation) entry->count = count;
}

void IndexSessionCache::keep_positions(const Seen& seen, std::shared_ptr<const RowPositions> positions) {
  std::lock_guard lock(mutex_);
  Entry* entry = current({seen.pool, seen.table, seen.session_id}, false);
  if (entry != nullptr && entry->generation == seen.generation) entry->positions = std::move(positions);
}

IndexSessionCache::Token IndexSessionCache::start_session(const db::DbPool& pool, IndexTable table,
                                                          const std::string& session_id) {
  std::lock_guard lock(mutex_);
  Entry* entry = &found_or_made(pool, {&pool, table, session_id});
  entry->generation = next_generation_++;
  entry->count = 0;
  entry->positions = std::make_shared<const RowPositions>();
  entry->path_ids = std::make_unique<PathIds>();
  // found_or_made put this entry first; the tables past the last few go.
  std::size_t tables = 0;
  for (const Key& key : recent_) {
    auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.path_ids || it->second.path_ids.get() == entry->path_ids.get()) continue;
    if (++tables >= kMaxPathTables) it->second.path_ids.reset();
  }
  return {&pool, table, session_id, entry->generation};
}

void IndexSessionCache::append_rows(Token& token, std::int64_t first, const std::vector<std::uint64_t>& path_hashes) {
  const std::uint64_t count = path_hashes.size();
  std::lock_guard lock(mutex_);
  Entry* entry = current({token.pool, token.table, token.session_id}, false);
  if (entry == nullptr) return;
  if (entry->generation != token.generation || !entry->count || !entry->positions) {
    forget_entry(*entry);
    return;
  }
  // Copied on write: readers may hold the positions they saw.
  auto positions = std::make_shared<RowPositions>(*entry->positions);
  if (!positions->append(first, count)) {
    forget_entry(*entry);
    return;
  }
  if (entry->path_ids) {
    for (std::uint64_t k = 0; k < count; ++k)
      if (!entry->path_ids->add(path_hashes[k], first + static_cast<std::int64_t>(k))) {
        forget_entry(*entry);
        return;
      }
  }
  entry->positions = std::move(positions);
  *entry->count += static_cast<std::int64_t>(count);
  entry->generation = token.generation = next_generation_++;
}

std::optional<IndexSessionCache::Named> IndexSessionCache::rows_named(const db::DbPool& pool, IndexTable table,
                                                                      const std::string& session_id,
                                                                      const std::vector<std::uint64_t>& path_hashes) {
  std::lock_guard lock(mutex_);
  Entry* entry = current({&pool, table, session_id}, true);
  if (entry == nullptr || !entry->path_ids) return std::nullopt;
  Named named;
  for (std::uint64_t hash : path_hashes) entry->path_ids->find(hash, named.ids);
  named.largest_id = entry->path_ids->largest_id();
  return named;
}

void IndexSessionCache::remove_rows(const db::DbPool& pool, IndexTable table, const std::string& session_id,
                                    std::vector<std::int64_t> ids) {
  std::lock_guard lock(mutex_);
  Entry* entry = current({&pool, table, session_id}, false);
  if (entry == nullptr) return;
  // Nothing was removed, so the generation stays and values being read meanwhile can still be
  // kept.
  if (ids.empty()) return;
  if (!entry->count || !entry->positions) {
    forget_entry(*entry);
    return;
  }
  auto positions = std::make_shared<RowPositions>(*entry->positions);
  if (!positions->remove(std::move(ids))) {
    forget_entry(*entry);
    return;
  }
  entry->count = static_cast<std::int64_t>(positions->size());
  entry->positions = std::move(positions);
  entry->generation = next_generation_++;
}

void IndexSessionCache::forget(const db::DbPool& pool, IndexTable table, const std::string& session_id) {
  std::lock_guard lock(mutex_);
  Entry* entry = current({&pool, table, session_id}, false);
  if (entry != nullptr) forget_entry(*entry);
}

}  // namespace tsl
