// The peer of the window's Media Renamer run: the calls the window's timed
// run made (recorded by run.mjs, the window's folder made this pass's own
// fresh copy), made in the same order through the real dispatcher of one
// process, the progress events received as text as the page receives them.
// The page read the files' dates while the folder loaded, before "Rename":
// those read_exif calls are in neither side's figure.
//
//   bench-mr-direct CALLS DATA_DIR
//
// Prints one JSON line: {"total_ms":..,"renamed":N,"events":N,"ms_by_command":{..},"calls_by_command":{..}},
// the milliseconds those of the calls alone.
#include <cstdio>
#include <string>

#include "app/app_commands.h"
#include "db/database.h"
#include "direct_calls.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CALLS DATA_DIR\n", argv[0]);
    return 2;
  }
  auto events = std::make_shared<tsl::bench::TextEvents>();
  tsl::App app{events, tsl::app_commands()};
  tsl::bench::open_database_or_exit(app, argv[2]);
  std::size_t renamed = 0;
  const tsl::bench::Replayed run = tsl::bench::replay_calls(app, argv[1], [&](const std::string& cmd, const tsl::Json& reply) {
    if (cmd == "execute_rename_batch")
      for (const auto& r : reply) renamed += r["status"] == "success";
  });
  std::printf("{\"total_ms\":%.1f,\"renamed\":%zu,\"events\":%zu,%s}\n", run.ms, renamed, events->count.load(),
              tsl::bench::by_command_json(run).c_str());
  return 0;
}
