/*
 * Builds rows in memory from chosen paths or from one folder, resolving each given text to a path
 * on disk first. A text that cannot be resolved drops one entry from a list but ends a folder call
 * with the error. Both folder modes pass candidates through take_file, so they share the same path
 * test and filter, and nothing here sorts the rows.
 */
#include "commands/files_index/listing.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "commands/files_index/extension_filter.h"
#include "fs/lossy_names.h"
#include "lib/dir_walker.h"
#include "lib/fs_probe.h"
#include "lib/os_error.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

// The filter of list_files_from_folder: none, or one lower-cased extension.
struct SingleFilter {
  std::optional<std::string> extension;

  // With an extension set, a path that has none never passes.
  bool passes(std::string_view path) const {
    if (!extension) return true;
    auto ext = lowered_extension(path);
    return ext && *ext == *extension;
  }
};

// Appends the row of a candidate file that passes the path test and filter.
void take_file(std::vector<IndexEntry>& out, std::string_view path, const SingleFilter& filter) {
  // The test covers the whole path, so listing a folder such as /media/usb/.Trash-1000 yields no
  // rows.
  if (is_system_or_trash_path(path) || !filter.passes(path)) return;
  out.push_back(file_entry_from_path(path));
}

std::vector<IndexEntry> walk_files(const std::string& folder, const SingleFilter& filter) {
  std::vector<IndexEntry> out;
  DirWalker walker(folder);
  WalkItem item;
  while (walker.next(item)) {
    if (item.is_error || item.type == EntryType::kDirectory || item.type == EntryType::kSymlink) continue;
    take_file(out, item.path, filter);
  }
  return out;
}

Result<std::vector<IndexEntry>> list_one_level(const std::string& folder, const SingleFilter& filter) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return Err(os_error_text(errno));
  std::vector<IndexEntry> out;
  std::string path;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno zeroed beforehand tells
    // them apart.
    errno = 0;
    dirent* d = readdir(dir);
    if (d == nullptr) {
      // Saved first because closedir may change errno. A read error discards the rows gathered so
      // far.
      int err = errno;
      closedir(dir);
      if (err != 0) return Err(os_error_text(err));
      return out;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    // The buffer is reset to the folder each round, since the join extends it in place.
    path.assign(folder);
    path_text::append_joined(path, d->d_name);
    if (is_existing_file(path)) take_file(out, path, filter);
  }
}

}  // namespace

std::vector<IndexEntry> list_files_from_paths(const std::vector<std::string>& paths) {
  std::vector<IndexEntry> out;
  for (const auto& text : paths) {
    auto on_disk = safe_fs::resolve_lossy_path(text);
    if (!on_disk) continue;
    const std::string& path = *on_disk;
    if (is_system_or_trash_path(path)) continue;
    if (is_existing_file(path)) {
      // The row carries the resolved path, and a path given twice yields two rows.
      out.push_back(file_entry_from_path(path));
    } else if (is_existing_folder(path)) {
      out.push_back(dir_entry_from_path(path));
    }
  }
  return out;
}

Result<std::vector<IndexEntry>> list_files_from_folder(const ListFilesFromFolderInput& input) {
  auto folder = safe_fs::resolve_lossy_path(input.folder_path);
  if (!folder) return folder.err();
  if (!is_existing_folder(*folder)) return Err("Not a directory");
  SingleFilter filter;
  // An empty filter text counts as no filter.
  if (input.extension_filter && !input.extension_filter->empty())
    filter.extension = single_extension_filter(*input.extension_filter);
  if (input.recursive) return walk_files(*folder, filter);
  return list_one_level(*folder, filter);
}

}  // namespace tsl
