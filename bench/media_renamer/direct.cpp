// The peer of the window's Media Renamer run: read_exif on every file of a
// folder, one execute_rename_batch ("append_number") renaming each to its
// date as {date}_{time} with the extension kept, then append_history_log,
// all through the real dispatcher of one process, the progress events
// received as text as the page receives them.
//
//   bench-mr-direct FOLDER DATA_DIR
//
// Prints one JSON line: {"exif_ms":..,"rename_ms":..,"total_ms":..,"files":N,"renamed":N}.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "db/database.h"
#include "direct_calls.h"

namespace {

using tsl::bench::Clock;
using tsl::bench::ms_since;
using tsl::bench::must;

// "2021-03-04T10:20:30" -> "2021-03-04_10-20-30"
std::string stem_of(const std::string& taken) {
  std::string out = taken.substr(0, 19);
  for (char& c : out) {
    if (c == 'T') c = '_';
    else if (c == ':') c = '-';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER DATA_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  auto events = std::make_shared<tsl::bench::TextEvents>();
  tsl::App app{events, tsl::app_commands()};
  auto pool = tsl::db::open_database(argv[2]);
  if (!pool) {
    std::fprintf(stderr, "open_database: %s\n", pool.error().c_str());
    return 1;
  }
  app.registry().manage(*pool);

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  const auto start = Clock::now();
  tsl::Json items = tsl::Json::array();
  for (const auto& path : files) {
    auto exif = must(app, "read_exif", {{"path", path.string()}});
    if (!exif["date_taken"].is_string()) continue;
    items.push_back({{"original_path", path.string()},
                     {"new_name", stem_of(exif["date_taken"].get<std::string>()) + path.extension().string()}});
  }
  const double exif_ms = ms_since(start);
  const auto rename_start = Clock::now();
  auto results = must(app, "execute_rename_batch", {{"items", items}, {"strategy", "append_number"}});
  must(app, "append_history_log", {{"input", {{"operationType", "photo_rename"}, {"items", results}}}});
  const double rename_ms = ms_since(rename_start);
  std::size_t renamed = 0;
  for (const auto& r : results) renamed += r["status"] == "success";
  std::printf("{\"exif_ms\":%.1f,\"rename_ms\":%.1f,\"total_ms\":%.1f,\"files\":%zu,\"renamed\":%zu,\"events\":%zu}\n",
              exif_ms, rename_ms, ms_since(start), files.size(), renamed, events->count.load());
  return 0;
}
