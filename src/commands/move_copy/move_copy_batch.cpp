/*
 * Turns a list of move or copy orders into one reply row each. The strategy text is parsed first,
 * then a single OrderRunner takes the orders in turn: it checks the texts, resolves both paths on
 * disk, checks the folder and hands the rest to its Placer. The Placer and the last destination
 * looked up live in the runner, so they are shared by all orders of one call and dropped at its
 * end. A failing order ends only its own row.
 */
#include "commands/move_copy/move_copy_batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "fs/lossy_names.h"
#include "fs/placement.h"
#include "lib/os_error.h"
#include "lib/page_path.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

using safe_fs::Placement;
using safe_fs::Placer;

enum class BatchKind { kMove, kCopy };

// The view over "/\0" is built with its length 2; without it the set would end at the NUL and
// names holding one would pass.
std::optional<std::string> new_name_problem(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return "Invalid new name: a file name cannot be empty, \".\" or \"..\", nor contain '/' or a NUL character";
  return std::nullopt;
}

// The destination check of rule 1: none when `destination` is an absolute
// path of an existing folder.
std::optional<std::string> destination_problem(const std::string& destination) {
  if (auto bad = page_path_problem(destination)) return bad;
  struct stat st;
  if (::stat(destination.c_str(), &st) != 0) {
    if (errno == ENOENT) return "Destination directory does not exist";
    return os_error_text(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "Destination is not a directory";
  return std::nullopt;
}


// True iff the folder `destination` is the folder `source` or lies below it.
bool is_inside_folder(const std::string& destination, const struct stat& source) {
  // With links resolved, cutting off the last component leads to the real parent folder. If this
  // fails the answer is false, and the order goes on to the placement.
  char* resolved = ::realpath(destination.c_str(), nullptr);
  if (resolved == nullptr) return false;
  std::string path = resolved;
  std::free(resolved);
  for (;;) {
    struct stat st;
    // Device and inode are compared instead of text, so another spelling of the same folder is
    // still recognised. For source /a and destination /a/b/c the loop looks at /a/b/c, /a/b and
    // then /a, where it returns true.
    if (::stat(path.c_str(), &st) == 0 && st.st_dev == source.st_dev && st.st_ino == source.st_ino) return true;
    auto parent = path_text::parent(path);
    // Stops at the top of the path, where there is no parent, an empty one or the same path again;
    // without this the loop would not end.
    if (!parent || parent->empty() || *parent == path) return false;
    path = std::string(*parent);
  }
}

// Runs the orders of one batch call, one after another.
class OrderRunner {
 public:
  OrderRunner(CollisionStrategy strategy, BatchKind kind)
      : placer_(strategy, safe_fs::system_calls(), safe_fs::kFileOperationRules), kind_(kind) {}

  MoveCopyResult run(const MoveItem& item) {
    MoveCopyResult row{item.source_path, {}, {}};
    auto fail = [&](std::string_view text) {
      row.status = "failed: ";
      row.status += text;
      return row;
    };
    std::optional<std::string_view> own_name = path_text::file_name(item.source_path);
    std::string_view name = item.new_name ? std::string_view(*item.new_name) : own_name.value_or("");
    // Set before any check, so that a row failing below still tells which target was aimed at.
    row.target_path = path_text::join(item.destination_dir, name);

    if (auto bad = page_path_problem(item.source_path)) return fail(*bad);
    if (auto bad = page_path_problem(item.destination_dir)) return fail(*bad);
    if (!item.new_name && !own_name) return fail("Invalid path: the source path names no file or folder");
    if (auto bad = new_name_problem(name)) return fail(*bad);
    auto source_path = safe_fs::resolve_lossy_path(item.source_path);
    if (!source_path) return fail(source_path.error());
    // Without a new name the item keeps its name on disk.
    if (!item.new_name) name = path_text::file_name(*source_path).value_or("");
    struct stat source;
    // lstat looks at a link itself: a link to a folder is not a folder here, so it skips the
    // sub-folder check below. A dangling link still counts as an existing source.
    if (::lstat(source_path->c_str(), &source) != 0) return fail(os_error_text(errno));
    // The reference points into the runner's cache and holds only until the next lookup, which
    // comes with the next order.
    const auto& destination = checked_destination(item.destination_dir);
    if (!destination) return fail(destination.error());
    if (kind_ == BatchKind::kMove && S_ISDIR(source.st_mode) && is_inside_folder(*destination, source))
      return fail("Cannot move a folder into itself or one of its own sub-folders");

    Placement placed = kind_ == BatchKind::kMove
                           ? placer_.move(*source_path, *destination, name)
                           : placer_.copy(*source_path, *destination, name, safe_fs::Flush::kNo);
    // The placement may settle on another name than the one joined above, as when it numbers the
    // file, so its target replaces the first one.
    row.target_path = placed.target_path;
    row.status = safe_fs::status_text(placed);
    return row;
  }

 private:
  // The destination on disk (resolved at the edge), or why it cannot be
  // used; looked up once for a run of orders into the same folder (the
  // placement itself still fails safely should the folder go).
  const Result<std::string>& checked_destination(const std::string& destination) {
    // Failures are cached like successes: 500 orders into one missing folder cost one lookup and
    // give 500 rows with the same text. An order with another folder replaces the entry, so
    // alternating folders are looked up each time.
    if (!last_destination_ || *last_destination_ != destination) {
      last_destination_ = destination;
      last_result_ = safe_fs::resolve_lossy_path(destination);
      if (last_result_)
        if (auto bad = destination_problem(*last_result_)) last_result_ = Err(*bad);
    }
    return last_result_;
  }

  Placer placer_;
  BatchKind kind_;
  std::optional<std::string> last_destination_;
  Result<std::string> last_result_ = std::string();
};

template <class Item>
Result<std::vector<MoveCopyResult>> run_batch(const std::vector<Item>& items, std::string_view strategy_text,
                                              const BatchProgressFn& progress, BatchKind kind) {
  auto strategy = safe_fs::file_operation_strategy(strategy_text);
  if (!strategy) return strategy.err();
  const std::size_t n = items.size();
  OrderRunner runner(*strategy, kind);
  std::vector<MoveCopyResult> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Sent before the order runs, so it names the item being worked on. An empty list skips the
    // loop and sends only the closing (0, 0, "").
    progress(i + 1, n, items[i].source_path);
    MoveCopyResult row = runner.run(items[i]);
    // Made lossy only after the run, because the runner has to work with the exact names on disk.
    for (std::string* text : {&row.original_path, &row.target_path, &row.status}) *text = path_text::lossy_text(*text);
    rows.push_back(std::move(row));
  }
  progress(n, n, "");
  return rows;
}

}  // namespace

Result<std::vector<MoveCopyResult>> run_move_batch(const std::vector<MoveItem>& items, std::string_view strategy,
                                                   const BatchProgressFn& progress) {
  return run_batch(items, strategy, progress, BatchKind::kMove);
}

Result<std::vector<MoveCopyResult>> run_copy_batch(const std::vector<CopyItem>& items, std::string_view strategy,
                                                   const BatchProgressFn& progress) {
  return run_batch(items, strategy, progress, BatchKind::kCopy);
}

}  // namespace tsl
