// The organizer's plan: which files of the source folders go to which
// sub-folder of the destination. Planning reads the file system and changes
// nothing; preview_organize replies with the plan and execute_organize
// carries it out (organize_run.h).
//
//   OrganizeInput in{.source_paths = {"/home/me/Downloads"}, .destination_dir = "/home/me/Sorted",
//                    .mode = OrganizeMode::kMove, .organize_by = OrganizeBy::kExtension};
//   Result<OrganizePlan> plan = plan_organize(in);
//   // plan->items[0] = {"/home/me/Downloads/a.JPG", "/home/me/Sorted/jpg/a.JPG", "jpg"}
//
// Record rules of OrganizeInput (read by the shared record reader, keys
// camelCase, unknown keys ignored):
//   sourcePaths     list of texts, required: the folders to organize
//   destinationDir  text, required
//   mode            text, required: "move" or "copy"; any other text gives
//                   "unknown variant `x`, expected `move` or `copy`"
//   organizeBy      text, required: "extension" or "date" (same kind of error)
//   recursive       boolean, default true: walk sub-folders too
//   fileFilter      optional text: the folder scan's extension filter (comma
//                   separated; absent or empty takes every file)
//   strategy        text, default "append_number": exactly "append_number",
//                   "skip" or "replace"; any other text fails the call (also
//                   the preview) with the text of
//                   safe_fs::file_operation_strategy
// The reply of preview_organize: a JSON array of objects, one per planned
// file, with the keys (snake_case, in this order) source_path, target_path
// (destination / folder / the file's own name, before any numbering) and
// folder (the sub-folder below the destination, "/"-separated); lossy text.
//
// Which files are taken, in walk order:
//  1. Regular files below each source (one level deep unless recursive);
//     links are neither followed nor taken, and other kinds are passed over.
//  2. Nothing under a system or trash folder (is_system_or_trash_path); a
//     source that is such a path gives nothing.
//  3. The destination, where it lies strictly inside a source, is never
//     walked; no folder is walked twice (overlapping sources).
//  4. Files that fail fileFilter are left out.
//  5. The folder: by extension, the lower-cased extension, or "no_extension"
//     for a name without one (or with an empty one); by date, "YYYY/MM" of
//     the date the file was taken (see date_folder.h).
//  6. A file whose own folder already is its target folder is left alone.
//
// Errors, checked before any walk: an unknown strategy; "Destination
// directory does not exist" (also for a destination that is a file); a
// destination or source that is not absolute, holds a NUL, or names no folder
// gives its own text. The destination and the sources are the page's texts,
// resolved to their entries on disk first (fs/lossy_names.h: "Name not
// found: ..." or "Ambiguous name: ..." fails the call; organizer_count_files
// passes such a source over). Folders
// that cannot be read during the walk become `walk_errors` (path and text),
// which execute_organize reports and preview_organize leaves out.
//
// Pure with respect to the file system (reads only); thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/collision_numbering.h"
#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

enum class OrganizeMode { kMove, kCopy };
enum class OrganizeBy { kExtension, kDate };

struct OrganizeInput {
  std::vector<std::string> source_paths;
  std::string destination_dir;
  OrganizeMode mode = OrganizeMode::kMove;
  OrganizeBy organize_by = OrganizeBy::kExtension;
  bool recursive = true;
  std::optional<std::string> file_filter;
  std::string strategy = "append_number";
};

// One file of the plan; the paths are the file system's bytes.
struct PlannedFile {
  std::string source_path;
  std::string target_path;
  std::string folder;
};

// A path (lossy text) and what went wrong with it.
struct PathError {
  std::string path;
  std::string error;
};

struct OrganizePlan {
  CollisionStrategy strategy = CollisionStrategy::kAppendNumber;  // the input's
  std::string destination_dir;  // on disk
  std::vector<PlannedFile> items;
  std::vector<PathError> walk_errors;
};

// The folder name of files without an extension.
inline constexpr std::string_view kNoExtensionFolder = "no_extension";

Result<OrganizePlan> plan_organize(const OrganizeInput& input);

// The reply of preview_organize for a plan, as JSON text (written directly:
// a preview may hold a row for each of hundreds of thousands of files).
std::string organize_preview_text(const OrganizePlan& plan);

// OrganizeCountResult: every regular file below the sources (recursively,
// the path rule applied), those passing the filter, and the passing files
// counted by lower-cased extension ("no_extension" for none). Sources that
// are not absolute folders are passed over. Record rules (snake_case):
// total_files, matching_files, by_extension: an object from extension to
// count, keys in byte order.
struct OrganizeCountResult {
  std::size_t total_files = 0;
  std::size_t matching_files = 0;
  Json by_extension = Json::object();
};

OrganizeCountResult count_organize_files(const std::vector<std::string>& source_paths,
                                         const std::optional<std::string>& file_filter);

}  // namespace tsl

template <>
struct tsl::de::Reader<tsl::OrganizeMode> {
  static std::string expected() { return "a string"; }
  static Result<tsl::OrganizeMode> read(const Json& v);
};

template <>
struct tsl::de::Reader<tsl::OrganizeBy> {
  static std::string expected() { return "a string"; }
  static Result<tsl::OrganizeBy> read(const Json& v);
};

template <>
struct tsl::de::Record<tsl::OrganizeInput> {
  static constexpr std::string_view name = "OrganizeInput";
  static inline const auto fields =
      std::make_tuple(required("sourcePaths", &OrganizeInput::source_paths),
                      required("destinationDir", &OrganizeInput::destination_dir),
                      required("mode", &OrganizeInput::mode), required("organizeBy", &OrganizeInput::organize_by),
                      with_default("recursive", &OrganizeInput::recursive, true),
                      optional("fileFilter", &OrganizeInput::file_filter),
                      with_default("strategy", &OrganizeInput::strategy, std::string("append_number")));
};

template <>
struct tsl::de::Record<tsl::PathError> {
  static constexpr std::string_view name = "PathError";
  static inline const auto fields =
      std::make_tuple(required("path", &PathError::path), required("error", &PathError::error));
};

template <>
struct tsl::de::Record<tsl::OrganizeCountResult> {
  static constexpr std::string_view name = "OrganizeCountResult";
  static inline const auto fields = std::make_tuple(required("total_files", &OrganizeCountResult::total_files),
                                                    required("matching_files", &OrganizeCountResult::matching_files),
                                                    required("by_extension", &OrganizeCountResult::by_extension));
};
