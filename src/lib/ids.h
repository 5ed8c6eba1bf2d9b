// Identifiers and times made by the back end.
#pragma once

#include <chrono>
#include <string>

namespace tsl {

// A random UUID version 4 in lower-case hyphenated text
// ("1b4e28ba-2fa1-4d2e-a8b3-0c6f5d4e3a21"), from the system's CSPRNG.
std::string new_uuid_v4();

// True iff `text` is a hyphenated UUID (any version, either letter case).
bool is_uuid_text(const std::string& text);

// UTC time as "%Y-%m-%dT%H:%M:%S.mmmZ" (milliseconds, truncated).
std::string utc_timestamp_millis(std::chrono::system_clock::time_point when);
inline std::string utc_timestamp_millis_now() { return utc_timestamp_millis(std::chrono::system_clock::now()); }

}  // namespace tsl
