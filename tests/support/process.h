// Runs a program and collects its exit status and output, optionally as the
// unprivileged user "nobody" (so that permission bits apply even when the
// tests run as root).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tsl::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

inline constexpr uid_t kNobody = 65534;

inline bool running_as_root() { return ::geteuid() == 0; }

// Why a test that runs `program` as nobody cannot run here, or "" when it
// can: it needs root, and nobody must be able to reach the program (a
// checkout under a folder closed to other users, such as one made by
// mktemp -d, keeps it out).
inline std::string nobody_cannot_run(const std::string& program) {
  if (!running_as_root()) return "needs root to act as another user";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(::access(program.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the user nobody cannot reach " + program + " (a folder above it is closed to other users)";
  return "";
}

// Runs argv[0] with the given arguments; stdin is empty.
inline ProcessResult run_process(const std::vector<std::string>& argv, bool as_nobody = false) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (as_nobody && running_as_root()) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(127);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProcessResult result;
  // Read both streams as they come, so that neither pipe fills up.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

// Starts argv[0] with stdin and stderr thrown away; returns its process id.
// When `out_fd` is given, it receives the read end of the child's stdout;
// otherwise stdout is thrown away too.
inline pid_t spawn_process(const std::vector<std::string>& argv, int* out_fd = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out_pipe[2] = {-1, -1};
  if (out_fd && ::pipe(out_pipe) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(out_fd ? out_pipe[1] : null_fd, 1);
    ::dup2(null_fd, 2);
    if (out_fd) ::close(out_pipe[0]);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (out_fd) {
    ::close(out_pipe[1]);
    *out_fd = out_pipe[0];
  }
  return pid;
}

#ifdef TESSALY_BIN_DIR
// One call of tsl-invoke on the data folder `data`, in a process of its own.
inline ProcessResult run_tsl_invoke(const std::filesystem::path& data, const std::string& command,
                                    const std::string& args = "{}", bool as_nobody = false) {
  return run_process({std::string(TESSALY_BIN_DIR) + "/tsl-invoke", "--data-dir", data.string(), command, args},
                     as_nobody);
}
#endif

// Hands `path` (and everything below it) to "nobody" when running as root.
inline void give_to_nobody(const std::filesystem::path& path) {
  if (!running_as_root()) return;
  if (::chown(path.c_str(), kNobody, kNobody) != 0) return;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    for (const auto& e : std::filesystem::recursive_directory_iterator(path, ec))
      if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return;
}

}  // namespace tsl::testing
