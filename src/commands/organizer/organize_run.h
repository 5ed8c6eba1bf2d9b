// Carrying out the organizer's plan (organize_plan.h): each planned file is
// moved or copied into its sub-folder of the destination through the shared
// placement (fs/placement.h) under its file operation rules: the input's
// strategy, the same numbering as every other batch, and "replace" never
// replacing what an earlier file of the same run placed (two IMG_0001.JPG
// from two folders: the first is placed, the second fails with
// safe_fs::kPlacedByThisBatchText and stays where it was).
//
//   Result<OrganizeResult> r = run_organize(input);
//   // {total 3, moved 2, copied 0, skipped 1, failed 0, errors {}}
//
// Steps:
//  1. Plan (errors of the plan reject the call; nothing has been touched).
//  2. For each planned file, in plan order: make its target folder (and the
//     folders above it, below the destination) when missing, then place it.
//     A file that fails is counted and the run goes on.
//  3. Folders that could not be read while planning count as failed items.
// Record rules of OrganizeResult (snake_case): total (planned files plus
// unreadable folders), moved and copied (one of them is always 0, by mode),
// skipped, failed, and errors: {path, error} rows in order, the first 100
// only; `failed` keeps the full count.
//
// Runs on the calling thread.
#pragma once

#include <cstddef>
#include <vector>

#include "commands/organizer/organize_plan.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

struct OrganizeResult {
  std::size_t total = 0;
  std::size_t moved = 0;
  std::size_t copied = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::vector<PathError> errors;
};

inline constexpr std::size_t kMaxOrganizeErrorRows = 100;

Result<OrganizeResult> run_organize(const OrganizeInput& input);

}  // namespace tsl

template <>
struct tsl::de::Record<tsl::OrganizeResult> {
  static constexpr std::string_view name = "OrganizeResult";
  static inline const auto fields =
      std::make_tuple(required("total", &OrganizeResult::total), required("moved", &OrganizeResult::moved),
                      required("copied", &OrganizeResult::copied), required("skipped", &OrganizeResult::skipped),
                      required("failed", &OrganizeResult::failed), required("errors", &OrganizeResult::errors));
};
