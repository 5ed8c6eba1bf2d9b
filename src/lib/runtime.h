// The shared asynchronous runtime: one worker thread per processor core.
//
// Created on first use and alive until the process ends. Asynchronous
// commands run on it as tasks; start-up waits on it with block_on.
//
//   Runtime::shared().spawn([] { ... });               // fire and forget
//   int v = Runtime::shared().block_on([] { return 42; });
//
// A task that ends by an exception ends alone: the runtime and the other
// tasks go on, and the exception is swallowed at the task's edge.
#pragma once

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <future>

namespace tsl {

class Runtime {
 public:
  // The process-wide runtime.
  static Runtime& shared();

  explicit Runtime(unsigned workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` on a worker; nothing waits for it or cancels it.
  void spawn(std::function<void()> task);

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

 private:
  asio::thread_pool workers_;
};

}  // namespace tsl
