// bench_organize: preview_organize by extension over a tree of 100,000 files
// in 1,000 folders, against `find DIR -type f` over the same tree in the same
// run.
//
//   build/bin/bench_organize [--tree DIR] [--passes N]
//
// The tree is made under DIR (default: a folder in the temporary folder,
// kept between runs) unless it is already there. Figures, each the median of
// N passes (default 5), warm cache:
//  * find: the program started, its list of paths read to the end;
//  * preview_organize through the real dispatcher, the reply text complete
//    (one row per file: source, target and folder);
//  * the ratio of the two (goal: within 3x).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "lib/dispatcher.h"

#include "bench_timing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::ms_since;
using tsl::bench::median;

namespace {

constexpr int kTop = 10, kLeaf = 100, kFilesPerLeaf = 100;  // 1,000 folders, 100,000 files
constexpr const char* kExtensions[] = {"jpg", "PNG", "txt", "mp4", "cr2"};

void make_tree(const fs::path& root) {
  if (fs::exists(root.string() + ".complete")) return;
  std::printf("making the tree in %s ...\n", root.c_str());
  fs::remove_all(root);
  char name[64];
  for (int t = 0; t < kTop; ++t)
    for (int l = 0; l < kLeaf; ++l) {
      fs::path dir = root / ("t" + std::to_string(t)) / ("l" + std::to_string(l));
      fs::create_directories(dir);
      for (int f = 0; f < kFilesPerLeaf; ++f) {
        std::snprintf(name, sizeof name, "IMG_%05d.%s", f, kExtensions[f % 5]);
        int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
  std::ofstream(root.string() + ".complete") << "ok";
}

// Runs find over the tree and reads its output; returns the bytes read.
std::size_t run_find(const fs::path& root) {
  std::string command = "find '" + root.string() + "' -type f";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char buf[1 << 16];
  std::size_t total = 0;
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) total += n;
  ::pclose(pipe);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path tree = fs::temp_directory_path() / "tessaly-bench-organize";
  int passes = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--tree") tree = argv[i + 1];
    if (a == "--passes") passes = std::max(1, std::stoi(argv[i + 1]));
  }
  const fs::path source = tree / "src";
  const fs::path destination = tree / "sorted";
  make_tree(source);
  fs::create_directories(destination);

  tsl::App app(nullptr, tsl::app_commands());
  tsl::Json args = {{"input",
                     {{"sourcePaths", {source.string()}},
                      {"destinationDir", destination.string()},
                      {"mode", "move"},
                      {"organizeBy", "extension"}}}};
  std::vector<double> find_ms, preview_ms;
  std::size_t find_bytes = 0, reply_bytes = 0, rows = 0;
  run_find(source);  // warm the cache
  for (int pass = 0; pass < passes; ++pass) {
    auto start = Clock::now();
    find_bytes = run_find(source);
    find_ms.push_back(ms_since(start));

    start = Clock::now();
    tsl::Outcome outcome = tsl::call_and_wait(app, "preview_organize", args);
    preview_ms.push_back(ms_since(start));
    if (!outcome.ok) {
      std::fprintf(stderr, "preview_organize: %s\n", outcome.payload.c_str());
      return 1;
    }
    reply_bytes = outcome.payload.size();
    rows = static_cast<std::size_t>(std::count(outcome.payload.begin(), outcome.payload.end(), '{'));
  }
  const double f = median(find_ms), p = median(preview_ms);
  std::printf("tree: %d files in %d folders\n", kTop * kLeaf * kFilesPerLeaf, kTop * kLeaf);
  std::printf("find -type f          %8.1f ms  (%zu bytes of paths)\n", f, find_bytes);
  std::printf("preview_organize      %8.1f ms  (%zu rows, %zu bytes of JSON)\n", p, rows, reply_bytes);
  std::printf("ratio preview / find  %8.2fx  (goal: within 3x)\n", p / f);
  return 0;
}
