// A large preview runs its slices on the shared runtime, the calling thread
// taking its share: it must end, with the same rows, when every worker is
// busy, and when it is itself called from a worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "commands/preview/preview.h"
#include "lib/runtime.h"

namespace tsl {
namespace {

PreviewInput large_input() {
  PreviewInput in;
  for (int i = 0; i < 20000; ++i) in.paths.push_back("/no/such/folder/img_" + std::to_string(i) + ".jpg");
  in.rule_chain = {Json::parse(
      R"j({"id":"replace_text","parameters":{"target_string":"(\\d+)","replacement_string":"<$1>","use_regex":true}})j")};
  in.collision_strategy = "append_number";
  return in;
}

std::vector<std::string> names(const Result<std::vector<PreviewItem>>& rows) {
  std::vector<std::string> out;
  for (const PreviewItem& row : *rows) out.push_back(row.preview_name);
  return out;
}

TEST(PreviewOnRuntime, EndsWithTheSameRowsWhenEveryWorkerIsBusyOrItRunsOnOne) {
  auto expected = preview_rename_batch(large_input());
  ASSERT_TRUE(expected.ok());
  ASSERT_EQ(expected->size(), 20000u);
  EXPECT_EQ((*expected)[12].preview_name, "img_<12>.jpg");

  // Every worker held: the slices queued behind them are taken here.
  auto release = std::make_shared<std::atomic<bool>>(false);
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned k = 0; k < workers; ++k)
    Runtime::shared().spawn([release] {
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  auto busy = preview_rename_batch(large_input());
  release->store(true);
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(names(busy), names(expected));

  // Called from a worker, as an asynchronous command would be.
  auto on_worker = Runtime::shared().block_on([] { return preview_rename_batch(large_input()); });
  ASSERT_TRUE(on_worker.ok());
  EXPECT_EQ(names(on_worker), names(expected));
}

}  // namespace
}  // namespace tsl
