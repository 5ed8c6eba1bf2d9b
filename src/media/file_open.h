// Opening the file a media reader was named: a regular file, or the file
// system's error text. A folder gives "Is a directory (os error 21)"; a FIFO,
// a device or a socket gives kNotARegularFileText, and is opened without
// blocking so that a FIFO with no writer cannot stall the caller (nor a
// device such as /dev/zero feed it without end).
//
//   auto file = open_regular_file(path);
//   if (!file) return file.err();
//   read(file->fd(), ...);
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tsl::media {

inline constexpr std::string_view kNotARegularFileText = "Path is not a file";

// An open file descriptor, closed with the object.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&&) = delete;
  OpenFile(const OpenFile&) = delete;
  ~OpenFile();
  int fd() const { return fd_; }

 private:
  int fd_;
};

Result<OpenFile> open_regular_file(const std::string& path);

inline constexpr std::string_view kFileTooLargeText = "File too large";

// The whole content of a regular file, or the error text of
// open_regular_file or of the read; kFileTooLargeText, before anything is
// read, for a file of more than `max_bytes` (and for one that grows past it
// while it is read).
Result<std::string> read_file_bytes(const std::string& path, std::size_t max_bytes = SIZE_MAX);

}  // namespace tsl::media
