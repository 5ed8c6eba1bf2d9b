// run: the process from its entry to the event loop and out again.
//
//  1. The configuration is built on a thread of its own with an 8 MiB stack,
//     joined at once.
//  2. GTK starts; the media server listens; the GTK application runs its
//     loop. On activation the window "main" is made and starts loading the
//     page, then setup_app runs on the main thread. Page calls that arrive
//     meanwhile wait in the main loop's queue and are served in order once
//     the hook has returned.
//  3. Closing the window ends the loop; the process exits with status 0 at
//     once, abandoning running tasks. Any start-up failure exits with 101
//     and one line on standard error.
#pragma once

namespace tsl::host {

[[noreturn]] void run();

}  // namespace tsl::host
