// Rename benchmark: 20,000 files IMG_NNNNN.JPG -> Photo_NNNNN.jpg in one
// folder, as the user pays for it and inside the core.
//
//   build/bin/bench_rename [files] [passes]
//
// Whole process (what the goals are about): in every pass each of these
// runs once, in a rotating order, on a folder made afresh just before, its
// wall time and peak resident memory taken from the finished child:
//  * floor: a plain loop of rename(2) over the pairs read from a file (this
//    binary started again with --rename-loop);
//  * tsl-invoke: execute_rename_batch with "append_number" from a --calls
//    file, its progress events written to a file as it prints them, against
//    a data folder started once before the passes;
//  * mmv -r 'IMG_*.JPG' 'Photo_#1.jpg';
//  * file-rename 's/^IMG_(\d+)\.JPG$/Photo_$1.jpg/' with the names on stdin.
// Every run's folder is checked to hold exactly the new names.
// In process: the command through the dispatcher (argument reading, order,
// events turned to text, reply text) against the same loop, and a batch
// whose every order asks for one name, so all but the first are numbered.
// Prints medians over the passes, ratios to the floor and the load average.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "lib/dispatcher.h"

#include "child_process.h"
#include "direct_calls.h"
#include "rename_floor.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::median;

using tsl::bench::TextEvents;

std::string old_name(std::size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "IMG_%05zu.JPG", i);
  return buf;
}
std::string new_name(std::size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Photo_%05zu.jpg", i);
  return buf;
}

void make_files(const fs::path& dir, std::size_t n) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (std::size_t i = 0; i < n; ++i) {
    int fd = ::open((dir / old_name(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) std::abort();
    ::close(fd);
  }
  ::sync();
}

// True iff `dir` holds exactly the n new names.
bool holds_new_names(const fs::path& dir, std::size_t n) {
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename();
    if (!name.starts_with("Photo_")) return false;
    ++count;
  }
  return count == n;
}

// ---- whole process ----

// Runs argv in `cwd` with stdin from `in` (or /dev/null), stdout and stderr
// to `out` (or /dev/null).
tsl::bench::ChildRun run_child(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& in = {},
                               const std::string& out = {}) {
  return tsl::bench::run_child(argv, {.cwd = cwd, .in = in, .out = out, .err = out});
}

