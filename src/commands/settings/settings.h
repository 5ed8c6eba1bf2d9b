// The settings record, its store and its row in app_settings.
//
//   auto s = load_app_settings(pool);            // row 1, repaired
//   SettingsStore store(s ? *s : default_app_settings());
//   auto guard = store.lock();                   // "poisoned lock: ..." once poisoned
//   Status w = write_app_settings(pool, record); // UPDATE of row 1
//
// The back end stores the values as the page sends them and checks none; the
// only corrections are the two repairs of load_app_settings. Thread-safe
// where noted; the pool calls block.
#pragma once

#include <string>

#include "db/pool.h"
#include "lib/json.h"
#include "lib/poison_mutex.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

// Fields in declared order: the order of every JSON form and of the columns.
struct AppSettings {
  std::string theme;
  std::string default_tab;
  bool auto_check_updates = true;
  std::string conflict_resolution_default;
  std::string listing_font_size;
  bool folder_load_recursive = true;
  std::string folder_load_categories;
  std::string folder_load_custom_extensions;

  bool operator==(const AppSettings&) const = default;
};

// The shared, mutex-guarded current record.
class SettingsStore : public PoisonMutex<AppSettings> {
 public:
  using PoisonMutex<AppSettings>::PoisonMutex;
};

// "system", "system_renamer", true, "append_number", "medium", true, "all", "".
AppSettings default_app_settings();

// Reads row 1 of app_settings. Fails with the database layer's error when
// the row is missing ("no rows returned by a query that expected to return
// at least one row") or a column does not hold its type. Repairs, in memory
// only: conflict_resolution_default "append_hash" reads as "append_number";
// a theme other than exactly "dark", "light" or "system" reads as "system".
Result<AppSettings> load_app_settings(db::DbPool& pool);

// Writes all eight fields into row 1 (booleans as 1 and 0). A missing row 1
// is no failure.
Status write_app_settings(db::DbPool& pool, const AppSettings& settings);

}  // namespace tsl

// Read: five required keys; the three folder-loading keys defaulted when
// absent (true, "all", ""); null refused everywhere. Written: the eight keys
// in declared order.
template <>
struct tsl::de::Record<tsl::AppSettings> {
  static constexpr std::string_view name = "AppSettings";
  static inline const auto fields = std::make_tuple(
      required("theme", &AppSettings::theme), required("default_tab", &AppSettings::default_tab),
      required("auto_check_updates", &AppSettings::auto_check_updates),
      required("conflict_resolution_default", &AppSettings::conflict_resolution_default),
      required("listing_font_size", &AppSettings::listing_font_size),
      with_default("folder_load_recursive", &AppSettings::folder_load_recursive, true),
      with_default("folder_load_categories", &AppSettings::folder_load_categories, "all"),
      with_default("folder_load_custom_extensions", &AppSettings::folder_load_custom_extensions, ""));
};
