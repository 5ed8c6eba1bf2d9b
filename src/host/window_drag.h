// WindowDrag: moving the undecorated window by the page's title bar.
//
// The page asks for a drag ("plugin:window|start_dragging") when the first
// button goes down on its drag region. The move itself is the window
// manager's: gtk_window_begin_move_drag, which X11 window managers and
// Wayland compositors alike carry out (a Wayland client can neither read nor
// set its own position, so nothing here asks where the pointer or the window
// is). It starts only once the held pointer has moved past the toolkit's
// drag threshold: a move begun at the press would take the pointer grab and
// swallow the release, and the second press of a double press (which toggles
// maximise) would never reach the page.
//
// Everything is measured from the view's own button and motion events, which
// the host sees before the page does, so a drag call that arrives late (a
// busy page) still starts at once when the pointer has already travelled,
// keeping the pressed point under the pointer.
//
// States: idle --press--> held --request--> asked --motion past the
// threshold--> (the window manager moves the window) idle. A release, or a
// request while idle (the button was already let go: a quick click), ends in
// idle with nothing moved. Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace tsl::host {

class WindowDrag {
 public:
  explicit WindowDrag(GtkWindow* window) : window_(window) {}

  // Wires the view's pointer events to this drag; connected before the view's
  // own handlers, and never stopping them.
  void watch(GtkWidget* view);

  // The page's call.
  void request();

 private:
  enum class State { kIdle, kHeld, kAsked };

  void press(const GdkEventButton& event);
  void release(const GdkEventButton& event);
  void motion(const GdkEventMotion& event);
  bool past_threshold() const;
  void begin(guint32 time);

  GtkWindow* window_;
  State state_ = State::kIdle;
  gint threshold_ = 8;                 // the toolkit's drag threshold, read at the press
  gdouble press_x_ = 0, press_y_ = 0;  // root coordinates of the press
  gdouble at_x_ = 0, at_y_ = 0;        // and of the latest motion since
  guint32 at_time_ = GDK_CURRENT_TIME;
};

}  // namespace tsl::host
