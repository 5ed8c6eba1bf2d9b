// The update check: fetch the feed, read its "win" entry, compare versions.
//
//   UpdateFeed feed = default_update_feed();      // https://<host>/version.json
//   UpdateCheckResult r = check_update_feed(feed);
//   Json reply = de::write(r);                     // six keys, always
//
// Every failure becomes a result with status "error" and one of three fixed
// messages; nothing is thrown or logged. Each check uses its own HTTP client.
// TLS is verified against the system's certificate authorities (or the one
// file named by the feed). Only HTTPS is spoken, redirects included. Blocks
// the calling thread for at most the feed's time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl::updates {

inline constexpr const char* kRunningVersion = "3.0.0";
inline constexpr const char* kCouldNotCheckText = "Could not check for updates. Please try again later.";
inline constexpr const char* kCouldNotReadText = "Could not read update information. Please try again later.";
inline constexpr const char* kNoPlatformText = "No update information available for your platform.";

struct UpdateFeed {
  std::string host;                    // "https://host[:port]", no trailing "/"
  std::optional<std::string> ca_file;  // certificate authorities to trust instead of the system's
  std::chrono::milliseconds timeout{20'000};
  std::size_t max_body_bytes = 1 << 20;
};

// The product's feed, from the build setting TESSALY_UPDATE_HOST.
UpdateFeed default_update_feed();

struct UpdateCheckResult {
  std::string status;  // "up_to_date", "update_available" or "error"
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;
  std::optional<std::string> release_notes;
  std::string message;
};

// An "error" result with `message`.
UpdateCheckResult update_check_error(const std::string& current_version, const std::string& message);

// The result for a feed body (already received with a 2xx status).
UpdateCheckResult evaluate_feed_body(std::string_view body);

// The whole check against `feed`.
UpdateCheckResult check_update_feed(const UpdateFeed& feed);

}  // namespace tsl::updates

// Written with all six keys, always: status, currentVersion, latestVersion,
// downloadUrl, releaseNotes, message (the three optional ones as null).
template <>
struct tsl::de::Record<tsl::updates::UpdateCheckResult> {
  using R = updates::UpdateCheckResult;
  static constexpr std::string_view name = "UpdateCheckResult";
  static inline const auto fields = std::make_tuple(
      required("status", &R::status), required("currentVersion", &R::current_version),
      optional("latestVersion", &R::latest_version), optional("downloadUrl", &R::download_url),
      optional("releaseNotes", &R::release_notes), required("message", &R::message));
};
