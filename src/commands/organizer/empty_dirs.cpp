/*
 * Finds empty folders by a depth-first walk that keeps a stack of the folders still open, and
 * removes folders one at a time. A folder's verdict is settled when the walk leaves it, and
 * content found in it is then passed to its parent. Verdicts are keyed by device and inode and
 * shared by the walks of all sources, so overlapping sources agree. Removal does not use these
 * verdicts: it sorts the given paths and lets rmdir decide on each.
 */
#include "commands/organizer/empty_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_map>

#include "commands/files_index/index_entry.h"
#include "commands/organizer/folder_id.h"
#include "fs/lossy_names.h"
#include "lib/dir_walker.h"
#include "lib/os_error.h"
#include "lib/page_path.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

bool usable_source(const std::string& source) {
  return !page_path_problem(source) && !is_system_or_trash_path(source) && folder_id(source, true).has_value();
}

// The folders of one or more walks whose verdict is still open, and what
// was learnt of the folders already closed.
class EmptyFinder {
 public:
  explicit EmptyFinder(std::unordered_map<FolderId, bool, FolderIdHash>& has_content,
                       const std::vector<FolderId>& sources, std::vector<std::string>& out)
      : has_content_(has_content), sources_(sources), out_(out) {}

  void walk(const std::string& source) {
    // Each item first closes the folders the walk has left, so the top of the stack is then the
    // folder that holds the item. Marking the top therefore marks the item's parent.
    DirWalker walker(source);
    WalkItem item;
    while (walker.next(item)) {
      if (item.is_error) {
        on_error(item);
        continue;
      }
      // With /m, /m/a and /m/a/b open at depths 0, 1 and 2, the item /m/c at depth 1 closes b,
      // then a, and leaves /m on top.
      close_to(item.depth);
      if (item.depth > 0 && item.type != EntryType::kDirectory) {
        mark_top();
        continue;
      }
      std::string path(item.path);
      auto name = path_text::file_name(path);
      // A source may be a link to a folder, so links are followed at depth 0 only, as
      // usable_source does.
      std::optional<FolderId> key = folder_id(path, item.depth == 0);
      if (!key || (item.depth > 0 && name && is_system_or_trash_path(*name))) {
        mark_top();
        walker.skip_contents();
        continue;
      }
      // A folder met in an earlier walk is not entered again, which keeps it from being listed
      // twice. Its known verdict still counts for the parent: after a walk of /music/a, a walk of
      // /music learns from here whether a holds anything.
      if (auto known = has_content_.find(*key); known != has_content_.end()) {
        if (known->second) mark_top();
        walker.skip_contents();
        continue;
      }
      // This is a provisional verdict, which close_to overwrites when the folder is left.
      has_content_[*key] = false;
      open_.push_back({std::move(path), item.depth, false, *key});
    }
    // Every depth is at least 0, so this closes the source too and leaves the stack empty for the
    // next walk.
    close_to(0);
  }

 private:
  struct Open {
    std::string path;
    std::size_t depth;
    bool has_content;
    FolderId key;
  };

  void mark_top() {
    if (!open_.empty()) open_.back().has_content = true;
  }

  // An error on an open folder (it could not be opened or listed) marks that
  // folder; an entry whose type is unknown marks the folder it is in.
  void on_error(const WalkItem& item) {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
      if (it->depth == item.depth && it->path == item.path) {
        // Closing to one level deeper keeps the folder itself on top to be marked, whereas closing
        // to item.depth further down would leave its parent there.
        close_to(item.depth + 1);
        mark_top();
        return;
      }
    close_to(item.depth);
    mark_top();
  }

  void close_to(std::size_t depth) {
    while (!open_.empty() && open_.back().depth >= depth) {
      Open done = std::move(open_.back());
      open_.pop_back();
      has_content_[done.key] = done.has_content;
      // Content moves up one level at each close, so one deep file marks every open folder above
      // it. An empty folder leaves its parent unmarked, which lets a whole chain of empty folders
      // be listed. A source nested in another is recognised by identity, not by text, and is left
      // out without making its parent count as filled.
      if (done.has_content) {
        mark_top();
      } else if (done.depth > 0 && std::find(sources_.begin(), sources_.end(), done.key) == sources_.end()) {
        out_.push_back(std::move(done.path));
      }
    }
  }

