/*
 * Runs the plan file by file: it makes the target folder, places the file, and counts the outcome.
 * Errors in planning end the call before anything is changed, while later failures are tallied and
 * the loop goes on. Each planned file ends up in one counter, and walk errors are added to both
 * the total and the failures, so the counters sum to the total.
 */
#include "commands/organizer/organize_run.h"

#include <sys/stat.h>

#include <cerrno>

#include "fs/placement.h"
#include "lib/os_error.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

// Makes `folder` below `destination`, one level at a time; 0 or an errno.
int make_target_folder(const std::string& destination, std::string_view folder) {
  std::string path = destination;
  std::size_t start = 0;
  // For "2023/07" the first round makes 2023 and the second 2023/07; a name without a slash takes
  // one round. The destination itself is not made here, as plan_organize has required it to exist.
  while (start <= folder.size()) {
    std::size_t slash = folder.find('/', start);
    std::string_view part = folder.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    path_text::append_joined(path, part);
    // A level that already exists is fine, since an earlier file may have needed it.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return 0;
}

class Tally {
 public:
  explicit Tally(OrganizeResult& result) : result_(result) {}
  void fail(const std::string& path, std::string text) {
    ++result_.failed;
    // Rows stop at the limit, but the count above goes on.
    if (result_.errors.size() < kMaxOrganizeErrorRows) result_.errors.push_back({path_text::lossy_text(path), std::move(text)});
  }

 private:
  OrganizeResult& result_;
};

}  // namespace

Result<OrganizeResult> run_organize(const OrganizeInput& input) {
  auto plan = plan_organize(input);
  if (!plan) return plan.err();
  OrganizeResult result;
  Tally tally(result);
  result.total = plan->items.size() + plan->walk_errors.size();
  for (const auto& error : plan->walk_errors) tally.fail(error.path, error.error);

  safe_fs::Placer placer(plan->strategy, safe_fs::system_calls(), safe_fs::kFileOperationRules);
  const bool move = input.mode == OrganizeMode::kMove;
  std::string made_folder;  // the folder last made, so each is made once in a row
  for (const auto& item : plan->items) {
    // Folder names in a plan are never empty, so the first file always gets here. After a failure
    // made_folder keeps its old value, and the next file bound for the same folder tries again.
    if (item.folder != made_folder) {
      if (int err = make_target_folder(plan->destination_dir, item.folder); err != 0) {
        tally.fail(item.source_path, os_error_text(err));
        continue;
      }
      made_folder = item.folder;
    }
    const std::string folder = path_text::join(plan->destination_dir, item.folder);
    auto name = path_text::file_name(item.source_path);
    safe_fs::Placement placed = move ? placer.move(item.source_path, folder, name.value_or(""))
                                     : placer.copy(item.source_path, folder, name.value_or(""), safe_fs::Flush::kNo);
    switch (placed.status) {
      case safe_fs::Placement::kDone: ++(move ? result.moved : result.copied); break;
      case safe_fs::Placement::kSkipped: ++result.skipped; break;
      case safe_fs::Placement::kFailed: tally.fail(item.source_path, placed.error); break;
    }
  }
  return result;
}

}  // namespace tsl
