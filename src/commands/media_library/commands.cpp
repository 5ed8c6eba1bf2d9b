#include "commands/media_library/commands.h"

#include <cctype>

#include "commands/files_index/supported_extensions.h"
#include "fs/lossy_names.h"
#include "lib/command.h"
#include "lib/fs_probe.h"
#include "lib/path_text.h"
#include "media/itunes_library.h"

namespace tsl {
namespace {

using Paths = std::vector<std::string>;

// The track list of one library file, its path on disk. The paths are
// replied as JSON texts; a name that is not UTF-8 is repaired the way every
// listed path is.
Result<Paths> list_tracks(const std::string& path, media::LibraryFormat format) {
  auto tracks = media::list_library_tracks(path, format, supported_extensions().audio);
  if (!tracks) return tracks.err();
  for (auto& p : *tracks) p = path_text::lossy_text(p);
  return tracks;
}

// Never an error: no home folder, or no library in it, is null.
std::optional<std::string> find_itunes_library_xml() {
  auto home = media::home_folder();
  if (!home) return std::nullopt;
  auto found = media::find_itunes_library_xml(*home);
  if (!found) return std::nullopt;
  return path_text::lossy_text(*found);
}

// Each command takes the page's path to the file on disk first
// (fs/lossy_names.h).
using safe_fs::with_path_on_disk;

Result<Paths> list_tracks_from_itunes_xml(const std::string& xml_path) {
  return with_path_on_disk(xml_path, [](const std::string& p) { return list_tracks(p, media::LibraryFormat::kXml); });
}

Result<Paths> list_tracks_from_itunes_itl(const std::string& itl_path) {
  return with_path_on_disk(itl_path, [](const std::string& p) { return list_tracks(p, media::LibraryFormat::kItl); });
}

// The format by the file's extension, letter case ignored.
Result<Paths> list_library(const std::string& library_path) {
  if (!is_existing_file(library_path)) return Err("Path is not a file");
  std::string extension(path_text::extension(library_path).value_or(""));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "xml") return list_tracks(library_path, media::LibraryFormat::kXml);
  if (extension == "itl") return list_tracks(library_path, media::LibraryFormat::kItl);
  return Err("Unsupported library format. Use .xml or .itl.");
}

Result<Paths> list_tracks_from_itunes_library(const std::string& library_path) {
  return with_path_on_disk(library_path, list_library);
}

const CommandSpec kCommands[] = {
    command<&find_itunes_library_xml>("find_itunes_library_xml", RunKind::kSync),
    command<&list_tracks_from_itunes_xml>("list_tracks_from_itunes_xml", RunKind::kSync, {"xmlPath"}),
    command<&list_tracks_from_itunes_itl>("list_tracks_from_itunes_itl", RunKind::kSync, {"itlPath"}),
    command<&list_tracks_from_itunes_library>("list_tracks_from_itunes_library", RunKind::kSync, {"libraryPath"}),
};

}  // namespace

std::span<const CommandSpec> media_library_commands() { return kCommands; }

}  // namespace tsl
