#include "lib/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/runtime.h"

namespace tsl {
namespace {

constexpr unsigned kMaxThreads = 16;

// Runs take_work() on up to `threads` threads (the caller being one) and
// returns once every one has returned. take_work loops until no work is left;
// it is shared by the threads, and one that starts after the work has run
// out returns at once. Exceptions must not leave take_work.
void run_on_threads(std::size_t threads, std::function<void()> take_work) {
  struct Progress {
    explicit Progress(std::function<void()> work) : work(std::move(work)) {}
    std::function<void()> work;
    std::size_t running = 0;
    bool closed = false;  // no more threads may start
    std::mutex lock;
    std::condition_variable ended;
  };
  auto progress = std::make_shared<Progress>(std::move(take_work));
  // A worker that starts after the caller has returned finds `closed` and
  // touches nothing else: the work may refer to the caller's frame.
  auto worker = [progress] {
    {
      std::lock_guard hold(progress->lock);
      if (progress->closed) return;
      ++progress->running;
    }
    progress->work();
    std::lock_guard hold(progress->lock);
    if (--progress->running == 0) progress->ended.notify_all();
  };
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      Runtime::shared().spawn(worker);
    } catch (...) {
      break;  // no more tasks to be had: the threads started take the rest
    }
  }
  progress->work();
  std::unique_lock hold(progress->lock);
  progress->closed = true;
  progress->ended.wait(hold, [&] { return progress->running == 0; });
}

}  // namespace

unsigned parallel_threads() { return std::min(kMaxThreads, std::max(1u, std::thread::hardware_concurrency())); }

std::size_t slice_count(std::size_t n) { return n < kParallelThreshold ? 1 : parallel_threads(); }

void for_slices(std::size_t n, const std::function<void(std::size_t, std::size_t, std::size_t)>& fn) {
  std::size_t slices = slice_count(n);
  if (slices < 2) {
    fn(0, 0, n);
    return;
  }
  std::size_t chunk = (n + slices - 1) / slices;
  slices = (n + chunk - 1) / chunk;
  std::vector<std::exception_ptr> failures(slices);
  std::atomic<std::size_t> next{0};
  run_on_threads(slices, [&] {
    for (std::size_t slice; (slice = next.fetch_add(1)) < slices;) {
      try {
        fn(slice, slice * chunk, std::min(n, (slice + 1) * chunk));
      } catch (...) {
        failures[slice] = std::current_exception();
      }
    }
  });
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void for_chunks_in_order(std::size_t n, std::size_t chunk,
                         const std::function<void(std::size_t, std::size_t, std::string&)>& make,
                         const std::function<void(std::string&)>& take) {
  chunk = std::max<std::size_t>(chunk, 1);
  const std::size_t chunks = (n + chunk - 1) / chunk;
  if (n < kParallelThreshold) {
    for (std::size_t c = 0; c < chunks; ++c) {
      std::string part;
      make(c * chunk, std::min(n, (c + 1) * chunk), part);
      take(part);
    }
    return;
  }
  const std::size_t threads = std::min<std::size_t>(chunks, parallel_threads());
  const std::size_t window = threads;
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::condition_variable advanced;            // taken has grown, or a chunk failed
  std::map<std::size_t, std::string> waiting;  // made, not yet taken
  std::size_t taken = 0;                       // chunks taken so far
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto fail = [&](std::exception_ptr e) {
    {
      std::lock_guard hold(lock);
      if (!failure) failure = e;
      failed = true;
    }
    advanced.notify_all();
  };
  run_on_threads(threads, [&] {
    for (std::size_t c; !failed && (c = next.fetch_add(1)) < chunks;) {
      try {
        {
          // The thread of chunk `taken` never waits here, so the others
          // wait at most until it is done.
          std::unique_lock hold(lock);
          advanced.wait(hold, [&] { return failed || c < taken + window; });
          if (failed) return;
        }
        std::string part;
        make(c * chunk, std::min(n, (c + 1) * chunk), part);
        std::lock_guard hold(lock);
        if (failed) return;
        // The thread that made the next chunk to be taken takes it and every
        // one waiting after it.
        if (c != taken) {
          waiting.emplace(c, std::move(part));
          continue;
        }
        take(part);
        std::string().swap(part);
        for (++taken; !waiting.empty() && waiting.begin()->first == taken; ++taken) {
          take(waiting.begin()->second);
          waiting.erase(waiting.begin());
        }
        advanced.notify_all();
      } catch (...) {
        fail(std::current_exception());
        return;
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tsl
