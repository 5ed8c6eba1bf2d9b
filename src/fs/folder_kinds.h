// Which paths name folders: the one test the preview (whose rules treat a
// folder's extension apart) and the rename batch (which renames folders
// after what they hold) both make, so the two never disagree.
//
//   std::vector<std::string_view> paths = {"/pics/a.jpg", "/pics/Vol.3", "/pics/ab\uFFFD.d"};
//   std::vector<char> dirs = folder_flags(paths);   // {0, 1, 1} when ab\xFF.d is a folder
//
// Rules:
//  1. A path names a folder iff its metadata, links followed (stat), says
//     folder. A missing path, a broken link, one whose metadata cannot be
//     read and a text with a NUL inside name no folder.
//  2. A path holding U+FFFD is first resolved to the entry on disk it stands
//     for (fs/lossy_names.h); one that resolves to none, or to several,
//     names no folder.
//  3. Where many paths share a folder, that folder is listed once and the
//     type of each name is read from the listing; a link, a name of unknown
//     type and a name the listing lacks are asked for alone. The answers are
//     those of rule 1 and 2 either way.
//
// Thread-safe; reads metadata and folder listings only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsl::safe_fs {

// True iff `path` names a folder (rules 1 and 2).
bool names_folder(std::string_view path);

// For each path, 1 iff it names a folder (rules 1 to 3).
std::vector<char> folder_flags(std::span<const std::string_view> paths);

}  // namespace tsl::safe_fs
