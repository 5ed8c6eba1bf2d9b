// Handing back to the system the pages of the many small blocks a large
// batch has just freed. The allocator keeps freed blocks for later use, so
// without it they still count in a call's peak beside what the call builds
// next (a reply, the next stage's texts).
//
//   paths = PathList(...);            // a million small texts freed
//   hand_back_freed_blocks(count);    // no-op below kTrimAfterItems
#pragma once

#include <malloc.h>

#include <cstddef>

namespace tsl {

// Below this many items the walk over the allocator's free blocks (some
// milliseconds at a million) is not worth it.
inline constexpr std::size_t kTrimAfterItems = 100000;

inline void hand_back_freed_blocks(std::size_t items) {
  if (items >= kTrimAfterItems) ::malloc_trim(0);
}

}  // namespace tsl
