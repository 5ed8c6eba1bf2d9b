// The peer of the window's live preview over a session: one scan into a
// session, then per pass preview_index_session with a prefix rule (what the
// window asks on a rule change) and list_index_page at the last page's
// offset (what the window asks on a page flip), through the real dispatcher
// and pool of one process.
//
//   bench-sr-plan-direct FOLDER DATA_DIR PASSES PAGE_OFFSET
//
// Prints one JSON line: {"preview_ms":[...],"page_ms":[...],"rows":N} (N the rows named).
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
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FOLDER DATA_DIR PASSES PAGE_OFFSET\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::filesystem::path data = argv[2];
  const int passes = std::atoi(argv[3]);
  const long long offset = std::atoll(argv[4]);

  tsl::App app{nullptr, tsl::app_commands()};
  tsl::bench::open_database_or_exit(app, data);
  const std::string id = tsl::bench::session_id("3f2504e0-4f89-41d3-9a0c-", 0);
  must(app, "scan_folder_to_index",
       {{"input", {{"sessionId", id}, {"folderPath", folder}, {"recursive", true}, {"extensionFilter", nullptr}}}});

  std::vector<double> preview_ms, page_ms;
  std::size_t rows = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const tsl::Json chain = tsl::Json::array(
        {{{"id", "prefix"}, {"parameters", {{"prefix_string", "P" + std::to_string(pass) + "_"}}}}});
    double spent = 0;
    tsl::Json preview = must(app, "preview_index_session",
                             {{"input",
                               {{"sessionId", id},
                                {"sessionKind", "files"},
                                {"excludedPaths", tsl::Json::array()},
                                {"ruleChain", chain},
                                {"collisionStrategy", "append_number"}}}},
                             &spent);
    preview_ms.push_back(spent);
    rows = 0;
    for (const auto& name : preview["names"]) rows += name.is_null() ? 0 : 1;
    auto start = Clock::now();
    must(app, "list_index_page", {{"input", {{"sessionId", id}, {"offset", offset}, {"limit", 200}}}});
    page_ms.push_back(ms_since(start));
  }
  std::printf("{\"preview_ms\":%s,\"page_ms\":%s,\"rows\":%zu}\n", tsl::bench::json_list(preview_ms).c_str(),
              tsl::bench::json_list(page_ms).c_str(), rows);
  return 0;
}
