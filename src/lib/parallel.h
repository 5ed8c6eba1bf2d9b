// Loops over many items spread on the shared runtime's workers (lib/runtime.h).
//
//   std::vector<int> squares(n);
//   for_slices(n, [&](std::size_t slice, std::size_t begin, std::size_t end) {
//     for (std::size_t k = begin; k < end; ++k) squares[k] = k * k;
//   });
//
//   // Texts made on many threads, joined in item order as they are made:
//   std::string out;
//   for_chunks_in_order(n, 2048,
//       [&](std::size_t begin, std::size_t end, std::string& part) { ...append rows... },
//       [&](std::string& part) { out.append(part); });
//
// Terms: a batch of n items is cut into slices (for_slices: slice_count(n)
// contiguous ranges, one per thread) or chunks (for_chunks_in_order: ranges
// of a fixed size, taken by the threads in order).
// Invariants:
//  1. Below kParallelThreshold items everything runs on the calling thread.
//  2. The calling thread takes slices or chunks too, so a loop ends even when
//     every worker is busy or the caller is itself a worker; the call returns
//     once every range has run.
//  3. Each range is run by one thread; a range touches only its own items.
//  4. An exception thrown inside a range (out of memory) is carried back and
//     rethrown on the calling thread after every range has ended.
// Thread-safe; holds no state between calls.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tsl {

// Below this many items a loop runs on the calling thread.
inline constexpr std::size_t kParallelThreshold = 4096;

// The threads a large batch is spread over: the processor cores, at most 16.
unsigned parallel_threads();

// How many slices for_slices cuts n items into: 1 below the threshold,
// else parallel_threads().
std::size_t slice_count(std::size_t n);

// Runs fn(slice, begin, end) for each of the slice_count(n) slices of [0, n)
// (the last ones may be empty of work and are then not run).
void for_slices(std::size_t n, const std::function<void(std::size_t, std::size_t, std::size_t)>& fn);

// Runs make(begin, end, part) over [0, n) in chunks of `chunk` items, each
// into a fresh (empty) text, and hands each text to take(part) in chunk
// order, one at a time, as soon as every chunk before it has been taken;
// a text is freed once taken. The threads take chunks in increasing order,
// so the texts waiting are those made while an earlier chunk is still being
// made; a chunk as many chunks past the next one to be taken as there are
// threads waits to be started, so that few texts wait (a chunk's text for
// each thread at most) whatever holds a thread up.
// When make throws, nothing is taken from that chunk on.
void for_chunks_in_order(std::size_t n, std::size_t chunk,
                         const std::function<void(std::size_t, std::size_t, std::string&)>& make,
                         const std::function<void(std::string&)>& take);

}  // namespace tsl
