/*
 * Finds a user's iTunes library and lists the audio files it names that exist on disk.
 * list_library_tracks reads the file, takes raw locations from the XML or binary form, and passes
 * them to existing_audio_paths, which turns them into paths, filters them by extension, drops
 * repeats and queries the file system. Locations that cannot be used are left out silently, while
 * an unreadable or malformed library is an error. Library order is kept throughout, even where the
 * file checks run on several threads.
 */
#include "media/itunes_library.h"

#include <plist/plist.h>
#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>
#include <unordered_set>

#include "lib/fs_probe.h"
#include "lib/path_text.h"
#include "media/file_open.h"
#include "media/itl_library.h"
#include "media/plist_bounds.h"

namespace tsl::media {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass and does not look at its output again, so "%2541" becomes "%41" and not "A".
// A "%" without two hex digits after it is kept as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Only the text is lowered, so prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::string lower_ascii(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The extension of a path's final name, the text after its last "/"
// (path_text::split_name: none when the name has no dot or only a leading
// one), without building the path's components as path_text::extension does.
std::optional<std::string_view> final_extension(std::string_view path) {
  // Without a "/" rfind returns npos, and npos + 1 wraps to 0, which takes the whole path as the
  // name. The result is a view into path and lasts no longer than it.
  return path_text::split_name(path.substr(path.rfind('/') + 1)).extension;
}

// The path with "." and ".." components and repeated slashes resolved in
// the text alone (links are not followed).
std::string lexically_normal(const std::string& path) {
  // A quick way out for the common case, sparing a filesystem::path per track. "/." also matches
  // hidden names such as "/.x", which merely take the slower route.
  if (path.find("/.") == std::string::npos && path.find("//") == std::string::npos) return path;
  return std::filesystem::path(path).lexically_normal().string();
}

// True iff stat(path) succeeds and names a regular file.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// plist_t is a plain void pointer, so the owner is a unique_ptr<void> and needs this deleter to
// free the whole tree.
struct PlistDeleter {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};

}  // namespace

// The order is the order of preference, as find_itunes_library_xml returns the first one that
// exists: "Music" before "My Music", and within each "iTunes Music Library.xml" first.
std::vector<std::string> itunes_library_xml_candidates(const std::string& home) {
  std::vector<std::string> out;
  for (const char* music : {"Music", "My Music"})
    for (const char* name : {"iTunes Music Library.xml", "iTunes Library.xml"})
      out.push_back(path_text::join(path_text::join(path_text::join(home, music), "iTunes"), name));
  return out;
}

std::optional<std::string> find_itunes_library_xml(const std::string& home) {
  for (auto& candidate : itunes_library_xml_candidates(home))
    if (is_existing_file(candidate)) return candidate;
  return std::nullopt;
}

// Takes HOME when it is an absolute path; if it is unset, empty or relative, the user's password
// entry is asked instead.
std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no size, hence the fallback. The entry's strings point
  // into buf, so pw_dir is copied into a string before buf goes away.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::string(found->pw_dir);
  return std::nullopt;
}

// Maps a library location to a local path, or none for another scheme or host. A location that
// already starts with "/" is a plain path and is not percent-decoded.
std::optional<std::string> location_path(std::string_view location) {
  if (!location.empty() && location[0] == '/') return std::string(location);
  if (!starts_with_ignoring_case(location, "file://")) return std::nullopt;
  std::string_view rest = location.substr(7);
  if (starts_with_ignoring_case(rest, "localhost/")) rest.remove_prefix(9);
  if (rest.empty() || rest[0] != '/') return std::nullopt;  // another host
  // Query and fragment are not part of the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  // Decoding comes after the cut at "?" or "#", so an escaped one in a file name survives:
  // "/a%231.mp3" becomes "/a#1.mp3".
  std::string path = percent_decode(rest);
  // "/C:/Music/a.mp3" is the Windows path "C:/Music/a.mp3".
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':' &&
      (path.size() == 3 || path[3] == '/'))
    path.erase(0, 1);
  return path;
}

