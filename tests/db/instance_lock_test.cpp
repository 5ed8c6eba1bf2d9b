// Several instances on one data folder, as real processes: concurrent first
// starts, a reset asked for while another instance runs, a killed instance,
// and the index sessions that only a lone start clears.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "app/app_commands.h"
#include "app/startup.h"
#include "db/database.h"
#include "support/fs_fixtures.h"
#include "support/command_call.h"
#include "support/process.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using testing::run_tsl_invoke;
using testing::spawn_process;
using testing::TempDir;

const std::string kInvoke = std::string(TESSALY_BIN_DIR) + "/tsl-invoke";
const std::string kFailurePrefix = "Failed to setup app: error encountered during setup hook: ";

// One line of a --calls file: a command with its arguments. The compact form has no line breaks,
// so each call stays on its own line.
std::string append_call(int i) {
  return to_compact_json(Json{{"cmd", "append_history_log"},
                              {"args", {{"input", {{"operationType", "rename " + std::to_string(i)}, {"items", Json::array()}}}}}});
}

// Opens the file directly instead of through the application's startup, so counting can neither
// migrate nor reset it. A failure gives -1, which cannot be mistaken for an empty table.
std::int64_t history_rows(const fs::path& data) {
  auto pool = db::DbPool::open(data / "tsl.db", db::PoolOptions{});
  if (!pool) return -1;
  auto n = (*pool)->fetch_optional("SELECT COUNT(*) FROM history_logs");
  return n && *n ? (**n).integer(0) : -1;
}

