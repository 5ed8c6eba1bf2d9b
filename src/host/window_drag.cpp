/*
 * Follows the first button over a view and starts the window manager's move once the page has
 * asked and the pointer has gone far enough. Either may come last, so both motion and request test
 * the distance and call begin. begin goes back to idle first, so one press starts at most one
 * move. The signal handlers keep a plain pointer to the object, which must therefore outlive their
 * connections.
 */
#include "host/window_drag.h"

#include <cmath>

namespace tsl::host {

void WindowDrag::watch(GtkWidget* view) {
  gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) {
                     static_cast<WindowDrag*>(self)->press(*event);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) {
                     static_cast<WindowDrag*>(self)->release(*event);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventMotion* event, gpointer self) {
                     static_cast<WindowDrag*>(self)->motion(*event);
                     return FALSE;
                   }),
                   this);
}

void WindowDrag::press(const GdkEventButton& event) {
  if (event.button != 1) return;
  // GTK sends an ordinary press just before the double-press event, so the state is kHeld again by
  // now and has to be cleared.
  if (event.type != GDK_BUTTON_PRESS) {  // the second press of a double press
    state_ = State::kIdle;
    return;
  }
  state_ = State::kHeld;
  g_object_get(gtk_settings_get_default(), "gtk-dnd-drag-threshold", &threshold_, nullptr);
  // Both points start out equal, so a request that comes before any motion measures a distance of
  // zero.
  press_x_ = at_x_ = event.x_root;
  press_y_ = at_y_ = event.y_root;
  at_time_ = event.time;
}

void WindowDrag::release(const GdkEventButton& event) {
  if (event.button == 1) state_ = State::kIdle;
}

void WindowDrag::motion(const GdkEventMotion& event) {
  if (state_ == State::kIdle) return;
  if ((event.state & GDK_BUTTON1_MASK) == 0) {  // let go where the view did not see it
    state_ = State::kIdle;
    return;
  }
  at_x_ = event.x_root;
  at_y_ = event.y_root;
  at_time_ = event.time;
  if (state_ == State::kAsked && past_threshold()) begin(event.time);
}

void WindowDrag::request() {
  if (state_ == State::kIdle) return;  // released already: nothing to drag
  state_ = State::kAsked;
  // A request brings no event of its own, so the move is given the time of the latest one seen.
  if (past_threshold()) begin(at_time_);
}

bool WindowDrag::past_threshold() const {
  // Each axis counts by itself and must exceed the threshold: with 8, a move of 8 by 8 does not
  // start a drag, 9 by 0 does.
  return std::abs(at_x_ - press_x_) > threshold_ || std::abs(at_y_ - press_y_) > threshold_;
}

void WindowDrag::begin(guint32 time) {
  state_ = State::kIdle;
  // From the press point, so the window keeps that point under the pointer.
  gtk_window_begin_move_drag(window_, 1, static_cast<gint>(press_x_), static_cast<gint>(press_y_), time);
}

}  // namespace tsl::host
