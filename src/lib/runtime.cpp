#include "lib/runtime.h"

#include <algorithm>
#include <thread>

namespace tsl {

Runtime& Runtime::shared() {
  // Never destroyed: tasks still running at exit are abandoned, not joined.
  static Runtime* runtime = new Runtime(std::max(1u, std::thread::hardware_concurrency()));
  return *runtime;
}

Runtime::Runtime(unsigned workers) : workers_(workers) {}

Runtime::~Runtime() { workers_.join(); }

namespace {
std::function<void()> guarded(std::function<void()> task) {
  return [task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // An internal fault ends this task alone.
    }
  };
}
}  // namespace

void Runtime::spawn(std::function<void()> task) { asio::post(workers_, guarded(std::move(task))); }

}  // namespace tsl