Result<std::vector<std::string>> read_itunes_xml_locations(std::string_view xml) {
  // The parser takes a 32-bit length, and a larger size would be cut short by the cast below.
  if (xml.size() > std::numeric_limits<uint32_t>::max()) return Err("Not a property list: the file is too large");
  // libplist recurses once per level and expands shared binary objects.
  if (auto bounded = check_plist_bounds(xml); !bounded) return bounded.err();
  plist_t root = nullptr;
  plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  // The owner frees the tree on each return. Nodes and text taken from it below are borrowed, so
  // the locations are copied out before it goes.
  std::unique_ptr<void, PlistDeleter> owner(root);
  if (root == nullptr) return Err(kUnparsableText);
  plist_t tracks = plist_get_node_type(root) == PLIST_DICT ? plist_dict_get_item(root, "Tracks") : nullptr;
  if (tracks == nullptr || plist_get_node_type(tracks) != PLIST_DICT)
    return Err("The property list has no \"Tracks\" dictionary");

  std::vector<std::string> locations;
  locations.reserve(plist_dict_get_size(tracks));
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(tracks, &it);
  // The iterator is a separate allocation that freeing the tree does not release.
  std::unique_ptr<void, decltype(&std::free)> iter_owner(it, &std::free);
  for (;;) {
    plist_t track = nullptr;
    plist_dict_next_item(tracks, it, nullptr, &track);
    if (track == nullptr) break;
    // Entries of an unexpected type, or without a Location string, are skipped so that one odd
    // track does not fail the whole library.
    if (plist_get_node_type(track) != PLIST_DICT) continue;
    plist_t location = plist_dict_get_item(track, "Location");
    if (location == nullptr || plist_get_node_type(location) != PLIST_STRING) continue;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(location, &length);
    if (text != nullptr) locations.emplace_back(text, static_cast<std::size_t>(length));
  }
  return locations;
}

// The extensions must be given in lower case, because each path's extension is lowered before the
// lookup but the list is not.
std::vector<std::string> existing_audio_paths(const std::vector<std::string>& locations,
                                              const std::vector<std::string>& audio_extensions) {
  // 1. Paths with an audio extension, each once, in library order.
  std::unordered_set<std::string> audio(audio_extensions.begin(), audio_extensions.end());
  std::vector<std::string> candidates;
  candidates.reserve(locations.size());
  {
    // Views of the kept paths; `candidates` is reserved whole, so they never move.
    std::unordered_set<std::string_view> seen;
    seen.reserve(locations.size());
    for (const auto& location : locations) {
      auto path = location_path(location);
      if (!path) continue;
      *path = lexically_normal(*path);
      auto extension = final_extension(*path);
      // Repeats are judged on the normalised path, so "/m/./a.mp3" and "/m/a.mp3" count as one.
      // Letter case still tells paths apart.
      if (!extension || !audio.count(lower_ascii(*extension)) || seen.count(*path)) continue;
      candidates.push_back(std::move(*path));
      seen.insert(candidates.back());
    }
  }
  // 2. One metadata query each; a large library is split over a few threads,
  //    as the queries wait on the file system rather than compute.
  std::vector<char> exists(candidates.size(), 0);
  auto check = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) exists[i] = is_regular_file(candidates[i]);
  };
  constexpr std::size_t kPerThread = 4096;
  // At most 8 threads and no more than the hardware reports, where 0 (unknown) counts as 1. Below
  // 4096 paths the last term is 1, so no thread is started; 10000 paths give at most 3.
  const std::size_t threads =
      std::min<std::size_t>({8, std::max(1u, std::thread::hardware_concurrency()), candidates.size() / kPerThread + 1});
  if (threads <= 1) {
    check(0, candidates.size());
  } else {
    std::vector<std::thread> workers;
    // Rounded up so that the slices cover everything: 10000 paths over 3 threads give a step of
    // 3334 and a last slice of 3332. The min calls keep that slice within the list, and the
    // calling thread does the first slice itself.
    const std::size_t step = (candidates.size() + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t)
      workers.emplace_back(check, std::min(candidates.size(), t * step), std::min(candidates.size(), (t + 1) * step));
    check(0, std::min(candidates.size(), step));
    // The joins must come before exists is read, and before the locals that the workers hold by
    // reference go away.
    for (auto& w : workers) w.join();
  }
  // 3. The existing ones, in order.
  std::vector<std::string> out;
  out.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (exists[i]) out.push_back(std::move(candidates[i]));
  return out;
}

// The caller states the format; it is not detected here. An empty result means that no listed
// audio file exists, which is not an error.
Result<std::vector<std::string>> list_library_tracks(const std::string& path, LibraryFormat format,
                                                     const std::vector<std::string>& audio_extensions) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes.err();
  Result<std::vector<std::string>> locations = std::vector<std::string>{};
  if (format == LibraryFormat::kXml) {
    locations = read_itunes_xml_locations(*bytes);
  } else {
    auto contents = itl_contents(*bytes);
    if (!contents) return contents.err();
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(*bytes);  // the file's bytes are not needed while the contents are walked
    locations = itl_contents_locations(*contents);
  }
  if (!locations) return locations.err();
  return existing_audio_paths(*locations, audio_extensions);
}

}  // namespace tsl::media
