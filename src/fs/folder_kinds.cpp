#include "fs/folder_kinds.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unordered_map>

#include "fs/lossy_names.h"
#include "lib/path_text.h"

namespace tsl::safe_fs {
namespace {

// Paths in one folder from which its listing is read instead of asking for
// each path's metadata.
constexpr std::size_t kListedFolderMinimum = 32;

// One statx asking for the file type alone, following links like stat.
bool stat_says_folder(const std::string& path) {
  struct statx st;
  return ::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0 &&
         (st.stx_mask & STATX_TYPE) != 0 && S_ISDIR(st.stx_mode);
}

// The names of one folder's listing and their types (d_type).
class Listing {
 public:
  explicit Listing(std::string_view folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : std::string(folder).c_str());
    if (dir == nullptr) return;
    std::vector<std::pair<std::size_t, unsigned char>> ends;
    while (const dirent* e = ::readdir(dir)) {
      names_.append(e->d_name);
      ends.emplace_back(names_.size(), e->d_type);
    }
    ::closedir(dir);
    types_.reserve(ends.size());
    std::size_t begin = 0;
    for (const auto& [end, type] : ends) {
      types_.emplace(std::string_view(names_).substr(begin, end - begin), type);
      begin = end;
    }
  }
  // The type of `name`, DT_UNKNOWN when the listing lacks it.
  unsigned char type_of(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? DT_UNKNOWN : it->second;
  }

 private:
  std::string names_;
  std::unordered_map<std::string_view, unsigned char> types_;
};

}  // namespace

bool names_folder(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  if (!has_replacement_character(path)) return stat_says_folder(std::string(path));
  auto real = resolve_lossy_path(path);
  return real && real->find('\0') == std::string::npos && stat_says_folder(*real);
}

std::vector<char> folder_flags(std::span<const std::string_view> paths) {
  std::vector<char> flags(paths.size(), 0);
  // Paths by folder; a path without a parent and a final name is asked alone.
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_folder;
  std::vector<std::size_t> alone;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string_view path = paths[i];
    auto parent = path_text::parent(path);
    if (parent && path_text::file_name(path) && path.find('\0') == std::string_view::npos)
      by_folder[*parent].push_back(i);
    else
      alone.push_back(i);
  }
  for (auto& [folder, members] : by_folder) {
    if (members.size() < kListedFolderMinimum) {
      alone.insert(alone.end(), members.begin(), members.end());
      continue;
    }
    Listing listing(folder);
    for (std::size_t i : members) {
      unsigned char type = listing.type_of(*path_text::file_name(paths[i]));
      if (type == DT_DIR)
        flags[i] = 1;
      else if (type == DT_UNKNOWN || type == DT_LNK)
        flags[i] = names_folder(paths[i]);
    }
  }
  for (std::size_t i : alone) flags[i] = names_folder(paths[i]);
  return flags;
}

}  // namespace tsl::safe_fs
