// Bounds on what a command puts into its reply, so that no file's content
// can make a reply larger than the page can take: a text cut to a size with
// a mark, and a running total that a command checks each row against before
// it builds the row. (The rename preview bounds its reply with counters of
// its own, shared by the threads that build its rows.)
//
//   ReplyBound bound(32 << 20);
//   for (...) {
//     if (!bound.take(json_escaped_size(path) + ...)   // lib/json_text.h) { /* the row's error */ }
//   }
//   title = cut_text(std::move(title), 16 * 1024);   // "ab…" past the size
//
// Thread-compatible (one bound per reply).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tsl {

// What a cut text ends with: U+2026 HORIZONTAL ELLIPSIS.
inline constexpr std::string_view kCutMark = "\xE2\x80\xA6";

// `text` when it has at most `max_bytes` bytes; else its longest start of at
// most `max_bytes` bytes that ends on a UTF-8 character boundary, followed by
// kCutMark.
std::string cut_text(std::string text, std::size_t max_bytes);

// "512 MiB", "16 KiB", "100 bytes": a bound as the error texts write it.
std::string size_text(std::size_t bytes);

// A running total of a reply's bytes against its bound.
class ReplyBound {
 public:
  explicit ReplyBound(std::size_t max_bytes) : max_(max_bytes) {}
  // Adds `bytes` and returns true when the total stays within the bound;
  // otherwise adds nothing and returns false.
  bool take(std::size_t bytes) {
    if (bytes > max_ - taken_) return false;
    taken_ += bytes;
    return true;
  }
  std::size_t taken() const { return taken_; }
  std::size_t max() const { return max_; }

 private:
  std::size_t max_;
  std::size_t taken_ = 0;
};

}  // namespace tsl
