#include "commands/files_index/session_cache.h"

namespace tsl {

IndexSessionCache& IndexSessionCache::shared() {
  static IndexSessionCache cache;
  return cache;
}

IndexSessionCache::Entry* IndexSessionCache::current(const Key& key, bool keep_recent) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  auto owner = it->second.owner.lock();
  if (owner.get() != std::get<0>(key)) {  // invariant 3
    recent_.erase(it->second.recent);
    entries_.erase(it);
    return nullptr;
  }
  if (keep_recent) recent_.splice(recent_.begin(), recent_, it->second.recent);
  return &it->second;
}

IndexSessionCache::Entry& IndexSessionCache::make(const db::DbPool& pool, const Key& key) {
  while (entries_.size() >= kMaxEntries) {  // invariant 4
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

IndexSessionCache::Seen IndexSessionCache::look(const db::DbPool& pool, IndexTable table,
                                                const std::string& session_id) {
  Key key{&pool, table, session_id};
  std::lock_guard lock(mutex_);
  Entry* entry = current(key, true);
  if (entry == nullptr) entry = &make(pool, key);
  return {&pool, table, session_id, entry->generation, entry->count, entry->boundaries};
}

void IndexSessionCache::keep_count(const Seen& seen, std::int64_t count) {
  std::lock_guard lock(mutex_);
  Entry* entry = current({seen.pool, seen.table, seen.session_id}, false);
  if (entry != nullptr && entry->generation == seen.generation) entry->count = count;
}

void IndexSessionCache::keep_boundaries(const Seen& seen, std::shared_ptr<const Boundaries> boundaries) {
  std::lock_guard lock(mutex_);
  Entry* entry = current({seen.pool, seen.table, seen.session_id}, false);
  if (entry != nullptr && entry->generation == seen.generation) entry->boundaries = std::move(boundaries);
}

void IndexSessionCache::forget(const db::DbPool& pool, IndexTable table, const std::string& session_id) {
  std::lock_guard lock(mutex_);
  Entry* entry = current({&pool, table, session_id}, false);
  if (entry == nullptr) return;
  entry->generation = next_generation_++;
  entry->count.reset();
  entry->boundaries.reset();
}

}  // namespace tsl
