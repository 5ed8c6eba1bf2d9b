// The peer of the window's load: scan_folder_to_index of a folder into a new
// session, then one list_index_page (offset 0, limit 200), through the real
// dispatcher and pool of one process; and the page at a given offset.
//
//   bench-sr-direct FOLDER DATA_DIR PASSES PAGE_OFFSET [FIRST_SESSION]
//
// Prints one JSON line: {"load_ms":[...],"page_ms":[...],"total":N}. Every
// pass scans into a new session of the same database (numbered from
// FIRST_SESSION, default 0, so that runs can go on one database), as the
// window's passes do.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "db/database.h"
#include "direct_calls.h"

using tsl::bench::Clock;
using tsl::bench::ms_since;
using tsl::bench::must;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s FOLDER DATA_DIR PASSES PAGE_OFFSET [FIRST_SESSION]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::filesystem::path data = argv[2];
  const int passes = std::atoi(argv[3]);
  const long long offset = std::atoll(argv[4]);
  const int first = argc == 6 ? std::atoi(argv[5]) : 0;

  tsl::App app{nullptr, tsl::app_commands()};
  tsl::bench::open_database_or_exit(app, data);

  std::vector<double> load_ms, page_ms;
  long long total = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const std::string id = tsl::bench::session_id("3f2504e0-4f89-41d3-9a0c-", first + pass);
    auto start = Clock::now();
    auto scanned = must(app, "scan_folder_to_index",
                        {{"input", {{"sessionId", id}, {"folderPath", folder}, {"recursive", true}, {"extensionFilter", nullptr}}}});
    must(app, "list_index_page", {{"input", {{"sessionId", id}, {"offset", 0}, {"limit", 200}}}});
    load_ms.push_back(ms_since(start));
    total = scanned["totalFiles"].get<long long>();
    start = Clock::now();
    must(app, "list_index_page", {{"input", {{"sessionId", id}, {"offset", offset}, {"limit", 200}}}});
    page_ms.push_back(ms_since(start));
  }
  std::printf("{\"load_ms\":%s,\"page_ms\":%s,\"total\":%lld}\n", tsl::bench::json_list(load_ms).c_str(),
              tsl::bench::json_list(page_ms).c_str(), total);
  return 0;
}