struct Peer {
  std::string name;
  std::function<tsl::bench::ChildRun(const fs::path& dir)> run;
  std::vector<double> ms, peak;
  bool available = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == tsl::bench::kRenameLoopFlag) return tsl::bench::rename_loop(argv[2]);
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int passes = std::max(argc > 2 ? std::atoi(argv[2]) : 5, 1);
  const fs::path root = fs::temp_directory_path() / ("tsl-bench-rename-" + std::to_string(::getpid()));
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path invoke = self.parent_path() / "tsl-invoke";
  const fs::path dir = root / "files", data = root / "data", scratch = root / "scratch";
  fs::create_directories(scratch);
  const double load_before = tsl::bench::load_average();

  // The inputs of each peer, made once: the same pairs for all of them,
  // written as plain text so that this process stays small while it forks
  // the children (a forked child's peak memory counts the parent's pages).
  {
    std::ofstream pairs(scratch / "pairs", std::ios::binary), names(scratch / "names", std::ios::binary);
    std::ofstream calls(scratch / "calls", std::ios::binary);
    calls << "{\"cmd\":\"execute_rename_batch\",\"args\":{\"items\":[";
    for (std::size_t i = 0; i < n; ++i) {
      pairs << (dir / old_name(i)).string() << '\0' << (dir / new_name(i)).string() << '\0';
      names << old_name(i) << '\0';
      calls << (i ? "," : "") << "[\"" << (dir / old_name(i)).string() << "\",\"" << new_name(i) << "\"]";
    }
    calls << "],\"strategy\":\"append_number\"}}\n";
  }
  // tsl-invoke's data folder exists before the passes, as on a user's
  // machine after the first start.
  const std::string data_arg = data.string();
  run_child({invoke.string(), "--data-dir", data_arg, "get_app_settings", "{}"}, root);

  std::vector<Peer> peers;
  peers.push_back({"floor, rename(2) loop", [&](const fs::path& d) {
                     return run_child({self.string(), tsl::bench::kRenameLoopFlag, (scratch / "pairs").string()}, d);
                   }});
  peers.push_back({"tsl-invoke execute_rename_batch", [&](const fs::path& d) {
                     return run_child({invoke.string(), "--data-dir", data_arg, "--calls", (scratch / "calls").string()},
                                      d, {}, (scratch / "invoke-output").string());
                   }});
  peers.push_back({"mmv -r", [&](const fs::path& d) { return run_child({"mmv", "-r", "IMG_*.JPG", "Photo_#1.jpg"}, d); }});
  peers.push_back({"file-rename", [&](const fs::path& d) {
                     return run_child({"file-rename", "-0", "s/^IMG_(\\d+)\\.JPG$/Photo_$1.jpg/"}, d,
                                      (scratch / "names").string());
                   }});

  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t k = 0; k < peers.size(); ++k) {
      const std::size_t index = (k + pass) % peers.size();
      Peer& peer = peers[index];
      if (!peer.available) continue;
      make_files(dir, n);
      tsl::bench::ChildRun run = peer.run(dir);
      if (!run.ok || !holds_new_names(dir, n)) {
        std::fprintf(stderr, "bench_rename: %s did not rename the files\n", peer.name.c_str());
        if (index < 2) return 1;  // the floor and ours must run; a peer is left out
        peer.available = false;
        continue;
      }
      peer.ms.push_back(run.ms);
      peer.peak.push_back(run.peak_mib);
    }
  }

  // ---- in process ----
  auto events = std::make_shared<TextEvents>();
  tsl::App app(events, tsl::app_commands());
  auto command_pass = [&](const fs::path& d, bool same_name) {
    tsl::Json items = tsl::Json::array();
    for (std::size_t i = 0; i < n; ++i)
      items.push_back(tsl::Json::array({(d / old_name(i)).string(), same_name ? "photo.jpg" : new_name(i)}));
    tsl::Json args = {{"items", std::move(items)}, {"strategy", "append_number"}};
    auto t0 = Clock::now();
    tsl::Outcome outcome = tsl::call_and_wait(app, "execute_rename_batch", std::move(args));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!outcome.ok || outcome.payload.find("failed") != std::string::npos) {
      std::fprintf(stderr, "bench_rename: unexpected reply\n");
      std::exit(1);
    }
    return ms;
  };
  auto floor_pass = [&](const fs::path& d) {
    std::vector<std::string> from(n), to(n);
    for (std::size_t i = 0; i < n; ++i) {
      from[i] = (d / old_name(i)).string();
      to[i] = (d / new_name(i)).string();
    }
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < n; ++i)
      if (::rename(from[i].c_str(), to[i].c_str()) != 0) std::abort();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };

  std::vector<double> in_floor, in_distinct, in_same, in_ratios;
  for (int pass = 0; pass < passes; ++pass) {
    double f, d;
    make_files(dir, n);
    if (pass % 2 == 0) {
      f = floor_pass(dir);
      make_files(dir, n);
      d = command_pass(dir, false);
    } else {
      d = command_pass(dir, false);
      make_files(dir, n);
      f = floor_pass(dir);
    }
    in_floor.push_back(f);
    in_distinct.push_back(d);
    in_ratios.push_back(d / f);
    make_files(dir, n);
    in_same.push_back(command_pass(dir, true));
  }
  const double load_after = tsl::bench::load_average();
  fs::remove_all(root);

  std::printf("files: %zu, passes: %d (interleaved, medians), load average (1 min): %.2f before, %.2f after\n", n,
              passes, load_before, load_after);
  std::printf("\nwhole process, wall time and peak resident memory:\n");
  const double floor_ms = median(peers[0].ms);
  for (const Peer& peer : peers) {
    if (peer.ms.empty()) {
      std::printf("  %-34s not available\n", peer.name.c_str());
      continue;
    }
    const double ms = median(peer.ms);
    std::printf("  %-34s %8.1f ms  %7.0f files/s  %6.1f MiB  %.2fx the floor\n", peer.name.c_str(), ms,
                n / ms * 1000, median(peer.peak), ms / floor_ms);
  }
  const double ours = median(peers[1].ms);
  for (std::size_t k = 2; k < peers.size(); ++k)
    if (!peers[k].ms.empty())
      std::printf("  tsl-invoke against %-15s %.2fx faster\n", peers[k].name.c_str(), median(peers[k].ms) / ours);
  std::printf("  goal: within 1.20x the floor and faster than mmv and file-rename\n");

  const double f = median(in_floor), d = median(in_distinct), s = median(in_same);
  std::printf("\nin process (events: %zu):\n", events->count.load());
  std::printf("  floor, rename(2) loop:                    %8.1f ms  (%6.0f files/s)\n", f, n / f * 1000);
  std::printf("  execute_rename_batch, distinct names:     %8.1f ms  (%6.0f files/s)  %.2fx the floor\n", d,
              n / d * 1000, d / f);
  std::printf("  median of the paired ratios:              %.2fx\n", median(in_ratios));
  std::printf("  execute_rename_batch, one name, numbered: %8.1f ms  (%6.0f files/s)  %.2fx the floor\n", s,
              n / s * 1000, s / f);
  return 0;
}
