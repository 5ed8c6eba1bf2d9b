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
#include "lib/app.h"

namespace tsl::host {

class Builtins {
 public:
  Builtins(App& app, const HostConfig& config, PageEvents& events, GtkWindow* window)
      : app_(app), config_(config), events_(events), window_(window) {}

  // Runs an operation that the grants allow.
  void run(std::string_view operation, const Json& args, PageCallPtr call);

  // A press of the first button in the window's view, in root coordinates.
  // The view sees the press before the page does: a drag the page asks for
  // while that button is held starts from this point, however late its call
  // arrives.
  void note_press(gint x_root, gint y_root) { press_ = GdkPoint{x_root, y_root}; }

  // Test builds: answers the next pickers from this queue instead of
  // showing the chooser, one queued JSON answer per picker.
  void queue_picker_answer(Json answer) { picker_answers_.push_back(std::move(answer)); }

 private:
  void open_picker(std::string_view operation, const Json& args, PageCallPtr call);

  App& app_;
  const HostConfig& config_;
  PageEvents& events_;
  GtkWindow* window_;
  std::deque<Json> picker_answers_;
  std::optional<GdkPoint> press_;
};

// "Operation {} is not supported by this host".
std::string unsupported_text(std::string_view operation);

}  // namespace tsl::host
