/*
 * Builds the organizer's plan, counts files for it, and turns plans and input texts to and from
 * JSON. Planning and counting share one walk that hands each regular file, with the identity of
 * its parent folder, to a callback. The planner checks all its inputs before walking, then derives
 * a folder name per file and drops files already in that folder. The counter instead passes over
 * bad sources and walks with no destination to avoid.
 */
#include "commands/organizer/organize_plan.h"

#include <sys/stat.h>

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "commands/files_index/extension_filter.h"
#include "commands/files_index/index_entry.h"
#include "commands/organizer/date_folder.h"
#include "commands/organizer/folder_id.h"
#include "fs/lossy_names.h"
#include "fs/placement.h"
#include "lib/dir_walker.h"
#include "lib/fs_probe.h"
#include "lib/json_text.h"
#include "lib/os_error.h"
#include "lib/page_path.h"
#include "lib/path_text.h"

namespace tsl {
namespace {

std::string_view final_name(std::string_view path) {
  auto name = path_text::file_name(path);
  return name ? *name : std::string_view{};
}

std::string extension_folder(std::string_view path) {
  auto ext = lowered_extension(path);
  return ext && !ext->empty() ? *ext : std::string(kNoExtensionFolder);
}

// The checks made of every source before any walk; the source on disk.
Result<std::string> checked_source(const std::string& source) {
  if (auto bad = page_path_problem(source)) return Err(*bad);
  auto on_disk = safe_fs::resolve_lossy_path(source);
  if (!on_disk) return on_disk;
  struct stat st;
  // stat follows links, so a link to a folder is accepted as a source.
  if (::stat(on_disk->c_str(), &st) != 0) return Err("Source folder does not exist: " + path_text::lossy_text(source));
  if (!S_ISDIR(st.st_mode)) return Err("Source is not a directory: " + path_text::lossy_text(source));
  return on_disk;
}

// The sources on disk that pass the checks; the first failure when `all` must.
Result<std::vector<std::string>> checked_sources(const std::vector<std::string>& sources, bool all) {
  // With `all` false a failing source is dropped and the result always holds a list, possibly an
  // empty one.
  std::vector<std::string> out;
  out.reserve(sources.size());
  for (const auto& source : sources) {
    auto on_disk = checked_source(source);
    if (on_disk) out.push_back(std::move(*on_disk));
    else if (all) return on_disk.err();
  }
  return out;
}

// One walk over the sources as the organizer sees them (rules 1 to 3 of the
// header): calls `take(path, parent_id)` for each regular file, the id being
// that of the folder it is listed in, and `error(path, errno)` for each error
// item.
struct SourceWalk {
  bool recursive = true;
  std::optional<FolderId> destination;  // never walked when strictly inside a source