TEST(InstanceLock, EightFirstStartsAtOnceAllSucceed) {
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    // The folder is not created here, so the eight processes also compete to create it, the
    // database and the schema.
    const fs::path data = dir / "com.tsl.app";
    std::vector<pid_t> pids;
    std::vector<int> outs(8, -1);
    for (int i = 0; i < 8; ++i)
      pids.push_back(spawn_process({kInvoke, "--data-dir", data.string(), "append_history_log",
                                    Json{{"input", {{"operationType", "r"}, {"items", Json::array()}}}}.dump()},
                                   &outs[i]));
    for (int i = 0; i < 8; ++i) {
      int status = 0;
      // All eight are started before the first wait, so their startups overlap. Waiting before
      // reading works because each writes one short reply, which fits in the pipe.
      ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
      std::string out;
      char buf[256];
      for (ssize_t n; (n = ::read(outs[i], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
      ::close(outs[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ", start " << i;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // the value that follows is not checked.
      EXPECT_EQ(out.rfind("{\"ok\":\"", 0), 0u) << out;
    }
    // Eight rows mean that no start reset or replaced the database after another had written to
    // it.
    EXPECT_EQ(history_rows(data), 8) << "round " << round;
  }
}

TEST(InstanceLock, NoResetWhileAnotherInstanceRunsAndOneOnceItIsGone) {
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    const fs::path data = dir / "com.tsl.app";
    ASSERT_EQ(run_tsl_invoke(data, "append_history_log", Json{{"input", {{"operationType", "first"}, {"items", Json::array()}}}}.dump()).status, 0);

    // A running instance, busy writing history.
    const fs::path calls = dir / "calls";
    {
      std::ofstream out(calls);
      // Enough calls to keep the holder at work while the refused start comes and goes.
      for (int i = 0; i < 20000; ++i) out << append_call(i) << "\n";
    }
    int out = -1;
    pid_t holder = spawn_process({kInvoke, "--data-dir", data.string(), "--calls", calls.string()}, &out);
    ASSERT_GT(holder, 0);
    char c = 0;
    // The first reply shows that the holder has finished its setup and stored an entry. Nothing
    // more is read from it, so once the pipe is full it waits on its own output rather than
    // finishing.
    while (::read(out, &c, 1) == 1 && c != '\n') {
    }

    // A build whose migration text differs would reset the database.
    {
      auto pool = db::DbPool::open(data / "tsl.db", db::PoolOptions{});
      ASSERT_TRUE(pool.ok());
      // The stored checksum no longer matches the one built in. The running holder is past its
      // migration check, so only the next start notices.
      ASSERT_TRUE((*pool)->execute("UPDATE _tsl_migrations SET checksum = X'00' WHERE version = 20250302000000").ok());
    }
    auto refused = run_tsl_invoke(data, "get_history_logs");
    EXPECT_EQ(refused.status, 101) << "round " << round;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, kFailurePrefix +
                               "migration 20250302000000 was previously applied but has been modified, and the "
                               "database is not reset; another instance is using " +
                               data.string() + ", close it and start again\n");
    // With WNOHANG, 0 means the child is still running; its process id would mean that it has
    // ended.
    ASSERT_EQ(::waitpid(holder, nullptr, WNOHANG), 0) << "the running instance must outlive the refused start";
    EXPECT_TRUE(fs::exists(data / "tsl.db"));

    // Killed: the kernel lets its lock go. Everything it wrote is there
    // until the reset, which then removes the file with its log and index.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(out);
    // One row is from the first run, and at least one more from the holder, whose first reply was
    // read above.
    EXPECT_GT(history_rows(data), 1) << "the running instance's entries were kept";
    struct stat wal_before{};
    // Whether a log exists is noted, not assumed, because closing the last connection, as
    // history_rows does, may remove it. A different inode afterwards means a new file, not the old
    // one emptied.
    bool had_wal = ::stat((data / "tsl.db-wal").c_str(), &wal_before) == 0;
    auto reset = run_tsl_invoke(data, "get_history_logs");
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(reset.out, "{\"ok\":[]}\n");
    struct stat wal_after{};
    if (had_wal && ::stat((data / "tsl.db-wal").c_str(), &wal_after) == 0)
      EXPECT_NE(wal_before.st_ino, wal_after.st_ino) << "the old log was left behind";
  }
}

TEST(InstanceLock, OnlyALoneStartClearsTheIndexSessions) {
  TempDir dir;
  const fs::path data = dir / "com.tsl.app";
  fs::create_directories(dir / "pics");
  // Empty files are enough here, since only their paths are indexed.
  for (const char* f : {"a.jpg", "b.jpg"}) std::ofstream(dir / "pics" / f);
  const Json scan = {{"input", {{"sessionId", "s"}, {"paths", {(dir / "pics/a.jpg").string(), (dir / "pics/b.jpg").string()}}}}};
  const Json page = {{"input", {{"sessionId", "s"}, {"offset", 0}, {"limit", 10}}}};
  const std::string page_text = page.dump();
  {
    // The test process itself is the first instance, and it stays one until this block ends. The
    // second has to be a separate process that starts within that time.
    App app(nullptr, app_commands());
    ASSERT_TRUE(setup_app(app, data).ok());
    ASSERT_EQ(testing::invoke_json(app, "index_paths_into_files_index", scan)["totalFiles"], 2);
    // A second instance starts and ends meanwhile: the sessions stay.
    auto second = run_tsl_invoke(data, "list_index_page", page_text);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(Json::parse(second.out)["ok"]["totalCount"], 2);
    // Asked again after the second instance has gone, so its exit must not have cleared the rows
    // either.
    EXPECT_EQ(testing::invoke_json(app, "list_index_page", page)["totalCount"], 2);
  }
  // The next start is alone: the rows of the ended instance are gone.
  auto alone = run_tsl_invoke(data, "list_index_page", page_text);
  EXPECT_EQ(Json::parse(alone.out)["ok"]["totalCount"], 0);
  auto pool = db::DbPool::open(data / "tsl.db", db::PoolOptions{});
  ASSERT_TRUE(pool.ok());
  // Counts the whole table, so rows of any session would show, not only those of "s".
  EXPECT_EQ((*(*pool)->fetch_optional("SELECT COUNT(*) FROM files_index"))->integer(0), 0);
}

}  // namespace
}  // namespace tsl
