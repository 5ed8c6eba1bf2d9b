/*
 * Turns events from any thread into batched script calls. Emitting serialises and queues an event;
 * a flush, timed or forced by a reply, takes the whole queue and passes on the events that have a
 * listener. The mutex covers just the queue and its flag, so the listener table and view must stay
 * on the main thread.
 */
#include "host/page_events.h"

#include "host/main_thread.h"

namespace tsl::host {

namespace {

// Calls the page's receiver with the batch text parsed; the text is the
// function's argument, never part of a script.
constexpr std::string_view kDeliver =
    "if (window.__TSL_EVENTS__) window.__TSL_EVENTS__(JSON.parse(batch));";

}  // namespace

void PageEvents::emit(std::string_view event, const Json& payload) {
  Queued queued{std::string(event), "{\"event\":"};
  queued.text += to_compact_json(Json(queued.name));
  queued.text += ",\"payload\":";
  queued.text += to_compact_json(payload);
  queued.text += '}';
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(queued));
    // Only the emit that finds the flag clear posts a timer; later ones join its batch.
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
  // flush() tests only for the key, so a name left with an empty set would still be delivered.
  if (it->second.empty()) listeners_.erase(it);
}

void PageEvents::reset() { listeners_.clear(); }

void PageEvents::flush() {
  std::vector<Queued> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // A reply may flush before the timer fires; the next emit then posts a second timer, and the
    // earlier one flushes whatever is queued by then.
    flush_scheduled_ = false;
  }
  if (view_ == nullptr) return;
  std::string events = "[";
  for (const Queued& queued : batch) {
    if (!listeners_.contains(queued.name)) continue;
    if (events.size() > 1) events += ',';
    events += queued.text;
  }
  if (events.size() == 1) return;
  events += ']';
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "batch", g_variant_new_take_string(g_strndup(events.data(), events.size())));
  webkit_web_view_call_async_javascript_function(view_, kDeliver.data(), static_cast<gssize>(kDeliver.size()),
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace tsl::host
