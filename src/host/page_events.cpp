#include "host/page_events.h"

#include "host/main_thread.h"

namespace tsl::host {

void PageEvents::emit(std::string_view event, const Json& payload) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::string(event), payload);
    schedule = !flush_scheduled_;
    flush_scheduled_ = true;
  }
  if (schedule) post_to_main_after(kFlushDelayMs, [this] { flush(); });
}

std::uint64_t PageEvents::listen(const std::string& event) {
  std::uint64_t id = next_id_++;
  listeners_[event].insert(id);
  return id;
}

void PageEvents::unlisten(const std::string& event, std::uint64_t id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) listeners_.erase(it);
}

void PageEvents::reset() { listeners_.clear(); }

void PageEvents::flush() {
  std::vector<std::pair<std::string, Json>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    flush_scheduled_ = false;
  }
  if (view_ == nullptr) return;
  Json events = Json::array();
  for (auto& [name, payload] : batch) {
    if (!listeners_.contains(name)) continue;
    Json entry = Json::object();
    entry["event"] = std::move(name);
    entry["payload"] = std::move(payload);
    events.push_back(std::move(entry));
  }
  if (events.empty()) return;
  // JSON text is a valid script expression.
  std::string script = "window.__TSL_EVENTS__&&window.__TSL_EVENTS__(" + to_compact_json(events) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace tsl::host
