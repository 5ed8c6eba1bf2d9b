// bench_scan: scan_folder_to_index over a tree of 200,000 files in 2,000
// leaf folders, against a floor measured in the same run.
//
//   build/bin/bench_scan [--tree DIR] [--passes N]
//
// The tree is made under DIR (default: a folder in the temporary folder,
// kept between runs) unless it is already there. Figures, each the median
// of N passes (default 5), warm cache:
//  * find DIR -type f | wc -l, for reference;
//  * the floor: a raw walk (openat + getdents64, one open per folder, types
//    from d_type, no stat) plus bare sqlite3 inserts of the same rows with
//    one prepared statement in 500-row transactions, into the same schema
//    and journal mode, in a fresh database file;
//  * scan_folder_to_index, recursive, without and with an extension filter,
//    through the real dispatcher and pool, each pass into a fresh database;
//  * list_index_page at offset 0, 99,800 and 199,800 (limit 200), warm and
//    the first read after the scan, against the plain COUNT and LIMIT/OFFSET
//    statements on the same pool;
//  * remove_paths_from_index of 200 and of 20,000 paths from that session;
//  * the peak resident memory the scans added.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "db/database.h"
#include "lib/path_text.h"
#include "support/command_call.h"

#include "bench_timing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::ms_since;
using tsl::bench::median;

namespace {

constexpr int kTop = 10, kMid = 10, kLeaf = 20, kFilesPerLeaf = 100;  // 2,000 leaves, 200,000 files
constexpr const char* kExtensions[] = {"jpg", "png", "txt", "mp4"};

long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void make_tree(const fs::path& root) {
  if (fs::exists(root.string() + ".complete")) return;
  std::printf("making the tree in %s ...\n", root.c_str());
  fs::remove_all(root);
  char name[64];
  for (int t = 0; t < kTop; ++t)
    for (int m = 0; m < kMid; ++m)
      for (int l = 0; l < kLeaf; ++l) {
        fs::path dir = root / ("t" + std::to_string(t)) / ("m" + std::to_string(m)) / ("l" + std::to_string(l));
        fs::create_directories(dir);
        for (int f = 0; f < kFilesPerLeaf; ++f) {
          std::snprintf(name, sizeof name, "IMG_%05d.%s", f, kExtensions[f % 4]);
          int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
          if (fd >= 0) ::close(fd);
        }
      }
  std::ofstream(root.string() + ".complete") << "ok";
}

// ---- the floor ----

// glibc's dirent64 has the kernel's getdents64 record layout.
// Depth first, one open per folder, type from d_type; collects file paths.
void raw_walk(int dir_fd, std::string& path, std::vector<std::string>& files) {
  alignas(8) char buf[1 << 15];  // one per level: the caller's is still being read
  for (;;) {
    long n = syscall(SYS_getdents64, dir_fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf + off);
      off += d->d_reclen;
      const char* nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0'))) continue;
      std::size_t len = path.size();
      path.push_back('/');
      path.append(nm);
      if (d->d_type == DT_DIR) {
        int fd = openat(dir_fd, nm, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
          raw_walk(fd, path, files);
          close(fd);
        }
      } else if (d->d_type != DT_LNK) {
        files.push_back(path);
      }
      path.resize(len);
    }
  }
}

std::vector<std::string> raw_walk_tree(const fs::path& root) {
  std::vector<std::string> files;
  files.reserve(kTop * kMid * kLeaf * kFilesPerLeaf);
  std::string path = root.string();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    raw_walk(fd, path, files);
    close(fd);
  }
  return files;
}

