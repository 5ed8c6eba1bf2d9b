// An event sink for tests that records every event in arrival order, each
// as the JSON array [name, payload].
#pragma once

#include <mutex>
#include <string_view>

#include "lib/app.h"

namespace tsl::testing {

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(Json::array({std::string(event), payload}));
  }
  Json events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  Json events_ = Json::array();
};

}  // namespace tsl::testing
