// Removing rows from an index session, against the floor and the one-pass
// statement, in the same run.
//
//   bench_index_remove [--rows N[,N...]] [--rounds R]
//
// For each session size (default 200,000 and 1,000,000 rows) a fresh
// database gets two sessions of the same N rows, written by the writer every
// scan uses (BatchWriter, so the session's positions are those a scan
// leaves): "ours" is read and written through the commands, "twin" by bare
// statements on the same pool. Each of R rounds (default 5) removes other
// rows spread over the whole session, and times:
//  * remove_paths_from_index of 100 paths, then of 10,000, through the
//    dispatcher;
//  * the first list_index_page after each removal, at the middle of the
//    session (limit 200), and the plain COUNT + LIMIT/OFFSET statements there;
//  * on the twin, the same rows: the floor, a DELETE by row id (what the rows
//    cost alone), and the statement that matches the paths in one pass over
//    the session (how the command removed rows before it kept their ids).
// Medians over the rounds and the load average are printed. Each round takes
// 10,100 rows from each session, so the sessions end a little smaller.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "commands/files_index/index_store.h"
#include "db/database.h"
#include "support/command_call.h"

#include "bench_timing.h"

namespace fs = std::filesystem;
using tsl::bench::Clock;
using tsl::bench::load_average;
using tsl::bench::median;
using tsl::bench::ms_since;

namespace {

std::string path_of(std::size_t k) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/photos/2024/d%04zu/IMG_%07zu.jpg", k / 1000, k);
  return buf;
}

void write_session(tsl::db::DbPool& pool, const std::string& session, std::size_t n) {
  tsl::BatchWriter writer(pool, tsl::IndexTable::kFiles, session);
  bool ok = static_cast<bool>(writer.clear());
  for (std::size_t k = 0; k < n && ok; ++k) {
    std::string path = path_of(k);
    ok = static_cast<bool>(writer.add({path, path.substr(path.rfind('/') + 1), "jpg", path.substr(0, path.rfind('/'))}));
  }
  if (!ok || !writer.finish()) {
    std::fprintf(stderr, "writing session %s failed\n", session.c_str());
    std::exit(1);
  }
}

// `count` rows spread evenly over n, shifted by `shift` (distinct shifts
// give distinct rows while shift < n / count).
std::vector<std::string> spread(std::size_t n, std::size_t count, std::size_t shift) {
  std::vector<std::string> out;
  for (std::size_t j = 0; j < count; ++j) out.push_back(path_of(j * (n / count) + shift));
  return out;
}

std::string json_list(const std::vector<std::string>& texts) { return tsl::to_compact_json(tsl::Json(texts)); }

struct Figures {
  std::vector<double> ours, first_page, plain_page, floor, one_pass;
};

