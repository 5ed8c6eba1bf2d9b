// The positions of an index session's rows: kept as runs of ids, and kept
// by the session's writer so that the first page read after a write walks
// nothing; any write the writer does not know of makes the cache forget.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/files_index/index_store.h"
#include "commands/files_index/session_cache.h"
#include "db/database.h"
#include "support/temp_dir.h"

namespace tsl {
namespace {

using testing::TempDir;

// Reads the ids position by position, and also checks that the position just past the end gives no
// id.
std::vector<std::int64_t> all_ids(const RowPositions& positions) {
  std::vector<std::int64_t> out;
  for (std::uint64_t k = 0; k < positions.size(); ++k) out.push_back(*positions.id_at(k));
  EXPECT_FALSE(positions.id_at(positions.size()));
  return out;
}

TEST(RowPositions, RunsGiveTheIdAtEachPositionThroughAppendsAndRemovals) {
  RowPositions p;
  EXPECT_TRUE(p.append(10, 5));   // 10..14
  EXPECT_TRUE(p.append(15, 2));   // joins the run: 10..16
  EXPECT_TRUE(p.append(30, 3));   // 30..32
  // 31 lies inside the run 30..32. The refused append must leave the positions as they were, which
  // the next check confirms.
  EXPECT_FALSE(p.append(31, 1)) << "ids only grow";
  EXPECT_EQ(all_ids(p), (std::vector<std::int64_t>{10, 11, 12, 13, 14, 15, 16, 30, 31, 32}));
  // The cases run in order on the same positions, so each `left` is the starting point of the next
  // case. A removal is all or nothing: {9, 11} leaves 11 in place because 9 is not held. The ids
  // to remove may be unsorted, as in {12, 10, 32}, or repeated, as in {13, 13, 14}, and an empty
  // list succeeds.
  struct Case {
    std::vector<std::int64_t> removed;
    bool held;
    std::vector<std::int64_t> left;
  } cases[] = {
      {{12, 10, 32}, true, {11, 13, 14, 15, 16, 30, 31}},
      {{16, 30}, true, {11, 13, 14, 15, 31}},
      {{20}, false, {11, 13, 14, 15, 31}},  // between runs: not held, nothing changes
      {{9, 11}, false, {11, 13, 14, 15, 31}},
      {{31, 40}, false, {11, 13, 14, 15, 31}},
      {{13, 13, 14}, true, {11, 15, 31}},
      {{}, true, {11, 15, 31}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.remove(c.removed), c.held);
    EXPECT_EQ(all_ids(p), c.left);
  }
  // Building from a list of ids must give the same view as appending, with gaps after 5 and 9.
  EXPECT_EQ(all_ids(RowPositions::of_ids({3, 4, 5, 9, 11, 12})), (std::vector<std::int64_t>{3, 4, 5, 9, 11, 12}));
}

TEST(PathIds, EveryIdFiledUnderAHashIsFoundAsTheTableGrows) {
  PathIds table;
  EXPECT_FALSE(table.add(5, 0)) << "no row has id 0";
  std::vector<std::int64_t> shared;
  for (std::int64_t id = 1; id <= 5000; ++id) {
    const bool same = id % 7 == 0;  // many ids under one hash, among many others
    ASSERT_TRUE(table.add(same ? 42 : path_hash("/d/" + std::to_string(id)), id));
    if (same) shared.push_back(id);
  }
  std::vector<std::int64_t> found;
  table.find(42, found);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, shared);
  found.clear();
  table.find(path_hash("/d/12"), found);
  EXPECT_EQ(found, std::vector<std::int64_t>{12});
  found.clear();
  table.find(path_hash("/d/7"), found);
  EXPECT_TRUE(found.empty()) << "filed under 42 instead";
  EXPECT_EQ(table.largest_id(), 5000);
}

class SessionCacheWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_database(data.path());
    ASSERT_TRUE(opened) << opened.error();
    pool = *opened;
  }
  // Makes n entries whose names start with the tag: rows(2, "a") gives /d/a0.txt and /d/a1.txt.
  // Different tags keep the paths of separate writes apart.
  std::vector<IndexEntry> rows(int n, const std::string& tag) {
    std::vector<IndexEntry> out;
    for (int i = 0; i < n; ++i) {
      std::string name = tag + std::to_string(i) + ".txt";
      out.push_back({"/d/" + name, name, "txt", "/d"});
    }
    return out;
  }
  IndexSessionCache::Seen seen() { return IndexSessionCache::shared().look(*pool, IndexTable::kFiles, "s"); }
  // Reads the ids from the table itself as the yardstick for the cache, in ascending order because
  // positions follow growing ids.
  std::vector<std::int64_t> ids_in_db() {
    std::vector<std::int64_t> out;
    auto rows = pool->fetch_all("SELECT id FROM files_index WHERE session_id = 's' ORDER BY id");
    EXPECT_TRUE(rows) << rows.error();
    if (rows)
      for (const auto& row : *rows) out.push_back(row.integer(0));
    return out;
  }

  // Declared before the pool so that it is destroyed after the fixture's pool handle.
  TempDir data;
  std::shared_ptr<db::DbPool> pool;
};

