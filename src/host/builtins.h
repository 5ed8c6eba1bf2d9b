// Builtins: the host's own operations that the page calls by name
// ("plugin:window|minimize", "plugin:dialog|open", ...), after the channel
// has checked them against AccessGrants.
//
// Implemented: window minimise, toggle maximise, internal maximise toggle,
// close and start dragging; application version, name and identifier; the
// open picker (GTK's native file chooser); the URL opener within its scope
// ("Not allowed to open url {}"); the home folder and path join; event
// listen and unlisten. The file-system facility refuses every path. Any
// other granted operation answers that it is not supported by this host.
//
// Main thread only. Every run() answers its call exactly once (a picker
// answers when the user closes it).
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <optional>
#include <string_view>

#include "host/config.h"
#include "host/page_call.h"
#include "host/page_events.h"
#include "host/window_drag.h"
#include "lib/app.h"

namespace tsl::host {

class Builtins {
 public:
  Builtins(App& app, const HostConfig& config, PageEvents& events, GtkWindow* window, WindowDrag& drag)
      : app_(app), config_(config), events_(events), window_(window), drag_(drag) {}

  // Runs an operation that the grants allow.
  void run(std::string_view operation, const Json& args, PageCallPtr call);

  // Test builds: answers the next pickers from this queue instead of
  // showing the chooser, one queued JSON answer per picker.
  void queue_picker_answer(Json answer) { picker_answers_.push_back(std::move(answer)); }

 private:
  void open_picker(std::string_view operation, const Json& args, PageCallPtr call);

  App& app_;
  const HostConfig& config_;
  PageEvents& events_;
  GtkWindow* window_;
  WindowDrag& drag_;
  std::deque<Json> picker_answers_;
};

// "Operation {} is not supported by this host".
std::string unsupported_text(std::string_view operation);

}  // namespace tsl::host
