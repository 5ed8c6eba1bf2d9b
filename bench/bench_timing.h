// The few measuring helpers every benchmark uses.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tsl::bench {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start`.
inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs `ours` and `theirs` (each returning its milliseconds) once per pass,
// taking turns going first, after one untimed pass of each that warms them
// up; their times, one per pass.
template <typename Ours, typename Theirs>
std::pair<std::vector<double>, std::vector<double>> take_turns(int passes, Ours&& ours, Theirs&& theirs) {
  std::pair<std::vector<double>, std::vector<double>> times;
  for (int p = 0; p <= passes; ++p) {
    double a = 0, b = 0;
    if (p % 2 == 0) {
      a = ours();
      b = theirs();
    } else {
      b = theirs();
      a = ours();
    }
    if (p == 0) continue;
    times.first.push_back(a);
    times.second.push_back(b);
  }
  return times;
}

// The load average of the last minute; -1 when unknown.
inline double load_average() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace tsl::bench
