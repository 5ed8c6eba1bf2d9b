// The peer of the window's rename run: the back-end work of one run called
// directly through the real dispatcher and pool of one process; the figure
// is the time spent inside the calls.
//
//   bench-sr-run-direct FOLDER DATA_DIR FIRST_PASS BASE_NAME...
//   bench-sr-run-direct --page-preview FOLDER DATA_DIR PASSES OFFSET
//
// For each BASE_NAME (one pass each, numbered from FIRST_PASS so that runs
// can go on one database with sessions of their own):
// scan_folder_to_index of FOLDER into a new session (not timed), then,
// timed: preview_index_session of the session (rules new_name BASE_NAME and
// numbering, "append_number", nothing excluded), execute_rename_batch with
// one order per row of the run, its progress events received as text as
// the page receives them, and append_history_log of the summary the page
// sends (the counts and a few rows, not every result row). Prints one JSON
// line:
// {"run_ms":[...],"total":N,"renamed":[...],"events":N}.
//
// With --page-preview: the session once, then PASSES times the live
// preview's call on a rule change, whatever page is shown (OFFSET is not
// read): preview_index_session with one "prefix" rule: {"preview_ms":[...]}.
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

using tsl::bench::json_list;

namespace {

std::string session_id(int pass) { return tsl::bench::session_id("7c9e6679-7425-40de-944b-", pass); }

// The live preview's call: the whole session with `chain`, nothing excluded.
tsl::Json session_preview_args(const std::string& id, tsl::Json chain) {
  return {{"input",
           {{"sessionId", id},
            {"sessionKind", "files"},
            {"excludedPaths", tsl::Json::array()},
            {"ruleChain", std::move(chain)},
            {"collisionStrategy", "append_number"}}}};
}

int page_preview(tsl::App& app, const std::string& folder, int passes) {
  const std::string id = session_id(999);
  must(app, "scan_folder_to_index",
       {{"input", {{"sessionId", id}, {"folderPath", folder}, {"recursive", true}, {"extensionFilter", nullptr}}}});
  const tsl::Json chain = tsl::Json::array({{{"id", "prefix"}, {"parameters", {{"prefix_string", "P_"}}}}});
  std::vector<double> ms;
  for (int pass = 0; pass < passes; ++pass) {
    double spent = 0;
    must(app, "preview_index_session", session_preview_args(id, chain), &spent);
    ms.push_back(spent);
  }
  std::printf("{\"preview_ms\":%s}\n", json_list(ms).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool preview_mode = argc == 6 && std::string(argv[1]) == "--page-preview";
  if (preview_mode) {
    ++argv;
    --argc;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s FOLDER DATA_DIR FIRST_PASS BASE_NAME...\n       %s --page-preview FOLDER DATA_DIR PASSES OFFSET\n", argv[0], argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::filesystem::path data = argv[2];

  auto events = std::make_shared<tsl::bench::TextEvents>();
  tsl::App app{events, tsl::app_commands()};
  tsl::bench::open_database_or_exit(app, data);
  if (preview_mode) return page_preview(app, folder, std::atoi(argv[3]));

  std::vector<double> run_ms;
  std::vector<long long> renamed;
  long long total = 0;
  const int first_pass = std::atoi(argv[3]);
  for (int pass = 0; pass + 4 < argc; ++pass) {
    const std::string id = session_id(first_pass + pass);
    const tsl::Json scanned = must(app, "scan_folder_to_index",
                                   {{"input", {{"sessionId", id}, {"folderPath", folder}, {"recursive", true}, {"extensionFilter", nullptr}}}});
    total = scanned["totalFiles"].get<long long>();
    const tsl::Json chain = tsl::Json::array({
        {{"id", "new_name"}, {"parameters", {{"base_name", argv[pass + 4]}}}},
        {{"id", "numbering"},
         {"parameters", {{"separator", "Hyphen (-)"}, {"start_value", 1}, {"step_value", 1}, {"padding_zeros", 0}, {"position", "End"}}}},
    });

    // Only the calls are timed; building their arguments and reading their
    // replies is this program's own JSON handling, not the back end's.
    double spent = 0;
    auto timed = [&](const char* name, tsl::Json args) { return must(app, name, std::move(args), &spent); };
    const auto start = Clock::now();
    const tsl::Json preview = timed("preview_index_session", session_preview_args(id, chain));
    const double previewed = spent;
    tsl::Json orders = tsl::Json::array();
    for (std::size_t k = 0; k < preview["paths"].size(); ++k)
      if (!preview["names"][k].is_null())
        orders.push_back({{"original_path", preview["paths"][k]}, {"new_name", preview["names"][k]}});
    const tsl::Json results = timed("execute_rename_batch", {{"items", orders}, {"strategy", "append_number"}});
    const double executed = spent;
    const tsl::Json summary = tsl::bench::history_summary(results);
    timed("append_history_log", {{"input", {{"operationType", "rename"}, {"summary", summary}}}});
    run_ms.push_back(spent);
    std::fprintf(stderr, "pass %d: preview %.0f ms, execute %.0f ms, history %.0f ms; with this program's JSON handling %.0f ms\n",
                 first_pass + pass, previewed, executed - previewed, spent - executed, ms_since(start));

    long long ok = 0;
    for (const auto& row : results) ok += row["status"] == "success" ? 1 : 0;
    renamed.push_back(ok);
  }
  std::printf("{\"run_ms\":%s,\"total\":%lld,\"renamed\":%s,\"events\":%zu}\n", json_list(run_ms).c_str(), total,
              json_list(renamed).c_str(), events->count.load());
  return 0;
}
