// The fixture of the rename batch's tests on real files: a temporary folder,
// files written and read by relative path, inode flags that thaw at the end,
// and execute_rename_batch called through the real dispatcher as the page
// calls it (events recorded in sink_).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "lib/dispatcher.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace tsl::testing {

// The outcome of one execute_rename_batch call.
struct BatchOutcome {
  bool ok = false;
  Json value;         // the reply when ok
  std::string error;  // the rejection text otherwise
};

class RenameBatchTest : public ::testing::Test {
 protected:
  // Frozen files must thaw before the temporary folder can go.
  void TearDown() override {
    for (const auto& p : frozen_) set_inode_flags(p, 0);
  }

  std::string path(const std::string& rel) const { return (root_ / rel).string(); }

  void write(const std::string& rel, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in a folder, sorted.
  std::vector<std::string> listing(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? root_ : root_ / rel))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Sets the inode flags (immutable, append-only); false when the file
  // system or the process cannot.
  static bool set_inode_flags(const std::string& p, int flags) {
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  bool freeze(const std::string& rel, int flag) {
    if (!set_inode_flags(path(rel), flag)) return false;
    frozen_.push_back(path(rel));
    return true;
  }

  // Calls execute_rename_batch of `app` exactly as the page would and waits
  // for it.
  static BatchOutcome call_batch(App& app, Json args) {
    EXPECT_NE(app_commands().find("execute_rename_batch"), nullptr);
    Outcome outcome = call_and_wait(app, "execute_rename_batch", std::move(args));
    if (!outcome.ok) return {false, {}, outcome.payload};
    return {true, Json::parse(outcome.payload), {}};
  }
  BatchOutcome run(Json items, std::string strategy) {
    return call_batch(app_, Json{{"items", std::move(items)}, {"strategy", std::move(strategy)}});
  }
  static Json order(const std::string& original, const std::string& name) {
    return Json{{"original_path", original}, {"new_name", name}};
  }
  static Json row(const std::string& original, const std::string& target, const std::string& status) {
    return Json{{"original_path", original}, {"target_path", target}, {"status", status}};
  }

  TempDir temp_;
  const std::filesystem::path& root_ = temp_.path();
  std::vector<std::string> frozen_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  App app_{sink_, app_commands()};
};

}  // namespace tsl::testing
