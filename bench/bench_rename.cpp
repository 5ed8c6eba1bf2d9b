// Rename benchmark: execute_rename_batch with "append_number" over 20,000
// files in one folder, progress events included, against a plain loop of
// rename(2) over the same files in the same run (the floor).
//
//   build/bin/bench_rename [files] [passes]
//
// Each pass makes two folders anew and times the floor in one and the command
// (argument reading, ordering, events, reply text) in the other. A
// second case sends every file to the same new name, so that all but the
// first are numbered. Prints the median of each and the ratios.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "lib/dispatcher.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Turns each event into the text the page would receive, as a host does.
class TextEvents : public tsl::EventSink {
 public:
  void emit(std::string_view event, const tsl::Json& payload) override {
    std::string text = std::string(event) + tsl::to_compact_json(payload);
    bytes += text.size();
    ++count;
  }
  std::atomic<std::size_t> bytes{0}, count{0};
};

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

double floor_pass(const fs::path& dir, std::size_t n) {
  std::vector<std::string> from(n), to(n);
  for (std::size_t i = 0; i < n; ++i) {
    from[i] = (dir / old_name(i)).string();
    to[i] = (dir / new_name(i)).string();
  }
  auto t0 = Clock::now();
  for (std::size_t i = 0; i < n; ++i)
    if (::rename(from[i].c_str(), to[i].c_str()) != 0) std::abort();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  for (std::size_t i = 0; i < n; ++i) ::rename(to[i].c_str(), from[i].c_str());
  return ms;
}

double command_pass(tsl::App& app, const fs::path& dir, std::size_t n, bool same_name) {
  tsl::Json items = tsl::Json::array();
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(tsl::Json::array({(dir / old_name(i)).string(), same_name ? "photo.jpg" : new_name(i)}));
  tsl::Json args = {{"items", std::move(items)}, {"strategy", "append_number"}};

  auto t0 = Clock::now();
  tsl::Outcome outcome = tsl::call_and_wait(app, "execute_rename_batch", std::move(args));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!outcome.ok || outcome.payload.find("failed") != std::string::npos) {
    std::fprintf(stderr, "bench_rename: unexpected reply\n");
    std::exit(1);
  }
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path dir = fs::temp_directory_path() / ("tsl-bench-rename-" + std::to_string(::getpid()));
  auto events = std::make_shared<TextEvents>();
  tsl::App app(events, tsl::app_commands());

  // Each timing gets a folder made afresh just before; the floor and the
  // command take turns in going first.
  const fs::path floor_dir = dir / "floor", command_dir = dir / "command";
  std::vector<double> floor_ms, distinct_ms, same_ms, ratios;
  for (int pass = 0; pass < passes; ++pass) {
    make_files(floor_dir, n);
    make_files(command_dir, n);
    double f, d;
    if (pass % 2 == 0) {
      f = floor_pass(floor_dir, n);
      d = command_pass(app, command_dir, n, false);
    } else {
      d = command_pass(app, command_dir, n, false);
      f = floor_pass(floor_dir, n);
    }
    floor_ms.push_back(f);
    distinct_ms.push_back(d);
    ratios.push_back(d / f);
    make_files(command_dir, n);
    same_ms.push_back(command_pass(app, command_dir, n, true));
  }
  fs::remove_all(dir);

  const double f = median(floor_ms), d = median(distinct_ms), s = median(same_ms);
  std::printf("files: %zu, passes: %d, events: %zu\n", n, passes, events->count.load());
  std::printf("floor, rename(2) loop:                      %8.1f ms  (%6.0f files/s)\n", f, n / f * 1000);
  std::printf("execute_rename_batch, distinct names:        %8.1f ms  (%6.0f files/s)  %.2fx the floor\n", d,
              n / d * 1000, d / f);
  std::printf("median of the paired ratios (distinct names): %.2fx\n", median(ratios));
  std::printf("execute_rename_batch, one name, numbered:    %8.1f ms  (%6.0f files/s)  %.2fx the floor\n", s,
              n / s * 1000, s / f);
  return 0;
}
