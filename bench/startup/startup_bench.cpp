// Start-up benchmark: process start to the first paint of the page.
//
//   bench-startup [--runs N] [--app PATH] [--minimal PATH]
//
// Runs under an X server (bench/startup/run.sh starts Xvfb and openbox).
// Each run forks and executes the program, then polls the screen every
// millisecond until the page's brand colour rgb(255 173 1) shows in the top
// left band of the maximised window (tessaly: the active tab of the title
// bar; the minimal window: its page's background). The time from fork to
// that frame is the run's figure; the program is then ended. Runs of the two
// programs alternate, after one warm-up run of each, so both see the same
// caches. Prints the medians, their ratio (goal: tessaly within 1.2x) and
// the load average.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBandWidth = 420;
constexpr int kBandHeight = 60;

bool is_brand(unsigned long pixel, const XImage* image) {
  auto channel = [&](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<int>((pixel >> shift) & mask);
  };
  const int r = channel(image->red_mask), g = channel(image->green_mask), b = channel(image->blue_mask);
  return r >= 235 && g >= 150 && g <= 195 && b <= 50;
}

bool brand_visible(Display* display) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kBandWidth, kBandHeight, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  int hits = 0;
  for (int y = 0; y < kBandHeight && hits < 40; y += 2)
    for (int x = 0; x < kBandWidth && hits < 40; x += 2)
      if (is_brand(XGetPixel(image, x, y), image)) ++hits;
  XDestroyImage(image);
  return hits >= 40;
}

void wait_for_clear_screen(Display* display) {
  for (int i = 0; i < 5000 && brand_visible(display); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Milliseconds from fork to the first frame with the brand colour, or -1.
double run_once(Display* display, const std::string& program, const std::string& data_home) {
  wait_for_clear_screen(display);
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  double ms = -1;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    if (brand_visible(display)) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "bench-startup: %s ended before painting\n", program.c_str());
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin_dir = BENCH_BIN_DIR;
  std::string app = bin_dir + "/tessaly", minimal = bin_dir + "/bench-minimal-window";
  int runs = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--app") app = argv[i + 1];
    else if (a == "--minimal") minimal = argv[i + 1];
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench-startup: no X display (run bench/startup/run.sh)\n");
    return 2;
  }
  char data_template[] = "/tmp/tessaly-bench-XXXXXX";
  const char* data_home = mkdtemp(data_template);
  if (data_home == nullptr) return 2;

  // Warm-up: caches, and tessaly's first start creates its database.
  run_once(display, app, data_home);
  run_once(display, minimal, data_home);

  std::vector<double> app_ms, minimal_ms;
  for (int i = 0; i < runs; ++i) {
    double a = run_once(display, app, data_home);
    double m = run_once(display, minimal, data_home);
    if (a < 0 || m < 0) return 1;
    app_ms.push_back(a);
    minimal_ms.push_back(m);
  }
  const double a = median(app_ms), m = median(minimal_ms);
  std::printf("start to first paint, median of %d runs:\n", runs);
  std::printf("  tessaly            %8.1f ms  (min %.1f, max %.1f)\n", a,
              *std::min_element(app_ms.begin(), app_ms.end()), *std::max_element(app_ms.begin(), app_ms.end()));
  std::printf("  minimal WebKitGTK  %8.1f ms  (min %.1f, max %.1f)\n", m,
              *std::min_element(minimal_ms.begin(), minimal_ms.end()),
              *std::max_element(minimal_ms.begin(), minimal_ms.end()));
  std::printf("  ratio              %8.2fx  (goal: within 1.20x)\n", a / m);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) std::printf("  load average       %8.1f\n", load[0]);
  XCloseDisplay(display);
  std::string cleanup = std::string("rm -rf '") + data_home + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
