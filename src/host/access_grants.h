// AccessGrants: which of the host's built-in operations the page of the
// window "main" may call, with the scopes of the URL opener and the file
// system. A fixed table, built once per start and read-only afterwards.
//
//   const AccessGrants grants = build_access_grants();
//   if (!grants.allows("plugin:window|maximize", "main", /*own_page=*/true))
//     reply_error(acl_refusal_text("plugin:window|maximize"));
//
// Built-in operations are named "plugin:FACILITY|OPERATION". The program's
// own commands are never looked up here (own_commands_gated is false).
// Thread-safety: immutable after build_access_grants(); any thread may read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

namespace tsl::host {

enum class GrantOrigin { kOwnPage };

struct GrantEntry {
  std::vector<std::string> window_patterns;   // always exactly {"main"}
  std::vector<std::string> webview_patterns;  // always empty
  GrantOrigin origin = GrantOrigin::kOwnPage;
  std::optional<std::string> scope_id;        // always none
};

struct FacilityScope {
  std::vector<Json> allowed;
  std::vector<Json> refused;
};

struct AccessGrants {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> granted;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> refused;
  std::map<std::string, FacilityScope, std::less<>> operation_scopes;
  std::map<std::string, FacilityScope, std::less<>> facility_scopes;  // "opener", "fs"
  bool own_commands_gated = false;

  // True iff `operation` has an entry whose window pattern matches
  // `window_label` and whose origin admits the caller (`own_page`), and no
  // refused entry matches.
  bool allows(std::string_view operation, std::string_view window_label, bool own_page) const;

  // True iff `url` matches one of the URL opener's allowed patterns.
  bool opener_allows(std::string_view url) const;
};

// The table: 109 granted operations ("listen" of the events facility with
// two identical entries), the opener's URL patterns and an empty file-system
// scope.
AccessGrants build_access_grants();

// True iff `text` matches the glob `pattern`, where '*' matches any run of
// characters (none included) and every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// "Command {} not allowed by ACL".
std::string acl_refusal_text(std::string_view operation);

// True iff `name` names a built-in operation (begins with "plugin:").
bool is_builtin_operation(std::string_view name);

}  // namespace tsl::host
