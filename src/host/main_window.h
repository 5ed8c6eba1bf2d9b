// MainWindow: the window "main" with its web view, the page's scheme, the
// command channel and the built-in operations.
//
// Made once, on the main thread, when the application activates; it lives
// until the process ends. Closing the window ends the main loop.
//
// The command channel: the page posts {cmd, args} to the script message
// handler "tsl" and gets a promise. Each call becomes a PageCall, answered
// exactly once:
//  1. a message that is not an object with a string `cmd` is rejected;
//  2. a call from any document but our own page is refused with the ACL text;
//  3. a built-in operation ("plugin:...") runs when AccessGrants allows it,
//     else it is refused with "Command {} not allowed by ACL";
//  4. anything else goes to the dispatcher ("Command {} not found" when no
//     command has the name); sync commands run here, async ones on the
//     runtime, and every answer is carried back to the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "host/builtins.h"
#include "host/config.h"
#include "host/page_events.h"
#include "lib/app.h"
#include "lib/result.h"

namespace tsl::host {

class MainWindow {
 public:
  // Creates the window and its view and starts loading the start page.
  // `asset_base` is the media server's URL prefix given to the page.
  MainWindow(GtkApplication* application, const HostConfig& config, App& app, PageEvents& events,
             const std::string& asset_base);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  void handle_call(JSCValue* value, WebKitScriptMessageReply* reply);
  bool showing_own_page() const;
#ifdef TESSALY_E2E
  // Test builds only: "e2e:push_picker_answer" ({answer}) queues the next
  // picker's answer; "e2e:emit_events" ({event, count}) emits count events
  // with payloads 0..count-1 from a runtime thread, then answers count.
  void run_test_hook(const std::string& name, const Json& args, PageCallPtr call);
#endif

  const HostConfig& config_;
  App& app_;
  PageEvents& events_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<WindowDrag> drag_;
  std::unique_ptr<Builtins> builtins_;
};

}  // namespace tsl::host
