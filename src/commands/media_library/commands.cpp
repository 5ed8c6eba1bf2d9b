#include "commands/media_library/commands.h"

#include <cctype>

#include "commands/files_index/supported_extensions.h"
#include "lib/fs_probe.h"
#include "lib/path_text.h"
#include "media/itunes_library.h"

namespace tsl {
namespace {

// The reply: the paths as JSON texts (a name that is not UTF-8 is repaired
// the way every listed path is).
Json paths_json(const std::vector<std::string>& paths) {
  Json out = Json::array();
  for (const auto& p : paths) out.push_back(path_text::lossy_text(p));
  return out;
}

Reply list_tracks(const std::string& path, media::LibraryFormat format) {
  auto tracks = media::list_library_tracks(path, format, supported_extensions().audio);
  if (!tracks) return tracks.err();
  return paths_json(*tracks);
}

// Never an error: no home folder, or no library in it, is null.
Reply find_itunes_library_xml(Invocation&) {
  auto home = media::home_folder();
  if (!home) return Json(nullptr);
  auto found = media::find_itunes_library_xml(*home);
  if (!found) return Json(nullptr);
  return Json(path_text::lossy_text(*found));
}

Reply list_tracks_from_itunes_xml(Invocation& inv) {
  auto path = inv.arg<std::string>("xmlPath");
  if (!path) return path.err();
  return list_tracks(*path, media::LibraryFormat::kXml);
}

Reply list_tracks_from_itunes_itl(Invocation& inv) {
  auto path = inv.arg<std::string>("itlPath");
  if (!path) return path.err();
  return list_tracks(*path, media::LibraryFormat::kItl);
}

// The format by the file's extension, letter case ignored.
Reply list_tracks_from_itunes_library(Invocation& inv) {
  auto path = inv.arg<std::string>("libraryPath");
  if (!path) return path.err();
  if (!is_existing_file(*path)) return Err("Path is not a file");
  std::string extension(path_text::extension(*path).value_or(""));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "xml") return list_tracks(*path, media::LibraryFormat::kXml);
  if (extension == "itl") return list_tracks(*path, media::LibraryFormat::kItl);
  return Err("Unsupported library format. Use .xml or .itl.");
}

const CommandSpec kCommands[] = {
    {"find_itunes_library_xml", RunKind::kSync, &find_itunes_library_xml},
    {"list_tracks_from_itunes_xml", RunKind::kSync, &list_tracks_from_itunes_xml},
    {"list_tracks_from_itunes_itl", RunKind::kSync, &list_tracks_from_itunes_itl},
    {"list_tracks_from_itunes_library", RunKind::kSync, &list_tracks_from_itunes_library},
};

}  // namespace

std::span<const CommandSpec> media_library_commands() { return kCommands; }

}  // namespace tsl
