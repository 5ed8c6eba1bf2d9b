/*
 * Moves each function to the heap and hands it to a GLib source, which runs it once and then frees
 * it through drop().
 */
#include "host/main_thread.h"

#include <glib.h>

namespace tsl::host {

namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  // Default priority ranks above GTK's redraws, so posted work does not wait behind them.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), drop);
}

void post_to_main_after(unsigned ms, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_once, new std::function<void()>(std::move(fn)), drop);
}

}  // namespace tsl::host
