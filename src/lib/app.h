// The application handle: the commands it answers, and what a command may
// reach of the running program besides its own arguments: the registry of
// shared values and the channel of events to the page.
//
//   App app(events, app_commands());   // the full table: app/app_commands.h
#pragma once

#include <memory>
#include <string_view>

#include "lib/command_table.h"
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
  App(std::shared_ptr<EventSink> events, CommandTable commands)
      : commands_(std::move(commands)), events_(std::move(events)) {}

  const CommandTable& commands() const { return commands_; }
  Registry& registry() { return registry_; }
  // Emits an event to the page; a missing sink drops it.
  void emit(std::string_view event, const Json& payload) {
    if (events_) events_->emit(event, payload);
  }

 private:
  CommandTable commands_;
  Registry registry_;
  std::shared_ptr<EventSink> events_;
};

}  // namespace tsl
