// A read-only stream over an open file for the tag library: positioned
// reads (pread) through a small block cache, so that the library's many
// small seeks and reads near a file's head and tail cost a handful of
// system calls instead of several dozen.
//
//   auto stream = std::make_unique<ReadStream>(std::move(file), size);
//   TagLib::MPEG::File file(stream.get(), ...);
//
// The size is taken once, when the stream is made. A stream may be given a
// budget: the bytes it hands out in all, over every read. A read that would
// pass it hands out nothing (as at the file's end) and marks the stream
// over_budget(), so that no tag or picture larger than the budget is ever
// held in memory. Not thread-safe.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/file_open.h"

namespace tsl::media {

class ReadStream : public TagLib::IOStream {
 public:
  ReadStream(OpenFile file, std::int64_t size, std::int64_t budget = INT64_MAX);
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long = 0, unsigned long = 0) override {}
  void removeBlock(unsigned long = 0, unsigned long = 0) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return file_.fd() >= 0; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(size_); }
  void truncate(long) override {}

  // True once a read was refused for the budget.
  bool over_budget() const { return over_budget_; }

 private:
  static constexpr std::int64_t kBlock = 16 * 1024;
  static constexpr std::size_t kMaxBlocks = 64;
  struct Block {
    std::unique_ptr<char[]> bytes;  // left uninitialised past `size`
    std::size_t size = 0;
  };
  const Block& block(std::int64_t index);

  OpenFile file_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::int64_t budget_;
  bool over_budget_ = false;
  std::map<std::int64_t, Block> blocks_;
};

}  // namespace tsl::media
