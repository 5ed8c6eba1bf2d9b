// A folder's identity on this machine (device and inode), for telling
// whether two paths name the same folder and for remembering folders seen.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

namespace tsl {

struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 1000003u ^ static_cast<std::uint64_t>(id.dev));
  }
};

using FolderIdSet = std::unordered_set<FolderId, FolderIdHash>;

// The identity of the folder at `path` (links followed when `follow`); none
// when it cannot be read or is not a folder.
inline std::optional<FolderId> folder_id(const std::string& path, bool follow) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0 || !S_ISDIR(st.st_mode))
    return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

}  // namespace tsl
