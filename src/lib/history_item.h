// One row of a rename batch's outcome: what execute_rename_batch replies for
// each order, and what the history log keeps of a batch.
//
//   HistoryItem row{"/photos/IMG_1.JPG", "/photos/beach.jpg", "success"};
//   de::write(row);  // {"original_path":..,"target_path":..,"status":..}
//
// A status is "success", "skipped" or "failed: " + text; the history log
// counts any status other than exactly "success" or "skipped" as a failure.
#pragma once

#include <string>
#include <string_view>

#include "lib/record.h"

namespace tsl {

// Appends the row {original_path, target_path, status} as the JSON text
// de::write gives for a HistoryItem (and for any row record of these three
// keys in this order), for batches that write their reply as text. Returns
// false when a text is not UTF-8 (the reply must then not be sent).
bool append_row_json(std::string& out, std::string_view original_path, std::string_view target_path,
                     std::string_view status);

struct HistoryItem {
  std::string original_path;
  std::string target_path;
  std::string status;

  bool operator==(const HistoryItem&) const = default;
};

}  // namespace tsl

// Read and written with the three keys in this order, all required.
template <>
struct tsl::de::Record<tsl::HistoryItem> {
  static constexpr std::string_view name = "HistoryItem";
  static inline const auto fields = std::make_tuple(required("original_path", &HistoryItem::original_path),
                                                    required("target_path", &HistoryItem::target_path),
                                                    required("status", &HistoryItem::status));
};
