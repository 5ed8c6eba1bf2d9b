// PageEvents: the back end's events, delivered to the page in order.
//
// emit() may be called from any thread. Each event is written as its JSON
// text, {"event":NAME,"payload":VALUE}, on the emitting thread, and queued
// under a mutex; the first event of an empty queue schedules one flush on
// the main thread kFlushDelayMs later (so a burst of progress events costs a
// few script calls per second of work, not one per main-loop turn), and that
// flush hands everything queued by then to the page in one script call,
// window.__TSL_EVENTS__([{event, payload}, ...]), in emission order. The
// batch crosses as one string argument that the page parses as JSON, so
// neither the main thread here nor the page's script parser spends time on
// it beyond joining the texts and one JSON.parse. Events no page listener
// asked for (listen()) are dropped at the flush, and so is everything while
// no page is attached.
//
// A call's reply flushes the queue first (PageCall), so the page sees every
// event emitted before a reply ahead of that reply.
//
// Listener bookkeeping (listen, unlisten, reset) is main-thread only; reset()
// runs when the view starts a new document, whose listeners start afresh.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/app.h"

namespace tsl::host {

class PageEvents : public EventSink {
 public:
  static constexpr unsigned kFlushDelayMs = 8;

  void emit(std::string_view event, const Json& payload) override;

  // Main thread only.
  void attach(WebKitWebView* view) { view_ = view; }
  std::uint64_t listen(const std::string& event);
  void unlisten(const std::string& event, std::uint64_t id);
  void reset();
  // Hands everything queued to the page now.
  void flush();

 private:
  std::mutex mutex_;
  struct Queued {
    std::string name;
    std::string text;  // {"event":..,"payload":..}
  };
  std::vector<Queued> queue_;  // guarded by mutex_
  bool flush_scheduled_ = false;                     // guarded by mutex_

  WebKitWebView* view_ = nullptr;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tsl::host
