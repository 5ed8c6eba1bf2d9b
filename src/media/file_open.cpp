/*
 * Opens a path as a regular file and, on top of that, reads a whole file into memory under a size
 * limit. The descriptor lives in an OpenFile, so every early error return closes it.
 */
#include "media/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/os_error.h"

namespace tsl::media {

// A moved-from object and a failed open both hold -1, and neither is closed.
OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenFile> open_regular_file(const std::string& path) {
  // c_str() would end at the NUL and open a different, shorter path.
  if (path.find('\0') != std::string::npos) return Err(os_error_text(EINVAL));
  OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd() < 0) return Err(os_error_text(errno));
  struct stat st{};
  // Checked on the open descriptor, so the verdict concerns the very file that will be read.
  if (::fstat(file.fd(), &st) != 0) return Err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return Err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return Err(std::string(kNotARegularFileText));
  // Reads of a regular file never block; the flag is dropped all the same.
  ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

Result<std::string> read_file_bytes(const std::string& path, std::size_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file) return file.err();
  struct stat st{};
  if (::fstat(file->fd(), &st) != 0) return Err(os_error_text(errno));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return Err(std::string(kFileTooLargeText));
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t filled = 0;
  char extra[65536];
  for (;;) {
    // Up to the size fstat gave, straight into place; past it (a file that
    // grew meanwhile) through `extra`.
    const bool within = filled < out.size();
    ssize_t n = within ? ::read(file->fd(), out.data() + filled, out.size() - filled)
                       : ::read(file->fd(), extra, sizeof extra);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    if (n == 0) break;
    // From here out.size() equals `filled`, so later reads keep going through `extra`.
    if (!within) out.append(extra, static_cast<std::size_t>(n));
    filled += static_cast<std::size_t>(n);
    if (filled > max_bytes) return Err(std::string(kFileTooLargeText));
  }
  // Cuts the zero padding left when the file shrank after fstat.
  out.resize(filled);
  return out;
}

}  // namespace tsl::media
