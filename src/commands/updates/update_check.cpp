/*
 * Downloads version.json from the feed's host with libcurl, reads it as a manifest and compares
 * the version of its win entry with the running one. Control runs from check_update_feed through
 * fetch to evaluate_feed_body, which needs no network and can be run on a body alone. A failed
 * download, an unreadable body and a missing win entry each come back as an "error" result with
 * its own message. The one state shared between calls is the flag guarding libcurl's global setup.
 */
#include "commands/updates/update_check.h"

#include <curl/curl.h>

#include <mutex>
#include <set>

#include "commands/updates/version.h"
#include "lib/json_text.h"
#include "lib/record.h"
#include "lib/unicode.h"

#ifndef TESSALY_UPDATE_HOST
#error "TESSALY_UPDATE_HOST is set by cmake/updates.cmake"
#endif

namespace tsl::updates {

namespace {

struct PlatformEntry {
  std::string version;
  std::string download_url;
  std::optional<std::string> release_notes;
};

// Both entries are optional so that a manifest without win can still be read and gets
// kNoPlatformText instead of the unreadable-feed message.
struct VersionManifest {
  std::optional<PlatformEntry> win;
  std::optional<PlatformEntry> mac;
};

}  // namespace
}  // namespace tsl::updates

// Both specializations must be declared before read_manifest, whose de::read call uses them, and
// must stand outside tsl::updates because Record belongs to tsl::de.
template <>
struct tsl::de::Record<tsl::updates::PlatformEntry> {
  using T = tsl::updates::PlatformEntry;
  static constexpr std::string_view name = "PlatformEntry";
  static inline const auto fields = std::make_tuple(required("version", &T::version),
                                                    required("downloadUrl", &T::download_url),
                                                    optional("releaseNotes", &T::release_notes));
};

template <>
struct tsl::de::Record<tsl::updates::VersionManifest> {
  using T = tsl::updates::VersionManifest;
  static constexpr std::string_view name = "VersionManifest";
  static inline const auto fields = std::make_tuple(optional("win", &T::win), optional("mac", &T::mac));
};

