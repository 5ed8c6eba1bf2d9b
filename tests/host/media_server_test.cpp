// The media server on a real loopback socket: what it serves, and that it
// never opens what is not a regular file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/media_server.h"
#include "support/temp_dir.h"

namespace tsl::host {
namespace {

namespace fs = std::filesystem;

struct Answer {
  int status = 0;
  std::string body;
};

// One GET over a plain socket, as the web view sends it.
Answer get(int port, const std::string& target) {
  Answer out;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return out;
  }
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n\r\n";
  (void)!write(s, request.data(), request.size());
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = read(s, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
  close(s);
  if (reply.size() > 12) out.status = std::stoi(reply.substr(9, 3));
  auto body = reply.find("\r\n\r\n");
  if (body != std::string::npos) out.body = reply.substr(body + 4);
  return out;
}

TEST(MediaServer, ServesRegularFilesAndNeverOpensFifosOrDeviceNodes) {
  testing::TempDir dir;
  std::ofstream(dir / "a.txt") << "hello";
  // Names the page has only as lossy text: a lone one, and twins.
  std::ofstream(dir / "song\xFE.mp3") << "lone";
  std::ofstream(dir / "twin\xFE.mp3") << "bytes";
  std::ofstream(dir / "twin\xEF\xBF\xBD.mp3") << "literal";
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
  // A character device like /dev/null, made here so that no other process
  // opens it while we watch.
  bool have_device = mknod((dir / "null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;

  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir / "pipe").c_str(), IN_OPEN), 0);
  if (have_device) ASSERT_GE(inotify_add_watch(watch, (dir / "null").c_str(), IN_OPEN), 0);

  MediaServer server("http://page.test");
  ASSERT_TRUE(server.start().ok());
  std::string base = server.asset_base();  // http://127.0.0.1:PORT/TOKEN/
  std::string authority = base.substr(7, base.find('/', 7) - 7);
  int port = std::stoi(authority.substr(authority.find(':') + 1));
  std::string prefix = base.substr(7 + authority.size());
  auto target = [&](const fs::path& p) {
    char* escaped = g_uri_escape_string(p.c_str(), nullptr, FALSE);
    std::string t = prefix + escaped;
    g_free(escaped);
    return t;
  };

  std::vector<std::pair<std::string, Answer>> answers;
  std::vector<std::string> names = {"a.txt", "song\xEF\xBF\xBD.mp3", "twin\xEF\xBF\xBD.mp3", "pipe", "link-to-pipe",
                                    "missing"};
  if (have_device) names.push_back("null");
  std::atomic<bool> done{false};
  std::thread client([&] {
    for (const std::string& n : names) answers.emplace_back(n, get(port, target(dir / n)));
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  client.join();

  for (const auto& [name, answer] : answers) {
    if (name == "a.txt" || name.starts_with("song")) {
      EXPECT_EQ(answer.status, 200) << name;
      EXPECT_EQ(answer.body, name == "a.txt" ? "hello" : "lone");
    } else {
      EXPECT_EQ(answer.status, 404) << name;
    }
  }
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the FIFO or the device node was opened";
  close(watch);
  if (!have_device) GTEST_SKIP() << "no device node could be made here (mknod needs CAP_MKNOD)";
}

}  // namespace
}  // namespace tsl::host
