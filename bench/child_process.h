// Timing a program as a whole process: the one way every benchmark times a
// peer that is a program, and our own side when it runs as tsl-invoke.
//
//   ChildRun run = run_child({"exiftool", "-fast", "-j", "-@", list}, {.out = reply});
//   if (!run.ok) ...;   // run.ms: start to exit; run.peak_mib: its own peak
//
// The child runs under /usr/bin/time, which reports the child's own peak
// resident memory (a child forked from a large benchmark would count the
// benchmark's pages in its peak); the wall time is taken around it, so both
// sides of a comparison pay time's own start alike.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_timing.h"

namespace tsl::bench {

struct ChildRun {
  double ms = 0;        // from the start to the exit
  double peak_mib = 0;  // the child's peak resident memory
  bool ok = false;      // exited with status 0
};

// Where the child runs and where its streams go (/dev/null when empty).
struct ChildIo {
  std::filesystem::path cwd;
  std::filesystem::path in;
  std::filesystem::path out;
  std::filesystem::path err;
};

inline ChildRun run_child(const std::vector<std::string>& argv, const ChildIo& io = {}) {
  const std::string report =
      (std::filesystem::temp_directory_path() / ("tsl-bench-child-" + std::to_string(::getpid()))).string();
  std::vector<std::string> full = {"/usr/bin/time", "-o", report, "-f", "%M"};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto stream = [](const std::filesystem::path& p) { return p.empty() ? std::string("/dev/null") : p.string(); };
  const std::string in = stream(io.in), out = stream(io.out), err = stream(io.err);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!io.cwd.empty() && ::chdir(io.cwd.c_str()) != 0) ::_exit(126);
    const int fd_in = ::open(in.c_str(), O_RDONLY);
    const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fd_err = err == out ? fd_out : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_in < 0 || fd_out < 0 || fd_err < 0) ::_exit(126);
    ::dup2(fd_in, 0);
    ::dup2(fd_out, 1);
    ::dup2(fd_err, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  ChildRun run;
  run.ms = ms_since(start);
  run.ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  double peak_kib = 0;
  std::ifstream(report) >> peak_kib;
  std::filesystem::remove(report);
  run.peak_mib = peak_kib / 1024.0;
  return run;
}

// tsl-invoke, built beside the running benchmark (build/bin).
inline std::string tsl_invoke_path() {
  return (std::filesystem::canonical("/proc/self/exe").parent_path() / "tsl-invoke").string();
}

// The command line of tsl-invoke making the calls of `calls` (one
// {"cmd":..,"args":..} per line) against the data folder `data`.
inline std::vector<std::string> tsl_invoke_calls(const std::filesystem::path& data,
                                                 const std::filesystem::path& calls) {
  return {tsl_invoke_path(), "--data-dir", data.string(), "--calls", calls.string()};
}

// Runs tsl-invoke once on `data` (get_app_settings), so the data folder
// exists before timed passes, as on a machine after the program's first
// start; false when it does not start.
inline bool prepare_data_folder(const std::filesystem::path& data) {
  std::filesystem::remove_all(data);
  return run_child({tsl_invoke_path(), "--data-dir", data.string(), "get_app_settings", "{}"}).ok;
}

}  // namespace tsl::bench