void run_size(const fs::path& base, std::size_t n, int rounds) {
  const fs::path data = base / ("data-" + std::to_string(n));
  fs::remove_all(data);
  tsl::App app(nullptr, tsl::app_commands());
  auto opened = tsl::db::open_database(data);
  if (!opened) {
    std::fprintf(stderr, "open_database: %s\n", opened.error().c_str());
    std::exit(1);
  }
  std::shared_ptr<tsl::db::DbPool> pool = *opened;
  app.registry().manage(pool);
  const std::string ours = "0f8fad5b-d9cb-469f-a165-70867728950e", twin = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  std::printf("writing two sessions of %zu rows; load average %.1f\n", n, load_average());
  write_session(*pool, ours, n);
  write_session(*pool, twin, n);

  auto remove = [&](const std::vector<std::string>& paths) {
    auto start = Clock::now();
    auto r = tsl::testing::call_command(app, "remove_paths_from_index", {{"sessionId", ours}, {"paths", paths}});
    double ms = ms_since(start);
    if (!r.ok || r.json() != paths.size()) {
      std::fprintf(stderr, "removal of %zu failed: %s\n", paths.size(), r.text.c_str());
      std::exit(1);
    }
    return ms;
  };
  auto page = [&](std::int64_t offset) {
    auto start = Clock::now();
    auto r = tsl::testing::call_command(app, "list_index_page",
                                        {{"input", {{"sessionId", ours}, {"offset", offset}, {"limit", 200}}}});
    double ms = ms_since(start);
    if (!r.ok || r.json()["items"].size() != 200) {
      std::fprintf(stderr, "page at %lld failed: %s\n", static_cast<long long>(offset), r.text.c_str());
      std::exit(1);
    }
    return ms;
  };
  auto plain_page = [&](std::int64_t offset) {
    auto start = Clock::now();
    (void)pool->fetch_optional("SELECT COUNT(*) FROM files_index WHERE session_id = ?", {ours});
    (void)pool->fetch_all(
        "SELECT path, name, extension, dir FROM files_index WHERE session_id = ? ORDER BY id LIMIT ? OFFSET ?",
        {ours, std::int64_t{200}, offset});
    return ms_since(start);
  };
  auto timed = [&](const char* sql, const std::vector<tsl::db::Value>& params, std::size_t want) {
    auto start = Clock::now();
    auto r = pool->fetch_all(sql, params);
    double ms = ms_since(start);
    if (!r || r->size() != want) {
      std::fprintf(stderr, "statement on the twin removed %zu of %zu\n", r ? r->size() : 0, want);
      std::exit(1);
    }
    return ms;
  };
  auto twin_ids = [&](const std::vector<std::string>& paths) {
    auto rows = pool->fetch_all(
        "SELECT id FROM files_index WHERE session_id = ? AND path IN (SELECT value FROM json_each(?))",
        {twin, json_list(paths)});
    tsl::Json ids = tsl::Json::array();
    for (const auto& row : *rows) ids.push_back(*row.get_integer(0));
    return tsl::to_compact_json(ids);
  };
  auto by_id = [&](const std::vector<std::string>& paths) {
    return timed("DELETE FROM files_index WHERE id IN (SELECT value FROM json_each(?)) RETURNING id",
                 {twin_ids(paths)}, paths.size());
  };
  auto one_pass = [&](const std::vector<std::string>& paths) {
    return timed("DELETE FROM files_index WHERE session_id = ? AND path IN (SELECT value FROM json_each(?)) RETURNING id",
                 {twin, json_list(paths)}, paths.size());
  };

  (void)page(static_cast<std::int64_t>(n / 2));  // the positions as the writer left them, read once
  Figures small, large;
  std::vector<double> warm;
  for (int r = 0; r < rounds; ++r) {
    const double load = load_average();
    const auto offset = static_cast<std::int64_t>(n / 2);
    // The twin first in odd rounds, ours first in even ones.
    auto round = [&](Figures& f, const std::vector<std::string>& ours_paths, const std::vector<std::string>& twin_paths,
                     const std::vector<std::string>& twin_paths_2) {
      if (r % 2 == 1) {
        f.floor.push_back(by_id(twin_paths));
        f.one_pass.push_back(one_pass(twin_paths_2));
      }
      f.ours.push_back(remove(ours_paths));
      f.first_page.push_back(page(offset));
      f.plain_page.push_back(plain_page(offset));
      if (r % 2 == 0) {
        f.floor.push_back(by_id(twin_paths));
        f.one_pass.push_back(one_pass(twin_paths_2));
      }
    };
    // Four shifts a round, all below n / 10,000: no row is taken twice.
    const auto shift = 4 * static_cast<std::size_t>(r);
    round(small, spread(n, 100, shift), spread(n, 100, shift), spread(n, 100, shift + 1));
    round(large, spread(n, 10000, shift + 2), spread(n, 10000, shift + 2), spread(n, 10000, shift + 3));
    warm.push_back(page(offset));
    std::printf("round %d (load %.1f): remove 100 %.2f ms (floor %.2f, one pass %.2f), 10,000 %.2f ms (floor %.2f, "
                "one pass %.2f); first page after %.3f / %.3f ms\n",
                r + 1, load, small.ours.back(), small.floor.back(), small.one_pass.back(), large.ours.back(),
                large.floor.back(), large.one_pass.back(), small.first_page.back(), large.first_page.back());
    std::fflush(stdout);
  }
  std::printf("\n%zu rows, load average %.1f now\n", n, load_average());
  for (auto [count, f] : {std::pair{"100", &small}, std::pair{"10,000", &large}}) {
    std::printf("  remove_paths_from_index %6s rows: %8.2f ms | floor (DELETE by row id) %8.2f ms, %.1fx | "
                "one pass over the session %8.2f ms\n",
                count, median(f->ours), median(f->floor), median(f->ours) / median(f->floor), median(f->one_pass));
    std::printf("    first list_index_page after it (offset %zu): %.3f ms (plain COUNT + LIMIT/OFFSET %.2f ms)\n", n / 2,
                median(f->first_page), median(f->plain_page));
  }
  std::printf("  list_index_page warm, same offset: %.3f ms\n", median(warm));
  fs::remove_all(data);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {200000, 1000000};
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoul(item));
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_index_remove [--rows N[,N...]] [--rounds R]\n");
      return 2;
    }
  }
  const fs::path base = fs::temp_directory_path() / ("tsl-bench-remove-" + std::to_string(::getpid()));
  for (std::size_t n : sizes) {
    if (n % 10000 != 0 || n / 10000 < 4 * static_cast<std::size_t>(rounds)) {
      std::fprintf(stderr, "--rows: multiples of 10,000, at least 40,000 a round\n");
      return 2;
    }
    run_size(base, n, rounds);
  }
  fs::remove_all(base);
  return 0;
}
