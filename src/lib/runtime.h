// The shared asynchronous runtime: one worker thread per processor core,
// timers, and a separate pool for blocking work.
//
// Created on first use and alive until the process ends. Asynchronous
// commands run on it as tasks; start-up waits on it with block_on.
//
//   Runtime::shared().spawn([] { ... });               // fire and forget
//   int v = Runtime::shared().block_on([] { return 42; });
//   asio::steady_timer t(Runtime::shared().executor());
//
// A task that ends by an exception ends alone: the runtime and the other
// tasks go on, and the exception is swallowed at the task's edge.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <future>

namespace tsl {

class Runtime {
 public:
  // The process-wide runtime.
  static Runtime& shared();

  Runtime(unsigned workers, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` on a worker; nothing waits for it or cancels it.
  void spawn(std::function<void()> task);

  // Starts `task` on the pool meant for long blocking calls.
  void spawn_blocking(std::function<void()> task);

  // Runs `fn` on a worker and waits for its result on the calling thread.
  // Must not be called from a worker thread.
  template <class F>
  auto block_on(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    std::packaged_task<R()> task(std::move(fn));
    auto future = task.get_future();
    asio::post(workers_, [&task] { task(); });
    return future.get();
  }

  // Executor of the workers, for timers and composed operations.
  asio::any_io_executor executor() { return workers_.get_executor(); }

  unsigned worker_count() const { return worker_count_; }

 private:
  unsigned worker_count_;
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace tsl
