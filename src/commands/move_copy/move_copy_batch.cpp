#include "commands/move_copy/move_copy_batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "fs/lossy_names.h"
#include "fs/placement.h"
#include "lib/os_error.h"
#include "lib/page_path.h"
#include "lib/dispatcher.h"
#include "lib/path_text.h"
#include "lib/history_item.h"

namespace tsl {
namespace {

using safe_fs::Placement;
using safe_fs::Placer;

enum class BatchKind { kMove, kCopy };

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
  char* resolved = ::realpath(destination.c_str(), nullptr);
  if (resolved == nullptr) return false;
  std::string path = resolved;
  std::free(resolved);
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_dev == source.st_dev && st.st_ino == source.st_ino) return true;
    auto parent = path_text::parent(path);
    if (!parent || parent->empty() || *parent == path) return false;
    path = std::string(*parent);
  }
}

// Runs the orders of one batch call, one after another.
class OrderRunner {
 public:
  OrderRunner(CollisionStrategy strategy, BatchKind kind)
      : placer_(strategy, safe_fs::system_calls(), safe_fs::kFileOperationRules), kind_(kind) {}

  HistoryItem run(const MoveItem& item) {
    HistoryItem row{item.source_path, {}, {}};
    auto fail = [&](std::string_view text) {
      row.status = "failed: ";
      row.status += text;
      return row;
    };
    std::optional<std::string_view> own_name = path_text::file_name(item.source_path);
    std::string_view name = item.new_name ? std::string_view(*item.new_name) : own_name.value_or("");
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
    if (::lstat(source_path->c_str(), &source) != 0) return fail(os_error_text(errno));
    const auto& destination = checked_destination(item.destination_dir);
    if (!destination) return fail(destination.error());
    if (kind_ == BatchKind::kMove && S_ISDIR(source.st_mode) && is_inside_folder(*destination, source))
      return fail("Cannot move a folder into itself or one of its own sub-folders");

    Placement placed = kind_ == BatchKind::kMove
                           ? placer_.move(*source_path, *destination, name)
                           : placer_.copy(*source_path, *destination, name, safe_fs::Flush::kNo);
    row.target_path = placed.target_path;
    row.status = safe_fs::status_text(placed);
    return row;
  }

 private:
  // The destination on disk (resolved at the edge), or why it cannot be
  // used; looked up once for a run of orders into the same folder (the
  // placement itself still fails safely should the folder go).
  const Result<std::string>& checked_destination(const std::string& destination) {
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

// The orders of a batch, the i-th given by item_at(i), each row handed to
// row(row) as it is made.
template <class ItemAt, class Row>
Status run_orders(std::size_t n, ItemAt item_at, std::string_view strategy_text, const BatchProgressFn& progress,
                  BatchKind kind, Row&& row) {
  auto strategy = safe_fs::file_operation_strategy(strategy_text);
  if (!strategy) return strategy.err();
  OrderRunner runner(*strategy, kind);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& item = item_at(i);
    progress(i + 1, n, item.source_path);
    HistoryItem made = runner.run(item);
    for (std::string* text : {&made.original_path, &made.target_path, &made.status})
      *text = path_text::lossy_text(*text);
    row(std::move(made));
  }
  progress(n, n, "");
  return ok_status();
}

template <class Item>
Result<std::vector<HistoryItem>> run_batch(const std::vector<Item>& items, std::string_view strategy_text,
                                              const BatchProgressFn& progress, BatchKind kind) {
  std::vector<HistoryItem> rows;
  rows.reserve(items.size());
  auto ran = run_orders(
      items.size(), [&](std::size_t i) -> const MoveItem& { return items[i]; }, strategy_text, progress, kind,
      [&](HistoryItem row) { rows.push_back(std::move(row)); });
  if (!ran) return ran.err();
  return rows;
}

}  // namespace

Result<std::vector<HistoryItem>> run_move_batch(const std::vector<MoveItem>& items, std::string_view strategy,
                                                const BatchProgressFn& progress) {
  return run_batch(items, strategy, progress, BatchKind::kMove);
}

MoveItem MoveOrderList::item(std::size_t k) const {
  MoveItem item{std::string(texts_.text(k, 0)), std::string(texts_.text(k, 1)), std::nullopt};
  if (texts_.has(k, 2)) item.new_name = std::string(texts_.text(k, 2));
  return item;
}

Result<std::string> move_batch_reply(const MoveOrderList& orders, std::string_view strategy,
                                     const BatchProgressFn& progress) {
  std::string out;
  // Room the rows will likely need (pages never written cost no memory).
  out.reserve(2 + 64 * orders.size() + 2 * orders.bytes());
  out.push_back('[');
  bool utf8 = true;
  MoveItem current;
  auto ran = run_orders(
      orders.size(),
      [&](std::size_t i) -> const MoveItem& {
        current = orders.item(i);
        return current;
      },
      strategy, progress, BatchKind::kMove, [&](const HistoryItem& row) {
        if (out.size() > 1) out.push_back(',');
        utf8 &= append_row_json(out, row.original_path, row.target_path, row.status);
      });
  if (!ran) return ran.err();
  if (!utf8) return Err(kReplyNotUtf8Text);
  out.push_back(']');
  return out;
}

Result<std::vector<HistoryItem>> run_copy_batch(const std::vector<CopyItem>& items, std::string_view strategy,
                                                   const BatchProgressFn& progress) {
  return run_batch(items, strategy, progress, BatchKind::kCopy);
}

}  // namespace tsl
