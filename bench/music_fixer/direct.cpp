// The peer of the window's folder load: the calls the page made during the
// window's timed load (recorded by run.mjs: list_files_from_folder, then
// read_audio_tags_batch in the page's chunks), made in the same order
// through the real dispatcher of one process.
//
//   bench-mf-direct CALLS
//
// Prints one JSON line: {"total_ms":..,"tracks":N,"tagged":N,"ms_by_command":{..},"calls_by_command":{..}},
// the milliseconds those of the calls alone; tracks and tagged counted over
// every read_audio_tags_batch reply.
#include <cstdio>
#include <string>

#include "app/app_commands.h"
#include "direct_calls.h"

int main(int argc, char** argv) {
  using namespace tsl::bench;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CALLS\n", argv[0]);
    return 2;
  }
  tsl::App app{nullptr, tsl::app_commands()};
  std::size_t tracks = 0, tagged = 0;
  const Replayed run = replay_calls(app, argv[1], [&](const std::string& cmd, const tsl::Json& reply) {
    if (cmd != "read_audio_tags_batch") return;
    for (const auto& row : reply) {
      ++tracks;
      if (row["tags"].is_object()) ++tagged;
    }
  });
  std::printf("{\"total_ms\":%.1f,\"tracks\":%zu,\"tagged\":%zu,%s}\n", run.ms, tracks, tagged,
              by_command_json(run).c_str());
  return 0;
}
