/*
 * Turns a fixed list of facility and operation names into the tables that decide what the page may
 * call. build_access_grants() joins each pair into one key and stores an entry for the window
 * "main" under it; allows() looks the key up, then tests the window label and the caller's origin.
 * The opener's URL patterns are kept apart, as JSON objects, and go through the same glob matcher
 * in opener_allows(). A name or URL that nothing matches is denied, so an operation becomes
 * callable only by being listed here.
 */
#include "host/access_grants.h"

#include <array>

namespace tsl::host {

namespace {

// Each facility's default set, plus the four window operations the
// application names itself. A plain maximise (and unmaximise) is not here.
struct FacilityOps {
  std::string_view facility;
  std::vector<std::string_view> operations;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. "window" has two rows; they share no operation, and each name simply becomes a key
// of its own.
const std::vector<FacilityOps>& granted_operations() {
  static const std::vector<FacilityOps> kOps = {
      {"app",
       {"version", "name", "identifier", "framework_version", "bundle_type", "supports_multiple_windows",
        "register_listener", "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      // named by the application
      {"window", {"minimize", "toggle_maximize", "close", "start_dragging"}},
      // the window facility's default set
      {"window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title",
        "theme", "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point",
        "cursor_position", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"dialog", {"message", "open", "save"}},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"shell", {"open"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp",
        "text", "set_text", "is_checked", "set_checked", "is_enabled", "set_enabled", "set_icon",
        "set_accelerator"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"resources", {"close"}},
  };
  return kOps;
}

GrantEntry main_window_entry() { return GrantEntry{{"main"}, {}, GrantOrigin::kOwnPage, std::nullopt}; }

// The origin is tested before the label: a kOwnPage entry turns down a foreign page whatever its
// window. One matching pattern is enough, and an entry without patterns matches nothing.
bool entry_matches(const GrantEntry& entry, std::string_view window_label, bool own_page) {
  if (entry.origin == GrantOrigin::kOwnPage && !own_page) return false;
  for (const auto& pattern : entry.window_patterns)
    if (glob_match(pattern, window_label)) return true;
  return false;
}

bool any_entry_matches(const std::map<std::string, std::vector<GrantEntry>, std::less<>>& table,
                       std::string_view operation, std::string_view window_label, bool own_page) {
  // The map's std::less<> comparator lets find() take the string_view without building a
  // std::string first.
  auto it = table.find(operation);
  if (it == table.end()) return false;
  for (const auto& entry : it->second)
    if (entry_matches(entry, window_label, own_page)) return true;
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point per '*'.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // When a comparison fails after a '*', the star swallows one more character and matching resumes
  // just behind it. Pattern "a*c" on "abcc": the star is marked at 1, 'b' fails so the mark moves
  // to 2, 'c' matches but uses up the pattern with text left, so the mark moves to 3 and the last
  // 'c' completes the match.
  while (t < text.size()) {
    // Tested before plain equality, so a '*' in the pattern stays a wildcard even where the text
    // holds a '*' too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover stars match nothing and were skipped, so "ab*" accepts "ab" while "ab*c" does not. An
  // empty pattern accepts only empty text.
  return p == pattern.size();
}

bool AccessGrants::allows(std::string_view operation, std::string_view window_label, bool own_page) const {
  if (any_entry_matches(refused, operation, window_label, own_page)) return false;
  return any_entry_matches(granted, operation, window_label, own_page);
}

bool AccessGrants::opener_allows(std::string_view url) const {
  auto it = facility_scopes.find("opener");
  if (it == facility_scopes.end()) return false;
  // Refusals are scanned first, so a URL found in both lists is refused. In either list, an entry
  // without a string "url" is passed over.
  for (const auto& denied : it->second.refused)
    if (denied.contains("url") && denied["url"].is_string() && glob_match(denied["url"].get<std::string>(), url))
      return false;
  // The pattern must cover the whole URL, and case counts: "mailto:*" admits "mailto:a" but not
  // "MAILTO:a".
  for (const auto& allowed : it->second.allowed)
    if (allowed.contains("url") && allowed["url"].is_string() && glob_match(allowed["url"].get<std::string>(), url))
      return true;
  return false;
}

AccessGrants build_access_grants() {
  AccessGrants grants;
  for (const auto& facility : granted_operations())
    for (auto op : facility.operations)
      grants.granted["plugin:" + std::string(facility.facility) + "|" + std::string(op)].push_back(main_window_entry());
  // The declaration reaches the events facility's "listen" twice.
  grants.granted["plugin:event|listen"].push_back(main_window_entry());

  FacilityScope opener;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    Json entry = Json::object();
    entry["url"] = url;
    opener.allowed.push_back(std::move(entry));
  }
  grants.facility_scopes.emplace("opener", std::move(opener));
  grants.facility_scopes.emplace("fs", FacilityScope{});
  return grants;
}

std::string acl_refusal_text(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

// substr() stops at the end of the text, so a name shorter than seven characters compares unequal
// instead of throwing.
bool is_builtin_operation(std::string_view name) { return name.substr(0, 7) == "plugin:"; }

}  // namespace tsl::host
