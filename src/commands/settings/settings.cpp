/*
 * Converts the settings record to and from the row with id 1. Loading fills a fresh record column
 * by column and passes it through the repair step; writing binds the fields as they stand, so a
 * repaired value reaches the database only when a caller writes the record back. The SELECT list,
 * the loader's indices, the UPDATE's placeholders and its bound values share one column order and
 * must change together.
 */
#include "commands/settings/settings.h"

namespace tsl {

AppSettings default_app_settings() {
  AppSettings s;
  s.theme = "system";
  s.default_tab = "system_renamer";
  s.auto_check_updates = true;
  s.conflict_resolution_default = "append_number";
  s.listing_font_size = "medium";
  // These three values equal the with_default values of the JSON record, so change both together.
  s.folder_load_recursive = true;
  s.folder_load_categories = "all";
  s.folder_load_custom_extensions = "";
  return s;
}

namespace {

// Matches exact bytes, so "Dark" becomes "system"; any conflict_resolution_default other than
// "append_hash" passes unchanged.
void repair(AppSettings& s) {
  if (s.conflict_resolution_default == "append_hash") s.conflict_resolution_default = "append_number";
  if (s.theme != "dark" && s.theme != "light" && s.theme != "system") s.theme = "system";
}

}  // namespace

Result<AppSettings> load_app_settings(db::DbPool& pool) {
  auto row = pool.fetch_optional(
      "SELECT theme, default_tab, auto_check_updates, conflict_resolution_default, listing_font_size, "
      "folder_load_recursive, folder_load_categories, folder_load_custom_extensions "
      "FROM app_settings WHERE id = 1");
  if (!row) return row.err();
  // The outer result carries a failed query, the inner optional an absent row.
  if (!row->has_value()) return Err(db::kRowNotFoundText);
  const db::Row& r = **row;
  AppSettings s;
  auto text = [&](std::size_t i, std::string& out) -> Status {
    auto v = r.get_text(i);
    if (!v) return v.err();
    out = std::move(*v);
    return ok_status();
  };
  auto flag = [&](std::size_t i, bool& out) -> Status {
    auto v = r.get_integer(i);
    if (!v) return v.err();
    // Any nonzero integer reads as true: a stored 2 is written back as 1.
    out = *v != 0;
    return ok_status();
  };
  // All eight reads run while this list is built; the first failure in column order is then
  // returned and the half-filled record dropped.
  for (Status st : {text(0, s.theme), text(1, s.default_tab), flag(2, s.auto_check_updates),
                    text(3, s.conflict_resolution_default), text(4, s.listing_font_size),
                    flag(5, s.folder_load_recursive), text(6, s.folder_load_categories),
                    text(7, s.folder_load_custom_extensions)})
    if (!st) return st.err();
  repair(s);
  return s;
}

Status write_app_settings(db::DbPool& pool, const AppSettings& s) {
  auto r = pool.execute(
      "UPDATE app_settings SET theme = ?, default_tab = ?, auto_check_updates = ?, "
      "conflict_resolution_default = ?, listing_font_size = ?, folder_load_recursive = ?, "
      "folder_load_categories = ?, folder_load_custom_extensions = ? WHERE id = 1",
      {s.theme, s.default_tab, std::int64_t{s.auto_check_updates ? 1 : 0}, s.conflict_resolution_default,
       s.listing_font_size, std::int64_t{s.folder_load_recursive ? 1 : 0}, s.folder_load_categories,
       s.folder_load_custom_extensions});
  if (!r) return r.err();
  return ok_status();
}

}  // namespace tsl
