// What the System Renamer's direct peers share: a millisecond clock, the
// session ids of their passes, a command call that ends the program with
// the command's error text when it fails, and JSON number lists.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/command_call.h"

namespace tsl::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A version 4 UUID text whose last group is the pass number; `head` holds
// the first four groups and the hyphen after them.
inline std::string session_id(const char* head, int pass) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%012d", head, pass);
  return text;
}

// The reply of one call through the real dispatcher; exits on an error.
// With `spent`, adds the milliseconds of the call itself (reading the reply
// text afterwards not included).
inline Json must(App& app, const char* name, Json args, double* spent = nullptr) {
  const auto start = Clock::now();
  auto r = tsl::testing::call_command(app, name, std::move(args));
  if (spent != nullptr) *spent += ms_since(start);
  if (!r.ok) {
    std::fprintf(stderr, "%s: %s\n", name, r.text.c_str());
    std::exit(1);
  }
  return r.json();
}

// The numbers as a JSON array text.
template <typename T>
std::string json_list(const std::vector<T>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
  return out + "]";
}

}  // namespace tsl::bench
