// Fuzzes the reading of stored history texts: any bytes must give a summary
// (never a crash), and what comes back must hold together.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/history/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tsl::ParsedHistoryItems parsed = tsl::parse_history_items(text);
  if (parsed.legacy_items) {
    // The older form: never empty, and its summary is that of its rows.
    if (parsed.legacy_items->empty()) std::abort();
    if (!(parsed.summary == tsl::summarize_history_items(*parsed.legacy_items))) std::abort();
  }
  // A summary written back reads back the same (the empty one aside).
  if (!parsed.summary.is_empty()) {
    auto again = tsl::parse_history_items(tsl::stored_summary_text(parsed.summary));
    if (!(again.summary == parsed.summary) || again.legacy_items) std::abort();
  }
  return 0;
}