  std::unordered_map<FolderId, bool, FolderIdHash>& has_content_;
  const std::vector<FolderId>& sources_;
  std::vector<std::string>& out_;
  // The open folders from the source down to the current one; depths rise strictly from front to
  // back, because close_to runs before each push.
  std::vector<Open> open_;
};

}  // namespace

std::vector<std::string> list_empty_dirs(const std::vector<std::string>& source_paths) {
  std::vector<std::string> sources;
  std::vector<FolderId> source_keys;
  for (const auto& source : source_paths) {
    auto on_disk = safe_fs::resolve_lossy_path(source);
    if (on_disk && usable_source(*on_disk)) {
      source_keys.push_back(*folder_id(*on_disk, true));
      sources.push_back(std::move(*on_disk));
    }
  }
  // All source keys are gathered before the first walk, since a source named later may lie inside
  // an earlier one and must not be listed.
  std::unordered_map<FolderId, bool, FolderIdHash> has_content;
  std::vector<std::string> out;
  EmptyFinder finder(has_content, source_keys, out);
  for (const auto& source : sources) finder.walk(source);
  std::vector<std::pair<std::size_t, std::string>> keyed;
  keyed.reserve(out.size());
  // The component count is stored so that the sort need not split paths at each comparison.
  // std::move is only a cast here, so the path is still whole when its components are counted.
  for (auto& path : out) keyed.emplace_back(path_text::components(path).size(), std::move(path));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  out.clear();
  for (auto& [depth, path] : keyed) out.push_back(std::move(path));
  return out;
}

RemoveEmptyDirsResult remove_empty_dirs(const std::vector<std::string>& paths) {
  // Each path on disk (or, when it names none, the page's text and why),
  // with the page's text that the rows show.
  struct Order {
    std::string path;
    // Points into `paths`, so it stays valid while the rows are sorted and erased.
    const std::string* text;
    std::optional<std::string> error;
  };
  std::vector<Order> order;
  order.reserve(paths.size());
  for (const auto& text : paths) {
    if (auto bad = page_path_problem(text)) {
      order.push_back({text, &text, std::move(bad)});
      continue;
    }
    auto on_disk = safe_fs::resolve_lossy_path(text);
    if (on_disk) order.push_back({std::move(*on_disk), &text, std::nullopt});
    else order.push_back({text, &text, on_disk.error()});
  }
  // A path inside a folder is longer than the folder's own path: "/music/a/b" has 10 bytes and
  // "/music/a" has 8, so the inner one goes first. Ties are ordered by text, which puts equal
  // paths side by side, as std::unique needs.
  std::sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
    return a.path.size() != b.path.size() ? a.path.size() > b.path.size() : a.path < b.path;
  });
  order.erase(std::unique(order.begin(), order.end(), [](const Order& a, const Order& b) { return a.path == b.path; }),
              order.end());
  RemoveEmptyDirsResult result;
  for (const auto& [path, text, error] : order) {
    auto fail = [&](std::string why) { result.failed.push_back({path_text::lossy_text(*text), std::move(why)}); };
    if (error) {
      fail(*error);
      continue;
    }
    if (is_system_or_trash_path(path)) {
      fail("System or trash folder: not removed");
      continue;
    }
    struct stat st;
    // lstat looks at the link itself, so a link to a folder is reported as not a folder.
    if (::lstat(path.c_str(), &st) != 0) {
      fail(os_error_text(errno));
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      fail(os_error_text(ENOTDIR));
      continue;
    }
    if (::rmdir(path.c_str()) != 0) {
      fail(os_error_text(errno));
      continue;
    }
    result.removed.push_back(path_text::lossy_text(*text));
  }
  return result;
}

}  // namespace tsl