namespace tsl::updates {

namespace {

// Finds a repeated key among the fields of the manifest and of its two
// entries (object or array form), which makes the feed unreadable. Keys that
// no record reads may repeat freely.
class RepeatedFieldFinder : public nlohmann::json_sax<Json> {
 public:
  bool found = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    // Asked before the push, while the enclosing frame is still the top of the stack.
    bool entry = at_entry_slot();
    stack_.push_back({true, entry, {}, {}, 0});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    // Depth 1 is the manifest itself; deeper objects count only when flagged as an entry. Thus
    // "version" twice inside win is found, but twice inside an unknown object is not.
    bool field = stack_.size() == 1 ? (k == "win" || k == "mac")
                                    : (f.entry && (k == "version" || k == "downloadUrl" || k == "releaseNotes"));
    // Parsing continues after a repeat; the caller looks at found once the parse is over.
    if (field && !f.keys.insert(k).second) found = true;
    f.key = k;
    return true;
  }
  bool end_object() override { return end(); }
  bool start_array(std::size_t) override {
    stack_.push_back({false, false, {}, {}, 0});
    return true;
  }
  bool end_array() override { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // An open object or array. keys holds just the recognized fields seen so far, key the latest key
  // of an object, and index the number of finished elements of an array.
  struct Frame {
    bool object;
    bool entry;  // this object is the manifest's win or mac entry
    std::set<std::string> keys;
    std::string key;
    std::size_t index;
  };
  // Whether the value starting now fills the manifest's win or mac slot.
  bool at_entry_slot() const {
    if (stack_.size() != 1) return false;
    const Frame& top = stack_.front();
    // In array form the position stands for the field, in the order of the record's fields:
    // element 0 is win and element 1 is mac.
    return top.object ? (top.key == "win" || top.key == "mac") : top.index < 2;
  }
  // Called once per finished value, so index is the position of the next element. The stack is
  // empty here once the root has closed.
  bool value() {
    if (!stack_.empty() && !stack_.back().object) ++stack_.back().index;
    return true;
  }
  bool end() {
    // Popping first makes the finished container count as one element of its parent: after the
    // first object of an array closes, the array's index goes from 0 to 1.
    stack_.pop_back();
    return value();
  }
  std::vector<Frame> stack_;
};

std::optional<VersionManifest> read_manifest(std::string_view text) {
  Json value = parse_json_document(text);
  if (value.is_discarded()) return std::nullopt;
  // The finder walks the text again because a parsed object keeps one value per key, so repeats no
  // longer show in the tree. It runs only on text that has already parsed.
  RepeatedFieldFinder finder;
  Json::sax_parse(text, &finder);
  if (finder.found) return std::nullopt;
  auto manifest = de::read<VersionManifest>(value);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

// Makes the global setup run once, with concurrent first checks waiting for it to finish.
std::once_flag g_curl_init;

// libcurl may deliver the body in several pieces, none of them null-terminated. Returning fewer
// bytes than offered makes the transfer fail, so fetch never returns a truncated body. A body of
// exactly the limit is accepted: with a limit of 10 and 8 bytes held, 2 more fit and 3 do not.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<std::pair<std::string*, std::size_t>*>(user);
  std::size_t n = size * count;
  if (sink->first->size() + n > sink->second) return 0;  // too large: abort the transfer
  sink->first->append(data, n);
  return n;
}

// GETs `url`; the body of a 2xx response, or none for any failure.
std::optional<std::string> fetch(const UpdateFeed& feed, const std::string& url) {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return std::nullopt;
  std::string body;
  // libcurl keeps only a pointer to this pair; it stays valid because curl_easy_perform blocks
  // until the transfer ends.
  std::pair<std::string*, std::size_t> sink{&body, feed.max_body_bytes};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so they need the same restriction; otherwise an https address could
  // lead on to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Checks the certificate chain, and below it that the certificate names the host; a ca_file
  // replaces the default authorities.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (feed.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, feed.ca_file->c_str());
  // Limits the whole transfer, redirects included; libcurl takes 0 as no limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(feed.timeout.count()));
  // Keeps libcurl from using signals for timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // Must come before the cleanup, which frees the handle. After redirects this is the status of
  // the last response.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // A completed transfer is CURLE_OK even for a 404, so the status needs its own test.
  if (rc != CURLE_OK || status < 200 || status > 299) return std::nullopt;
  return body;
}

}  // namespace

UpdateFeed default_update_feed() {
  UpdateFeed feed;
  // Trailing slashes are trimmed below so that appending "/version.json" leaves a single
  // separator.
  feed.host = TESSALY_UPDATE_HOST;
  while (!feed.host.empty() && feed.host.back() == '/') feed.host.pop_back();
  return feed;
}

UpdateCheckResult update_check_error(const std::string& current_version, const std::string& message) {
  return {"error", current_version, std::nullopt, std::nullopt, std::nullopt, message};
}

UpdateCheckResult evaluate_feed_body(std::string_view body) {
  const std::string current = kRunningVersion;
  auto manifest = read_manifest(unicode::well_formed_utf8(body));
  if (!manifest) return update_check_error(current, kCouldNotReadText);
  if (!manifest->win) return update_check_error(current, kNoPlatformText);
  const PlatformEntry& win = *manifest->win;
  // A version of nothing but white space passes as a required string, yet is reported as
  // unreadable.
  std::string latest = trim_white_space(win.version);
  if (latest.empty()) return update_check_error(current, kCouldNotReadText);
  // Only an older running version reports an update; one equal to or ahead of the feed's is
  // "up_to_date".
  if (compare_versions(current, latest) < 0)
    return {"update_available", current, latest, win.download_url, win.release_notes,
            "A new version (" + latest + ") is available. You are running " + current + "."};
  return {"up_to_date", current, latest, std::nullopt, std::nullopt,
          "You have the latest version (" + current + ")."};
}

UpdateCheckResult check_update_feed(const UpdateFeed& feed) {
  auto body = fetch(feed, feed.host + "/version.json");
  // No body means the download failed, which has a different message from a body that arrived but
  // could not be read.
  if (!body) return update_check_error(kRunningVersion, kCouldNotCheckText);
  return evaluate_feed_body(*body);
}

}  // namespace tsl::updates
