// Placement: one order of a batch, a file moved or copied to a name in a
// folder, carried out under the batch's collision strategy. The rename batch
// (a move within the item's own folder), the move and copy batches and the
// organizer all place their orders through one Placer per batch call, so
// they number, skip and replace alike and report the same row statuses.
//
//   Placer placer(CollisionStrategy::kAppendNumber);            // one per batch call
//   Placement p = placer.move("/in/IMG_1.JPG", "/out", "beach.jpg");
//   // p = {kDone, "/out/beach.jpg"}, status_text(p) == "success"; a second
//   // order to "beach.jpg" in "/out" gives "/out/beach_2.jpg", then _3, ...;
//   // had "/out/beach.jpg" been taken before the call: _1, _2, ...
//   Placement c = placer.copy("/in/a.txt", "/backup", "a.txt");
//
//   // the file operations (move and copy batches, organizer):
//   auto strategy = file_operation_strategy(text);              // "Skip" is an error
//   Placer ops(*strategy, system_calls(), kFileOperationRules);
//
// Per order:
//  1. The target is `folder` joined with `name`; the source path and the
//     folder may not hold a NUL byte, the name neither "/" nor NUL.
//  2. A target that is the source's own path (compared component by
//     component, as texts) is kSkipped with nothing touched.
//  2a. Under PlacerRules::Paths::kPageText, a source or folder text holding
//     U+FFFD (a lossy text from a listing) stands for the one entry on disk
//     that reads so (fs/lossy_names.h); none or several fail the order
//     untouched. The row's target_path is text: lossy when the path on disk
//     is not UTF-8. Under kOnDisk the texts are paths on disk, resolved by
//     the command at its edge, and are used as they are.
//  3. kSkip: a taken target is kSkipped. kReplace: the target is replaced;
//     a move that only changes the letter case of the source's name, which
//     the file system takes for the same name, is carried out through a
//     temporary name. kAppendNumber: the numbering of
//     numbering::NumberTable, the key being (folder, name): the name itself
//     for a key's first order when it is free (a case-only change carried
//     out as under kReplace), else stem_k.ext from the key's next number on,
//     the first free one taken.
//  3a. Under PlacerRules::OwnPlacements::kKeep, kReplace never replaces what
//     an earlier order of the same Placer placed (the file or folder it put
//     at its target, known by its identity, wherever it is now): the order
//     fails with kPlacedByThisBatchText and its source stays as it was. The
//     target being the source itself (a change of letter case) is no
//     replacement. Under kReplaceAny (the rename batch's rule) a later order
//     replaces an earlier one's target like any other taken target.
//  4. The file system's part (never replacing under kSkip and
//     kAppendNumber, the access-denied fallback, crossing file systems,
//     staged copies) is ItemMove's and ItemCopy's (fs/safe_move.h).
//  5. A failure is a kFailed placement with its error text; the batch goes on.
//
// Strategy texts: the rename batch reads its text with collision_strategy_of
// (any text but "append_number" and "skip" replaces). The file operations
// take exactly "append_number", "skip" or "replace" (file_operation_strategy);
// any other text, in any letter case, fails the whole call before any order.
//
// Not thread-safe: one Placer per batch call, its orders one after another.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "fs/collision_numbering.h"
#include "fs/safe_move.h"
#include "lib/result.h"

namespace tsl::safe_fs {

struct Placement {
  enum Status { kDone, kSkipped, kFailed };
  Status status = kFailed;
  // The final target: after any numbering; for kSkipped the target found
  // taken, or the source's own path; for kFailed the last target tried.
  std::string target_path;
  std::string error;  // for kFailed
};

// A row's status text: "success", "skipped" or "failed: " + the error.
std::string status_text(const Placement& placement);

// How a Placer takes its orders' paths (rule 2a) and what kReplace may
// replace (rule 3a). The defaults are the rename batch's.
struct PlacerRules {
  enum class Paths { kPageText, kOnDisk };
  enum class OwnPlacements { kReplaceAny, kKeep };
  Paths paths = Paths::kPageText;
  OwnPlacements own_placements = OwnPlacements::kReplaceAny;
};

// The rules of the move and copy batches and the organizer.
inline constexpr PlacerRules kFileOperationRules{PlacerRules::Paths::kOnDisk, PlacerRules::OwnPlacements::kKeep};

// The error of an order that rule 3a stops.
extern const char* const kPlacedByThisBatchText;

// The strategy of a file operation's text: exactly "append_number", "skip"
// or "replace"; any other text is an error naming the three.
Result<CollisionStrategy> file_operation_strategy(std::string_view text);

class Placer {
 public:
  explicit Placer(CollisionStrategy strategy, const FsCalls& calls = system_calls(), PlacerRules rules = {});

  // Moves the file or folder `source` to `name` in `folder` (any folder, on
  // any file system; across file systems a folder goes as a staged copy of
  // its tree and a link as a link).
  Placement move(const std::string& source, std::string_view folder, std::string_view name);

  // Copies the regular file `source` (links followed) to `name` in `folder`;
  // the source is never changed. `flush` as for ItemCopy.
  Placement copy(const std::string& source, std::string_view folder, std::string_view name,
                 Flush flush = Flush::kYes);

 private:
  // An entry by identity (device, inode).
  struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
  };
  struct IdentityHash {
    std::size_t operator()(const Identity& id) const noexcept {
      return std::hash<ino_t>()(id.inode) * 31 + std::hash<dev_t>()(id.device);
    }
  };

  // Rule 3a around one order: whether `target` holds what this Placer
  // placed (and is not `source` itself), and the note of what a done order
  // put at its target.
  bool holds_own_placement(const std::string& source, const std::string& target) const;
  void note_placed(const Placement& placement);
  bool keeps_own_placements() const {
    return strategy_ == CollisionStrategy::kReplace && rules_.own_placements == PlacerRules::OwnPlacements::kKeep;
  }

  CollisionStrategy strategy_;
  const FsCalls& calls_;
  PlacerRules rules_;
  numbering::NumberTable numbers_;
  std::unordered_set<Identity, IdentityHash> placed_;  // under rule 3a only
};

}  // namespace tsl::safe_fs
