/*
 * Serves reads from a position kept here, not in the descriptor, since pread leaves the file
 * offset alone. seek only moves that position; readBlock clamps the request to the stored size,
 * checks the budget, then copies from cached blocks or directly from the file.
 */
#include "media/read_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tsl::media {

ReadStream::ReadStream(OpenFile file, std::int64_t size, std::int64_t budget)
    : file_(std::move(file)), size_(size), budget_(budget) {}

// The returned reference lasts only until a later miss finds the map full and clears it, so use it
// before asking for another block.
const ReadStream::Block& ReadStream::block(std::int64_t index) {
  auto it = blocks_.find(index);
  if (it != blocks_.end()) return it->second;
  if (blocks_.size() >= kMaxBlocks) blocks_.clear();
  Block b{std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(kBlock)), 0};
  while (b.size < static_cast<std::size_t>(kBlock)) {
    ssize_t n = ::pread(file_.fd(), b.bytes.get() + b.size, static_cast<std::size_t>(kBlock) - b.size,
                        index * kBlock + static_cast<off_t>(b.size));
    if (n < 0 && errno == EINTR) continue;
    // An error ends the block just as end of file does, and the short block stays cached.
    if (n <= 0) break;
    b.size += static_cast<std::size_t>(n);
  }
  return blocks_.emplace(index, std::move(b)).first->second;
}

TagLib::ByteVector ReadStream::readBlock(unsigned long length) {
  const std::int64_t end = std::min(size_, position_ + static_cast<std::int64_t>(length));
  if (position_ >= end) return TagLib::ByteVector();
  // The length is already clamped to the file's end, so an oversized request near the end is
  // charged only for what remains.
  if (end - position_ > budget_) {
    over_budget_ = true;
    return TagLib::ByteVector();
  }
  TagLib::ByteVector out;
  if (end - position_ > 4 * kBlock) {  // large reads (pictures) skip the cache
    out.resize(static_cast<unsigned>(end - position_));
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(file_.fd(), out.data() + done, out.size() - done, position_ + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(static_cast<unsigned>(done));
  } else {
    // With position 16000 and length 1000, block 0 gives 384 bytes from offset 16000, then block 1
    // gives 616 from offset 0.
    for (std::int64_t at = position_; at < end;) {
      const Block& b = block(at / kBlock);
      const std::int64_t offset = at % kBlock;
      if (offset >= static_cast<std::int64_t>(b.size)) break;  // the file is shorter than it was
      const std::int64_t n = std::min<std::int64_t>(end - at, static_cast<std::int64_t>(b.size) - offset);
      if (out.isEmpty()) out = TagLib::ByteVector(b.bytes.get() + offset, static_cast<unsigned>(n));
      else out.append(TagLib::ByteVector(b.bytes.get() + offset, static_cast<unsigned>(n)));
      at += n;
    }
  }
  position_ += out.size();
  budget_ -= out.size();
  return out;
}

// A position past the end is kept, and readBlock then returns nothing.
void ReadStream::seek(long offset, Position p) {
  std::int64_t base = p == Beginning ? 0 : p == Current ? position_ : size_;
  position_ = std::max<std::int64_t>(0, base + offset);
}

}  // namespace tsl::media
