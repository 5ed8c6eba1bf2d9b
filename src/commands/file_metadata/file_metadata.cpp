#include "commands/file_metadata/file_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "lib/os_error.h"
#include "lib/path_text.h"

namespace tsl {
namespace pt = path_text;

Result<FileMetadata> file_metadata(const std::string& path) {
  // A text with a NUL inside names no file; statx would read only its head.
  if (path.find('\0') != std::string::npos) return Err(os_error_text(EINVAL));
  struct statx st;
  std::memset(&st, 0, sizeof st);
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return Err(os_error_text(errno));

  FileMetadata m;
  m.path = pt::lossy_text(path);
  if (auto name = pt::file_name(path)) {
    m.name = pt::lossy_text(*name);
    if (auto ext = pt::split_name(*name).extension) m.extension = pt::lossy_text(*ext);
  }
  if (auto parent = pt::parent(path)) m.directory = pt::lossy_text(*parent);
  m.size_bytes = st.stx_size;
  m.size_formatted = format_size(st.stx_size);
  // tv_sec is already the floor for times before 1970 (tv_nsec counts up).
  if (st.stx_mask & STATX_MTIME) m.modified_secs = st.stx_mtime.tv_sec;
  if (st.stx_mask & STATX_BTIME) m.created_secs = st.stx_btime.tv_sec;
  return m;
}

std::string format_size(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // Tenths of the unit, rounded half up, in integers so that no size is
  // misrounded by floating point. 128-bit: the largest sizes overflow 64 bits
  // once multiplied by ten.
  unsigned __int128 divisor = 1024;
  std::size_t unit = 0;
  auto tenths = [&] { return (static_cast<unsigned __int128>(bytes) * 10 + divisor / 2) / divisor; };
  // Move up while the rounded figure would read 1024.0 or more.
  while (unit + 1 < std::size(kUnits) && tenths() >= 10240) {
    divisor *= 1024;
    ++unit;
  }
  auto t = static_cast<std::uint64_t>(tenths());
  return std::to_string(t / 10) + "." + std::to_string(t % 10) + " " + kUnits[unit];
}

}  // namespace tsl