TEST_F(SessionCacheWriter, TheWriterKeepsTheCountAndPositionsOfWhatItCommits) {
  {
    BatchWriter writer(*pool, IndexTable::kFiles, "s");
    ASSERT_TRUE(writer.clear());
    for (const IndexEntry& row : rows(1234, "a")) ASSERT_TRUE(writer.add(row));
    ASSERT_TRUE(writer.finish());
  }
  // Looked up after the writer is finished and gone, so what it learned must have been left in the
  // shared cache.
  auto after = seen();
  ASSERT_TRUE(after.count && after.positions) << "known without reading the session";
  EXPECT_EQ(*after.count, 1234);
  EXPECT_EQ(all_ids(*after.positions), ids_in_db());
}

TEST_F(SessionCacheWriter, OnlyTheLastFewSessionsStartedKeepTheirPathTables) {
  auto& cache = IndexSessionCache::shared();
  const std::size_t sessions = IndexSessionCache::kMaxPathTables + 2;
  for (std::size_t k = 0; k < sessions; ++k) {
    BatchWriter writer(*pool, IndexTable::kFiles, "p" + std::to_string(k));
    ASSERT_TRUE(writer.clear());
    for (const IndexEntry& row : rows(3, "a")) ASSERT_TRUE(writer.add(row));
    ASSERT_TRUE(writer.finish());
  }
  const std::vector<std::uint64_t> hashes = {path_hash("/d/a1.txt")};
  for (std::size_t k = 0; k < sessions; ++k) {
    auto named = cache.rows_named(*pool, IndexTable::kFiles, "p" + std::to_string(k), hashes);
    EXPECT_EQ(named.has_value(), k >= sessions - IndexSessionCache::kMaxPathTables) << k;
    if (named) EXPECT_EQ(named->ids.size(), 1u) << k;
  }
}

TEST_F(SessionCacheWriter, AWriteTheWriterDoesNotKnowOfMakesTheCacheForget) {
  BatchWriter writer(*pool, IndexTable::kFiles, "s");
  ASSERT_TRUE(writer.clear());
  for (const IndexEntry& row : rows(500, "a")) ASSERT_TRUE(writer.add(row));
  // Another write of the same session, between two batches of the writer.
  ASSERT_TRUE(insert_files_index_batch(*pool, "s", rows(3, "b")));
  // The table ends up with 1003 rows, of which the writer added 1000. A count kept from its own
  // batches alone would be wrong, so after `finish` the cache must offer neither count nor
  // positions.
  for (const IndexEntry& row : rows(500, "c")) ASSERT_TRUE(writer.add(row));
  ASSERT_TRUE(writer.finish());
  auto after = seen();
  EXPECT_FALSE(after.count);
  EXPECT_FALSE(after.positions);
}

}  // namespace
}  // namespace tsl
