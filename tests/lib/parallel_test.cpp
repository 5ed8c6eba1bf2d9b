// Chunks made on the shared runtime's threads and taken in order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "lib/parallel.h"

namespace tsl {
namespace {

// While the first chunk is held up, the other threads make at most one chunk
// each: a text made far ahead would wait, held, until the first is taken.
TEST(ChunksInOrder, AChunkHeldUpKeepsTheOthersWithinAChunkEach) {
  constexpr std::size_t kChunk = 64, kChunks = 200;
  const std::size_t threads = parallel_threads();
  std::mutex lock;
  std::condition_variable changed;
  std::size_t started = 0, taken = 0, furthest_ahead = 0;
  std::string out, want;
  for (std::size_t c = 0; c < kChunks; ++c) want += std::to_string(c) + ",";
  for_chunks_in_order(
      kChunk * kChunks, kChunk,
      [&](std::size_t begin, std::size_t end, std::string& part) {
        EXPECT_EQ(end - begin, kChunk);
        const std::size_t c = begin / kChunk;
        std::unique_lock hold(lock);
        ++started;
        furthest_ahead = std::max(furthest_ahead, c - taken);
        changed.notify_all();
        // The first chunk is made once every thread has started one.
        if (c == 0) changed.wait(hold, [&] { return started >= threads; });
        part = std::to_string(c) + ",";
      },
      [&](std::string& part) {
        std::lock_guard hold(lock);
        ++taken;
        out += part;
      });
  EXPECT_EQ(out, want);
  EXPECT_LT(furthest_ahead, threads);
}

}  // namespace
}  // namespace tsl
