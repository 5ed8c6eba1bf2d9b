// The application handle: what a command may reach of the running program
// besides its own arguments: the registry of shared values and the channel
// of events to the page.
#pragma once

#include <memory>
#include <string_view>

#include "lib/json.h"
#include "lib/registry.h"

namespace tsl {

// Delivers events to the page. Implementations must accept calls from any
// thread and deliver the events of one thread in the order they were emitted.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

class App {
 public:
  explicit App(std::shared_ptr<EventSink> events) : events_(std::move(events)) {}

  Registry& registry() { return registry_; }
  // Emits an event to the page; a missing sink drops it.
  void emit(std::string_view event, const Json& payload) {
    if (events_) events_->emit(event, payload);
  }

 private:
  Registry registry_;
  std::shared_ptr<EventSink> events_;
};

}  // namespace tsl
