// The one route onto the GTK main thread.
//
//   post_to_main([=] { webkit_web_view_evaluate_javascript(...); });
//
// Functions posted from one thread run on the main thread in the order they
// were posted, each exactly once, from the default main context's loop.
// Callable from any thread.
#pragma once

#include <functional>

namespace tsl::host {

void post_to_main(std::function<void()> fn);

// Runs `fn` once on the main thread after at least `ms` milliseconds.
void post_to_main_after(unsigned ms, std::function<void()> fn);

}  // namespace tsl::host
