// FileMetadata: what the System Renamer's details panel shows of one path,
// and the one rule by which every screen writes a size as display text.
//
//   auto m = file_metadata("/photos/IMG_0001.JPG");
//   // {path, name "IMG_0001.JPG", directory "/photos", size_bytes 1234567,
//   //  size_formatted "1.2 MB", extension "JPG", created_secs, modified_secs}
//
// Links are followed (the metadata is the target's). Texts taken from the
// path are lossy UTF-8, so a name that is not valid UTF-8 still gives a
// record the page can read. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

struct FileMetadata {
  std::string path;
  std::string name;       // the final name, extension included; empty when none
  std::string directory;  // the parent; empty when none
  std::uint64_t size_bytes = 0;
  std::string size_formatted;
  std::string extension;  // without the dot; empty when none
  // Signed seconds since 1970-01-01 UTC (the floor of the exact time); none
  // when the file system keeps no such time (birth time on Linux).
  std::optional<std::int64_t> created_secs;
  std::optional<std::int64_t> modified_secs;
};

// The record of `path`, or the file system's error text
// ("No such file or directory (os error 2)").
Result<FileMetadata> file_metadata(const std::string& path);

// A size as display text: "0 B" ... "1023 B" below 1 KB, then one decimal in
// the largest unit of 1024 that keeps the number below 1024 ("1.0 KB",
// "1.2 MB", "3.4 GB", "2.0 TB", "5.5 PB"); the decimal is rounded half up.
std::string format_size(std::uint64_t bytes);

}  // namespace tsl

// Written as {"path","name","directory","size_bytes","size_formatted",
// "extension","created_secs","modified_secs"}, null for a missing time.
template <>
struct tsl::de::Record<tsl::FileMetadata> {
  using M = tsl::FileMetadata;
  static constexpr std::string_view name = "FileMetadata";
  static inline const auto fields = std::make_tuple(
      required("path", &M::path), required("name", &M::name), required("directory", &M::directory),
      required("size_bytes", &M::size_bytes), required("size_formatted", &M::size_formatted),
      required("extension", &M::extension), optional("created_secs", &M::created_secs),
      optional("modified_secs", &M::modified_secs));
};