struct Row5 {
  std::string path, name, ext, dir;
};

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// One prepared statement, 500-row transactions, the files_index schema.
void bare_insert(const fs::path& file, const std::vector<Row5>& rows, double& elapsed_ms) {
  fs::remove(file);
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr), db);
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"
                     "CREATE TABLE files_index (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL,"
                     " path TEXT NOT NULL, name TEXT NOT NULL, extension TEXT NOT NULL, dir TEXT NOT NULL);"
                     "CREATE INDEX idx_files_index_session_id ON files_index (session_id);",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO files_index (session_id, path, name, extension, dir) VALUES (?, ?, ?, ?, ?)",
                           -1, &stmt, nullptr),
        db);
  const std::string session = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto start = Clock::now();
  for (std::size_t i = 0; i < rows.size(); i += 500) {
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (std::size_t j = i; j < std::min(rows.size(), i + 500); ++j) {
      const Row5& r = rows[j];
      sqlite3_bind_text(stmt, 1, session.data(), static_cast<int>(session.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, r.path.data(), static_cast<int>(r.path.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 4, r.ext.data(), static_cast<int>(r.ext.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 5, r.dir.data(), static_cast<int>(r.dir.size()), SQLITE_STATIC);
      check(sqlite3_step(stmt), db);
      sqlite3_reset(stmt);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  }
  elapsed_ms = ms_since(start);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

std::vector<Row5> rows_of(const std::vector<std::string>& paths) {
  std::vector<Row5> rows;
  rows.reserve(paths.size());
  for (const auto& p : paths) {
    std::size_t slash = p.rfind('/');
    std::string name = p.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    rows.push_back({p, name.substr(0, dot), name.substr(dot + 1), p.substr(0, slash)});
  }
  return rows;
}

// ---- the command ----

struct Backend {
  tsl::App app{nullptr, tsl::app_commands()};
  std::shared_ptr<tsl::db::DbPool> pool;
};

std::unique_ptr<Backend> fresh_backend(const fs::path& data) {
  fs::remove_all(data);
  auto backend = std::make_unique<Backend>();
  auto pool = tsl::db::open_database(data);
  if (!pool) {
    std::fprintf(stderr, "open_database: %s\n", pool.error().c_str());
    std::exit(1);
  }
  backend->pool = *pool;
  backend->app.registry().manage(backend->pool);
  return backend;
}

tsl::testing::CallOutcome scan(Backend& b, const fs::path& tree, tsl::Json filter) {
  return tsl::testing::call_command(
      b.app, "scan_folder_to_index",
      {{"input", {{"sessionId", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"folderPath", tree.string()}, {"recursive", true},
                  {"extensionFilter", filter}}}});
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = fs::temp_directory_path() / "tessaly-bench";
  int passes = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--tree") == 0) base = argv[i + 1];
    if (std::strcmp(argv[i], "--passes") == 0) passes = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path tree = base / "tree";
  const fs::path data = base / "data";
  make_tree(tree);
  const std::string find_cmd = "find '" + tree.string() + "' -type f | wc -l";
  std::system((find_cmd + " > /dev/null").c_str());  // warm the cache

  std::vector<double> t_find, t_walk, t_insert, t_scan, t_scan_filter;
  long files_found = 0;
  for (int i = 0; i < passes; ++i) {
    auto start = Clock::now();
    FILE* f = popen(find_cmd.c_str(), "r");
    if (f && std::fscanf(f, "%ld", &files_found) != 1) files_found = -1;
    if (f) pclose(f);
    t_find.push_back(ms_since(start));
  }

  // One scan first, alone, for the peak memory it adds (before the floor's
  // own list of rows exists).
  long rss_before = peak_rss_kib();
  {
    auto b = fresh_backend(data);
    (void)scan(*b, tree, nullptr);
  }
  long rss_after = peak_rss_kib();

  // Pages of a full session: the first read after the scan (which counts
  // the session and reads its row ids), then warm reads; the plain COUNT +
  // LIMIT/OFFSET statements on the same pool as the reference.
  auto b = fresh_backend(data);
  (void)scan(*b, tree, nullptr);
  const std::string session = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto page_call = [&](std::int64_t offset) {
    auto start = Clock::now();
    auto r = tsl::testing::call_command(b->app, "list_index_page",
                                        {{"input", {{"sessionId", session}, {"offset", offset}, {"limit", 200}}}});
    double ms = ms_since(start);
    if (!r.ok || r.json()["items"].size() != 200) std::fprintf(stderr, "page at %lld failed\n", (long long)offset);
    return ms;
  };
  auto pool = b->app.registry().get<tsl::db::DbPool>();
  auto plain_page_ms = [&](std::int64_t offset) {
    std::vector<double> t;
    for (int i = 0; i < 20; ++i) {
      auto start = Clock::now();
      (void)pool->fetch_optional("SELECT COUNT(*) FROM files_index WHERE session_id = ?", {session});
      (void)pool->fetch_all(
          "SELECT path, name, extension, dir FROM files_index WHERE session_id = ? ORDER BY id LIMIT ? OFFSET ?",
          {session, std::int64_t{200}, offset});
      t.push_back(ms_since(start));
    }
    return median(t);
  };
  auto page_ms = [&](std::int64_t offset) {
    std::vector<double> t;
    for (int i = 0; i < 20; ++i) t.push_back(page_call(offset));
    return median(t);
  };
  double page_first = page_call(199'800);
  double page0 = page_ms(0), page_mid = page_ms(99'800), page_end = page_ms(199'800);
  double plain0 = plain_page_ms(0), plain_end = plain_page_ms(199'800);
  // Removals: one page's worth of paths, then 20,000, from the full session.
  auto listed = tsl::testing::call_command(b->app, "list_index_page",
                                           {{"input", {{"sessionId", session}, {"offset", 0}, {"limit", -1}}}});
  std::vector<std::string> all_paths;
  tsl::Json listed_json = listed.json();
  for (const auto& item : listed_json["items"]) all_paths.push_back(item["path"]);
  auto remove_ms = [&](std::size_t from, std::size_t n) {
    std::vector<std::string> some(all_paths.begin() + from, all_paths.begin() + from + n);
    auto start = Clock::now();
    auto r = tsl::testing::call_command(b->app, "remove_paths_from_index", {{"sessionId", session}, {"paths", some}});
    double ms = ms_since(start);
    if (!r.ok || r.json() != n) std::fprintf(stderr, "removal of %zu failed: %s\n", n, r.text.c_str());
    return ms;
  };
  double remove200 = remove_ms(100'000, 200), remove20k = remove_ms(150'000, 20'000);
  b.reset();

  // The floor and the scans take turns in every pass, so that the noise of
  // a shared machine falls on both alike; ratios are taken per pass.
  std::vector<std::string> walked = raw_walk_tree(tree);
  auto rows = rows_of(walked);
  std::vector<double> r_scan, r_scan_filter;
  tsl::Json last_reply, filtered_reply;
  for (int i = 0; i < passes; ++i) {
    auto start = Clock::now();
    walked = raw_walk_tree(tree);
    t_walk.push_back(ms_since(start));
    double ms = 0;
    bare_insert(base / "floor.db", rows, ms);
    t_insert.push_back(ms);
    double pass_floor = t_walk.back() + t_insert.back();
    {
      auto be = fresh_backend(data);
      start = Clock::now();
      auto r = scan(*be, tree, nullptr);
      t_scan.push_back(ms_since(start));
      if (!r.ok) std::fprintf(stderr, "scan failed: %s\n", r.text.c_str());
      last_reply = r.json();
    }
    {
      auto be = fresh_backend(data);
      start = Clock::now();
      auto r = scan(*be, tree, "jpg, png");
      t_scan_filter.push_back(ms_since(start));
      filtered_reply = r.json();
    }
    r_scan.push_back(t_scan.back() / pass_floor);
    r_scan_filter.push_back(t_scan_filter.back() / pass_floor);
    std::printf("pass %d: floor %.1f ms, scan %.1f ms (%.2f x), filtered %.1f ms (%.2f x)\n", i + 1, pass_floor,
                t_scan.back(), r_scan.back(), t_scan_filter.back(), r_scan_filter.back());
  }
  fs::remove(base / "floor.db");
  fs::remove(base / "floor.db-wal");
  fs::remove(base / "floor.db-shm");

  double floor = median(t_walk) + median(t_insert);
  std::printf("tree: %zu files found by the raw walk, %ld by find\n", walked.size(), files_found);
  std::printf("find -type f | wc -l          %8.1f ms\n", median(t_find));
  std::printf("floor: raw walk               %8.1f ms\n", median(t_walk));
  std::printf("floor: bare inserts (500/tx)  %8.1f ms\n", median(t_insert));
  std::printf("floor: walk + inserts         %8.1f ms\n", floor);
  std::printf("scan_folder_to_index          %8.1f ms  ratio %.2f x floor (median of per-pass ratios)  %s\n",
              median(t_scan), median(r_scan), last_reply.dump().c_str());
  std::printf("scan_folder_to_index jpg,png  %8.1f ms  ratio %.2f x floor (median of per-pass ratios)  %s\n",
              median(t_scan_filter), median(r_scan_filter), filtered_reply.dump().c_str());
  std::printf("list_index_page offset 0      %8.2f ms  (plain COUNT + LIMIT/OFFSET %.2f ms)\n", page0, plain0);
  std::printf("list_index_page offset 99800  %8.2f ms\n", page_mid);
  std::printf("list_index_page offset 199800 %8.2f ms  (plain COUNT + LIMIT/OFFSET %.2f ms; first read after the scan %.2f ms)\n",
              page_end, plain_end, page_first);
  std::printf("remove_paths_from_index 200 of 200,000     %8.2f ms\n", remove200);
  std::printf("remove_paths_from_index 20,000 of 199,800  %8.2f ms\n", remove20k);
  std::printf("peak RSS added by one scan    %8ld KiB\n", rss_after - rss_before);
  return 0;
}
