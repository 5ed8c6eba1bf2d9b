// The peer of the window's folder load: list_files_from_folder of a folder
// (recursive, every file), the audio files kept by extension as the screen
// keeps them, then read_audio_tags_batch of every path in one call, through the real dispatcher of one process.
//
//   bench-mf-direct FOLDER PASSES
//
// Prints one JSON line: {"load_ms":[...],"tracks":N,"tagged":N}.
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "support/command_call.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::set<std::string> kAudio = {"mp3", "wav", "flac", "aac", "m4a", "ogg", "wma", "opus", "aiff", "aif"};

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

tsl::testing::CallOutcome must(tsl::testing::CallOutcome r, const char* what) {
  if (!r.ok) {
    std::fprintf(stderr, "%s: %s\n", what, r.text.c_str());
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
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
    auto listed = must(tsl::testing::call_command(app, "list_files_from_folder",
                                                  {{"input",
                                                    {{"folderPath", folder},
                                                     {"recursive", true},
                                                     {"extensionFilter", nullptr}}}}),
                       "list_files_from_folder");
    tsl::Json paths = tsl::Json::array();
    for (const auto& entry : listed.json()) {
      std::string ext = entry["extension"].get<std::string>();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (kAudio.count(ext)) paths.push_back(entry["path"]);
    }
    auto read = must(tsl::testing::call_command(app, "read_audio_tags_batch", {{"paths", paths}}), "read_audio_tags_batch");
    tsl::Json rows = read.json();
    load_ms.push_back(ms_since(start));
    tracks = rows.size();
    tagged = 0;
    for (const auto& row : rows)
      if (row["tags"].is_object()) ++tagged;
  }
  std::string list = "[";
  for (std::size_t i = 0; i < load_ms.size(); ++i) list += (i ? "," : "") + std::to_string(load_ms[i]);
  std::printf("{\"load_ms\":%s],\"tracks\":%zu,\"tagged\":%zu}\n", list.c_str(), tracks, tagged);
  return 0;
}