  template <class TakeFn, class ErrorFn>
  void run(const std::vector<std::string>& sources, TakeFn&& take, ErrorFn&& error) const {
    FolderIdSet visited;
    // A folder is reported before its contents, so the slot for a file's parent is filled by the
    // time the file comes up.
    std::vector<FolderId> ids;  // ids[d]: the folder being listed at depth d
    for (const auto& source : sources) {
      if (is_system_or_trash_path(source)) continue;
      DirWalker walker(source);
      WalkItem item;
      while (walker.next(item)) {
        if (item.is_error) {
          error(item.path, item.error);
          continue;
        }
        // A source counts as a folder whatever type is reported for it, as it may be a link to
        // one. This also means that files handled below have a depth of at least 1, so `item.depth
        // - 1` cannot wrap.
        if (item.type == EntryType::kDirectory || item.depth == 0) {
          // With `recursive` off, a sub-folder is skipped before its identity is noted, so it is
          // still walked when it is also a source itself.
          if (item.depth > 0 && (!recursive || is_system_or_trash_path(final_name(item.path)))) {
            walker.skip_contents();
            continue;
          }
          auto id = folder_id(std::string(item.path), item.depth == 0);
          // The order of the tests matters. The destination is ruled out before the insert, so
          // skipping it inside one source does not mark it as visited, and it can still be walked
          // as a source of its own. The insert fails for a folder already walked, which keeps a
          // file under overlapping sources from being taken twice.
          if (!id || (item.depth > 0 && id == destination) || !visited.insert(*id).second) {
            walker.skip_contents();
            continue;
          }
          // Shrinking drops the identities of deeper folders the walk has left.
          ids.resize(item.depth + 1);
          ids[item.depth] = *id;
          continue;
        }
        if (item.type != EntryType::kFile || is_system_or_trash_path(final_name(item.path))) continue;
        // For /s/a/x.jpg at depth 2 the parent is ids[1], the identity of /s/a.
        take(item.path, ids[item.depth - 1]);
      }
    }
  }
};

}  // namespace

Result<OrganizePlan> plan_organize(const OrganizeInput& input) {
  auto strategy = safe_fs::file_operation_strategy(input.strategy);
  if (!strategy) return strategy.err();
  if (auto bad = page_path_problem(input.destination_dir)) return Err(*bad);
  auto destination_on_disk = safe_fs::resolve_lossy_path(input.destination_dir);
  if (!destination_on_disk) return destination_on_disk.err();
  const std::string& destination = *destination_on_disk;
  if (!is_existing_folder(destination)) return Err("Destination directory does not exist");
  auto sources = checked_sources(input.source_paths, true);
  if (!sources) return sources.err();

  const ScanExtensionFilter filter = ScanExtensionFilter::from_text(input.file_filter);
  // Many files share few folders, so each target folder is looked up once. A folder that does not
  // exist yet is remembered as none.
  std::unordered_map<std::string, std::optional<FolderId>> target_ids;  // folder -> identity, once each
  OrganizePlan plan;
  plan.strategy = *strategy;
  plan.destination_dir = destination;
  SourceWalk walk{input.recursive, folder_id(destination, true)};
  walk.run(
      *sources,
      [&](std::string_view path, const FolderId& parent) {
        if (!filter.passes(path)) return;
        std::string source(path);
        std::optional<std::string> folder;
        if (input.organize_by == OrganizeBy::kExtension) {
          folder = extension_folder(path);
        } else {
          folder = date_folder(source);
          if (!folder) return;  // gone since the listing
        }
        std::string target_folder = path_text::join(destination, *folder);
        auto [it, fresh] = target_ids.try_emplace(*folder);
        if (fresh) it->second = folder_id(target_folder, true);
        // None never equals a parent, so files bound for a folder still to be made are kept.
        // Comparing identities rather than texts also recognises the target folder when it is
        // reached through a link. If /Sorted is both source and destination, /Sorted/jpg/a.JPG is
        // dropped here.
        if (it->second == parent) return;  // already in place
        std::string target = path_text::join(target_folder, final_name(path));
        plan.items.push_back({std::move(source), std::move(target), std::move(*folder)});
      },
      [&](std::string_view path, int error) { plan.walk_errors.push_back({path_text::lossy_text(path), os_error_text(error)}); });
  return plan;
}

OrganizeCountResult count_organize_files(const std::vector<std::string>& source_paths,
                                         const std::optional<std::string>& file_filter) {
  // Passing false means there is no error to check for before the list is used.
  auto sources = checked_sources(source_paths, false);
  const ScanExtensionFilter filter = ScanExtensionFilter::from_text(file_filter);
  OrganizeCountResult counts;
  std::map<std::string, std::size_t> by_extension;
  // The default walk is recursive and has no destination, so files that a plan would leave in
  // place are counted too. If a filter passes only jpg, then a.JPG, b.jpg and c.txt give a total
  // of 3, 2 matching and {"jpg": 2}.
  SourceWalk{}.run(
      *sources,
      [&](std::string_view path, const FolderId&) {
        ++counts.total_files;
        if (!filter.passes(path)) return;
        ++counts.matching_files;
        ++by_extension[extension_folder(path)];
      },
      [](std::string_view, int) {});
  for (const auto& [ext, n] : by_extension) counts.by_extension[path_text::lossy_text(ext)] = n;
  return counts;
}

std::string organize_preview_text(const OrganizePlan& plan) {
  // Reserves for the two brackets and, per row, 48 bytes of fixed text: 42 for keys, punctuation
  // and a comma, and 6 for the quotes around three values. Escaping can make a value longer, in
  // which case the string just grows.
  std::size_t size = 2;
  for (const auto& item : plan.items)
    size += 48 + item.source_path.size() + item.target_path.size() + item.folder.size();
  std::string out;
  out.reserve(size);
  out.push_back('[');
  for (const auto& item : plan.items) {
    // A size above 1 means a row already follows the bracket, so an empty plan gives "[]".
    if (out.size() > 1) out.push_back(',');
    out.append("{\"source_path\":");
    append_json_escaped_repaired(out, item.source_path);
    out.append(",\"target_path\":");
    append_json_escaped_repaired(out, item.target_path);
    out.append(",\"folder\":");
    append_json_escaped_repaired(out, item.folder);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

}  // namespace tsl

namespace tsl::de {
namespace {

template <class E, std::size_t N>
Result<E> read_variant(const Json& v, const std::pair<std::string_view, E> (&variants)[N]) {
  if (!v.is_string()) return Err(invalid_type(v, "a string"));
  const auto& text = v.get_ref<const std::string&>();
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    if (variants[i].first == text) return variants[i].second;
    // The list of names grows while the search goes on and is used only if nothing matches. The
    // last name is joined with "or": two names read "`move` or `copy`", three would read "`a`, `b`
    // or `c`".
    if (i > 0) expected += i + 1 == N ? " or " : ", ";
    expected += "`" + std::string(variants[i].first) + "`";
  }
  return Err("unknown variant `" + text + "`, expected " + expected);
}

}  // namespace

Result<OrganizeMode> Reader<OrganizeMode>::read(const Json& v) {
  static constexpr std::pair<std::string_view, OrganizeMode> kVariants[] = {{"move", OrganizeMode::kMove},
                                                                            {"copy", OrganizeMode::kCopy}};
  return read_variant(v, kVariants);
}

Result<OrganizeBy> Reader<OrganizeBy>::read(const Json& v) {
  static constexpr std::pair<std::string_view, OrganizeBy> kVariants[] = {{"extension", OrganizeBy::kExtension},
                                                                          {"date", OrganizeBy::kDate}};
  return read_variant(v, kVariants);
}

}  // namespace tsl::de
