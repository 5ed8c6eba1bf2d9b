// The peer of the window's folder load: list_files_from_folder of a folder
// (recursive, every file), the audio files kept by extension as the screen
// keeps them, then read_audio_tags_batch of every path in one call, through
// the real dispatcher of one process.
//
//   bench-mf-direct FOLDER PASSES
//
// Prints one JSON line: {"load_ms":[...],"tracks":N,"tagged":N}.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "direct_calls.h"

namespace {

const std::set<std::string> kAudio = {"mp3", "wav", "flac", "aac", "m4a", "ogg", "wma", "opus", "aiff", "aif"};

}  // namespace

int main(int argc, char** argv) {
  using namespace tsl::bench;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER PASSES\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int passes = std::atoi(argv[2]);
  tsl::App app{nullptr, tsl::app_commands()};

  std::vector<double> load_ms;
  std::size_t tracks = 0, tagged = 0;
  for (int pass = 0; pass < passes; ++pass) {
    auto start = Clock::now();
    tsl::Json listed = must(app, "list_files_from_folder",
                            {{"input", {{"folderPath", folder}, {"recursive", true}, {"extensionFilter", nullptr}}}});
    tsl::Json paths = tsl::Json::array();
    for (const auto& entry : listed) {
      std::string ext = entry["extension"].get<std::string>();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (kAudio.count(ext)) paths.push_back(entry["path"]);
    }
    tsl::Json rows = must(app, "read_audio_tags_batch", {{"paths", paths}});
    load_ms.push_back(ms_since(start));
    tracks = rows.size();
    tagged = 0;
    for (const auto& row : rows)
      if (row["tags"].is_object()) ++tagged;
  }
  std::printf("{\"load_ms\":%s,\"tracks\":%zu,\"tagged\":%zu}\n", json_list(load_ms).c_str(), tracks, tagged);
  return 0;
}
