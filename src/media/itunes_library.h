// iTunes library import: where the library lives, and the audio files that
// its tracks point to, from either of its two file formats.
//
//   auto xml = find_itunes_library_xml(home_folder());     // path or none
//   Result<std::vector<std::string>> tracks =
//       list_library_tracks("/home/a/Music/iTunes/iTunes Library.xml",
//                           LibraryFormat::kXml, {"flac", "mp3"});
//
// The two formats:
//  * XML: an Apple property list (read by libplist, after the bounds of
//    media/plist_bounds.h are checked; a binary property list is read as
//    well, whatever the file's name) whose top-level
//    dictionary holds "Tracks", a dictionary of track dictionaries; each
//    track's "Location" is a file URL.
//  * .itl: the binary library file (media/itl_library.h).
//
// Track list rules (both formats):
//  1. Tracks are taken in library order: the order of the "Tracks"
//     dictionary in the XML text, the order of the track records in an .itl.
//  2. A location is a file URL "file://localhost/..." or "file:///..." whose
//     path is percent-decoded (RFC 3986: "%20" is a space, "%C3%A9" the
//     UTF-8 bytes of "é"; "+" stays "+"; a "%" not followed by two hex digits
//     stays as written). Windows paths ("file://localhost/C:/...") lose the
//     slash before the drive. A plain absolute path is taken as it is. Any
//     other location (another host, another scheme, a Mac HFS path) names no
//     local file and is left out.
//  3. Each path is taken in its lexically normal form ("/a/./b/../c.mp3" is
//     "/a/c.mp3", "//" is "/"; links are not resolved), and only paths that
//     name an existing regular file (links followed: not a folder, a FIFO or
//     a device) whose extension, in lower case, is one of the given audio
//     extensions are kept.
//  4. Each path is kept once, at its first place (compared in that form).
//
// Thread-safe; each list call reads one file and queries each track's
// metadata once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tsl::media {

// The fixed places of the XML library under a home folder, in the order in
// which find_itunes_library_xml tries them.
std::vector<std::string> itunes_library_xml_candidates(const std::string& home);

// The first candidate that is an existing file, or none. Never fails.
std::optional<std::string> find_itunes_library_xml(const std::string& home);

// The home folder: $HOME when set and absolute, else the password
// database's entry of this user; none when neither gives one.
std::optional<std::string> home_folder();

// The local path a track location names (rule 2), or none.
std::optional<std::string> location_path(std::string_view location);

// The "Location" texts of an XML library's tracks, in library order.
// Errors: "Not a property list: the file could not be parsed", the texts
// of check_plist_bounds (nesting, expansion),
// "The property list has no \"Tracks\" dictionary".
Result<std::vector<std::string>> read_itunes_xml_locations(std::string_view xml);

// Rules 2 to 4 over locations in library order.
std::vector<std::string> existing_audio_paths(const std::vector<std::string>& locations,
                                              const std::vector<std::string>& audio_extensions);

enum class LibraryFormat { kXml, kItl };

// Reads the library file at `path` in the given format and applies the track
// list rules. Errors: the file system's text when the file cannot be read
// (media/file_open.h), else the format reader's.
Result<std::vector<std::string>> list_library_tracks(const std::string& path, LibraryFormat format,
                                                     const std::vector<std::string>& audio_extensions);

}  // namespace tsl::media
