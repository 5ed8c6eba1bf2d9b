// execute_move_batch and execute_copy_batch through the real dispatcher on
// real files: strategies and numbering, rows and progress, bad input, a
// second file system, a folder into itself, and a batch killed midway.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "../support/fs_fixtures.h"
#include "../support/recording_sink.h"
#include "../support/process.h"
#include "../support/tmpfs_mount.h"
#include "app/app_commands.h"
#include "lib/dispatcher.h"

namespace tsl {
namespace {

using namespace tsl::testing;

using testing::RecordingSink;

// The names in a folder, sorted.
std::set<std::string> names_in(const fs::path& dir) {
  // The iterator lists one level only, in no fixed order, and does not hide dot files. Collecting
  // into a set gives a value that compares directly with an expected set, and a leftover staged
  // file makes that comparison fail.
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Searching backwards from position 0 can only match at the start, so this is a prefix test:
// ".tsl-x" counts, "a.tsl-x" does not.
bool is_temporary(const std::string& name) { return name.rfind(".tsl-", 0) == 0; }

// Googletest builds a new fixture object for each test, so the recorded events, the app and the
// folder are not shared between tests. Within one test they are: several batches run through the
// same app add to the same event record.
class MoveCopyBatch : public ::testing::Test {
 protected:
  // Must stay declared before app, whose initializer uses it; members are built in declaration
  // order.
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  App app{sink, app_commands()};
  TempDir tmp;

  std::string p(const std::string& rel) const { return (tmp / rel).string(); }

  // A null new_name leaves the key out of the order instead of sending null. An empty string is
  // not null, so it is sent, which the "empty name" case relies on.
  static Json item(const std::string& source, const std::string& destination, Json new_name = nullptr) {
    Json j = {{"source_path", source}, {"destination_dir", destination}};
    if (!new_name.is_null()) j["new_name"] = new_name;
    return j;
  }

  // The call as a whole must succeed; an order that fails shows up only in its row's status. If
  // the call itself fails, the expectation is recorded and a null value is returned, which has
  // size 0 and equals no expected rows, so callers that check the size before indexing stop there.
  Json run(const std::string& command, Json items, const std::string& strategy) {
    Outcome o = call_and_wait(app, command, {{"items", std::move(items)}, {"strategy", strategy}});
    EXPECT_TRUE(o.ok) << o.payload;
    return o.ok ? Json::parse(o.payload) : Json();
  }

  // Rows are compared as whole objects, so a reply with an extra or a missing key fails as surely
  // as one with a wrong value.
  static Json row(const std::string& original, const std::string& target, const std::string& status) {
    return {{"original_path", original}, {"target_path", target}, {"status", status}};
  }
};

TEST_F(MoveCopyBatch, MovesWithEachStrategyInInputOrderWithProgress) {
  struct Case {
    std::string strategy;
    std::string status;
    std::string target;        // relative to the destination
    // Tells a replaced file from a kept one: "old" was there before the call, "new" came from the
    // source.
    std::string taken_after;   // what the taken name holds afterwards
  };
  const Case cases[] = {
      {"append_number", "success", "a_1.txt", "old"},
      {"skip", "skipped", "a.txt", "old"},
      {"replace", "success", "a.txt", "new"},
  };
  for (const auto& c : cases) {
    // A new pair of folders for each strategy, since the previous case has already moved files out
    // of in and into out.
    TempDir t;
    make_file(t / "in/a.txt", "new");
    make_file(t / "in/b.txt", "b");
    make_file(t / "out/a.txt", "old");
    const std::string in = (t / "in").string(), out = (t / "out").string();
    // The second order has a free target under a new name, so it must succeed whatever the
    // strategy does with the first one, including after a skip.
    Json rows = run("execute_move_batch", {item(in + "/a.txt", out), item(in + "/b.txt", out, "renamed.txt")}, c.strategy);
    EXPECT_EQ(rows, Json({row(in + "/a.txt", out + "/" + c.target, c.status),
                          row(in + "/b.txt", out + "/renamed.txt", "success")}))
        << c.strategy;
    EXPECT_EQ(read_file(t / "out/a.txt"), c.taken_after) << c.strategy;
    EXPECT_EQ(read_file(t / "out/renamed.txt"), "b");
    if (c.status == "skipped") EXPECT_EQ(read_file(t / "in/a.txt"), "new");
    if (c.target == "a_1.txt") EXPECT_EQ(read_file(t / "out/a_1.txt"), "new");
  }
  // Orders for one free name in one call: the name itself, then _2, _3.
  make_file(tmp / "x/one/n.txt", "1");
  make_file(tmp / "x/two/n.txt", "2");
  make_file(tmp / "x/three/n.txt", "3");
  make_dir(tmp / "y");
  Json rows = run("execute_move_batch",
                  {item(p("x/one/n.txt"), p("y")), item(p("x/two/n.txt"), p("y")), item(p("x/three/n.txt"), p("y"))},
                  "append_number");
  // n.txt is free when the call starts, so the first order keeps it and the later ones count from
  // 2. In the append_number case above, a.txt was on disk before the call and the first number was
  // 1.
  EXPECT_EQ(rows, Json({row(p("x/one/n.txt"), p("y/n.txt"), "success"), row(p("x/two/n.txt"), p("y/n_2.txt"), "success"),
                        row(p("x/three/n.txt"), p("y/n_3.txt"), "success")}));
  EXPECT_EQ(read_file(tmp / "y/n_3.txt"), "3");

  Json events = sink->events();
  // The outer arrays are spelled out because a plain braced list of pairs that begin with a string
  // would become a JSON object. Each event holds the count done, the total and the source path; a
  // closing event repeats 3 of 3 with an empty path.
  const Json last = Json::array({Json::array({"move-progress", {1, 3, p("x/one/n.txt")}}),
                     Json::array({"move-progress", {2, 3, p("x/two/n.txt")}}),
                     Json::array({"move-progress", {3, 3, p("x/three/n.txt")}}),
                     Json::array({"move-progress", {3, 3, ""}})});
  // The sink also holds the events of the three strategy batches above, so only the last four are
  // compared. This check must stop the test first, as stepping back four from the end of a shorter
  // list would be out of range.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(Json(std::vector<Json>(events.end() - 4, events.end())), last);
}

TEST_F(MoveCopyBatch, CopiesCompleteFilesAndNeverTouchesTheSource) {
  make_file(tmp / "in/photo.jpg", std::string(3 << 20, 'p'));
  make_file(tmp / "in/notes.txt", "notes");
  make_file(tmp / "out/photo.jpg", "taken");
  ASSERT_EQ(::chmod(p("in/photo.jpg").c_str(), 0640), 0);
  // The first entry is the access time, the second the modification time. Only the second is
  // checked below, and its 500 nanoseconds catch a copy that keeps whole seconds only.
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
  // Set after the content is written, because writing would move the modification time again.
  ASSERT_EQ(::utimensat(AT_FDCWD, p("in/photo.jpg").c_str(), times, 0), 0);
  make_dir(tmp / "in/folder");

  Json rows = run("execute_copy_batch",
                  {item(p("in/photo.jpg"), p("out")), item(p("in/photo.jpg"), p("out")), item(p("in/notes.txt"), p("out")),
                   item(p("in/folder"), p("out"))},
                  "append_number");
  // photo.jpg is taken on disk, so two orders for the same source get _1 and _2. The folder is
  // refused in its own row, which still names the target it would have had, and the orders before
  // it are unaffected.
  EXPECT_EQ(rows, Json({row(p("in/photo.jpg"), p("out/photo_1.jpg"), "success"),
                        row(p("in/photo.jpg"), p("out/photo_2.jpg"), "success"),
                        row(p("in/notes.txt"), p("out/notes.txt"), "success"),
                        row(p("in/folder"), p("out/folder"), "failed: Is a directory (os error 21)")}));
  EXPECT_EQ(read_file(tmp / "out/photo.jpg"), "taken");
  EXPECT_EQ(read_file(tmp / "out/photo_1.jpg"), read_file(tmp / "in/photo.jpg"));
  EXPECT_EQ(read_file(tmp / "in/photo.jpg").size(), 3u << 20);
  struct stat st;
  ASSERT_EQ(::stat(p("out/photo_2.jpg").c_str(), &st), 0);
  // The mask drops the file type bits that stat returns along with the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
  // The exact set shows that the refused folder left no entry and that no staged file remains.
  EXPECT_EQ(names_in(tmp / "out"), (std::set<std::string>{"notes.txt", "photo.jpg", "photo_1.jpg", "photo_2.jpg"}));

  // The new name leads notes.txt to a name already taken, so the same order can be tried with skip
  // first and then with replace. The order of the two calls matters: after the replace,
  // out/photo.jpg holds "notes".
  rows = run("execute_copy_batch", {item(p("in/notes.txt"), p("out"), "photo.jpg")}, "skip");
  EXPECT_EQ(rows, Json({row(p("in/notes.txt"), p("out/photo.jpg"), "skipped")}));
  rows = run("execute_copy_batch", {item(p("in/notes.txt"), p("out"), "photo.jpg")}, "replace");
  EXPECT_EQ(rows, Json({row(p("in/notes.txt"), p("out/photo.jpg"), "success")}));
  EXPECT_EQ(read_file(tmp / "out/photo.jpg"), "notes");
  EXPECT_EQ(read_file(tmp / "in/notes.txt"), "notes");
  EXPECT_EQ(sink->events().back(), Json::array({"copy-progress", {1, 1, ""}}));
}

TEST_F(MoveCopyBatch, BadOrdersGetRowTextsAndChangeNothing) {
  make_file(tmp / "in/a.txt", "a");
  make_file(tmp / "in/file.txt", "f");
  make_dir(tmp / "tree/sub/deeper");
  // The link lies beside tree but leads to tree/sub. Comparing path texts would not find the
  // destination inside the source; the link has to be resolved.
  fs::create_directory_symlink(tmp / "tree/sub", tmp / "into_tree");
  // The length is given because a plain literal would end at the NUL. The part before the NUL
  // names an existing file, so a path cut short there would move a.txt instead of being refused.
  const std::string nul = p("in/a.txt") + std::string("\0b", 2);
  struct Case {
    const char* what;
    Json item;
    std::string status;
  };
  const std::string refused = "failed: Cannot move a folder into itself or one of its own sub-folders";
  // The out folder is not created in this test, yet the first row reports the relative source, so
  // the path is checked before the destination's existence.
  const Case cases[] = {
      {"relative source", item("in/a.txt", p("out")), "failed: Invalid path: \"in/a.txt\" is not an absolute path"},
      {"relative destination", item(p("in/a.txt"), "out"), "failed: Invalid path: \"out\" is not an absolute path"},
      {"NUL in source", item(nul, p("tree")), "failed: Invalid path: a path cannot contain a NUL character"},
      {"NUL in destination", item(p("in/a.txt"), p("tree") + std::string("\0", 1)),
       "failed: Invalid path: a path cannot contain a NUL character"},
      {"missing source", item(p("in/none.txt"), p("tree")), "failed: No such file or directory (os error 2)"},
      {"missing destination", item(p("in/a.txt"), p("nowhere")), "failed: Destination directory does not exist"},
      {"destination is a file", item(p("in/a.txt"), p("in/file.txt")), "failed: Destination is not a directory"},
      {"dot-dot name", item(p("in/a.txt"), p("tree"), ".."),
       "failed: Invalid new name: a file name cannot be empty, \".\" or \"..\", nor contain '/' or a NUL character"},
      {"name with a slash", item(p("in/a.txt"), p("tree"), "x/y"),
       "failed: Invalid new name: a file name cannot be empty, \".\" or \"..\", nor contain '/' or a NUL character"},
      {"empty name", item(p("in/a.txt"), p("tree"), ""),
       "failed: Invalid new name: a file name cannot be empty, \".\" or \"..\", nor contain '/' or a NUL character"},
      {"folder into itself", item(p("tree"), p("tree")), refused},
      {"folder into its sub-folder", item(p("tree"), p("tree/sub/deeper")), refused},
      {"folder into its sub-folder through a link", item(p("tree"), p("into_tree")), refused},
      {"root", item("/", p("tree")), "failed: Invalid path: the source path names no file or folder"},
  };
  Json items = Json::array();
  for (const auto& c : cases) items.push_back(c.item);
  // All orders go in one batch, so each bad one must also leave the following ones to be judged.
  // With replace, a taken name would not hold back an order that slipped through.
  Json rows = run("execute_move_batch", items, "replace");
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(rows[i]["status"], cases[i].status) << cases[i].what;
  // Several of the orders above name a.txt as their source, so it has to survive every one of
  // them.
  EXPECT_EQ(read_file(tmp / "in/a.txt"), "a");
  EXPECT_TRUE(fs::is_directory(tmp / "tree/sub/deeper"));
  EXPECT_EQ(names_in(tmp / "tree"), std::set<std::string>{"sub"});
  EXPECT_EQ(names_in(tmp / "in"), (std::set<std::string>{"a.txt", "file.txt"}));

  // Arguments that do not fit are the record reader's texts.
  struct ArgCase {
    Json args;
    std::string error;
  };
  // Two of these show how shapes are read: a bare array as arguments gives the same text as an
  // object without items, and a null strategy is reported even though the empty items list is
  // accepted.
  const ArgCase arg_cases[] = {
      {{{"strategy", "skip"}}, "invalid args `items` for command `execute_copy_batch`: command execute_copy_batch "
                               "missing required key items"},
      {{{"items", "x"}, {"strategy", "skip"}},
       "invalid args `items` for command `execute_copy_batch`: invalid type: string \"x\", expected a sequence"},
      {{{"items", {{{"source_path", "/a"}}}}, {"strategy", "skip"}},
       "invalid args `items` for command `execute_copy_batch`: missing field `destination_dir`"},
      {{{"items", {{{"source_path", "/a"}, {"destination_dir", "/b"}, {"new_name", 3}}}}, {"strategy", "skip"}},
       "invalid args `items` for command `execute_copy_batch`: invalid type: integer `3`, expected a string"},
      {{{"items", Json::array()}, {"strategy", nullptr}},
       "invalid args `strategy` for command `execute_copy_batch`: invalid type: null, expected a string"},
      {Json::array({1, 2}), "invalid args `items` for command `execute_copy_batch`: command execute_copy_batch "
                            "missing required key items"},
  };
  for (const auto& c : arg_cases) {
    // Called directly, as run() expects success and would record a failure for each of these.
    Outcome o = call_and_wait(app, "execute_copy_batch", c.args);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.payload, c.error);
  }
}

// Moves and copies onto another file system: complete copies with their
// mode and times, the source removed only after its copy holds the target,
// and nothing left behind when the copy cannot be completed.
TEST_F(MoveCopyBatch, CrossesFileSystemsWithoutLosingOrLeavingAnything) {
  TmpfsMount other("1m");
  if (!other.ok()) GTEST_SKIP() << "needs root to mount a tmpfs";
  make_file(tmp / "in/song.mp3", std::string(300 << 10, 's'));
  make_file(tmp / "in/taken.txt", "mine");
  make_file(tmp / "in/big.bin", std::string(2 << 20, 'b'));  // larger than the other file system
  make_file(tmp / "in/dir/inside.txt", "i");
  make_file(other / "taken.txt", "theirs");
  ASSERT_EQ(::chmod(p("in/song.mp3").c_str(), 0600), 0);
  struct timespec times[2] = {{1000000000, 0}, {1300000000, 42}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p("in/song.mp3").c_str(), times, 0), 0);
  const std::string dest = other.path().string();

  // big.bin is third on purpose to the outcome: the folder after it can only be written if the
  // space taken by the failed copy is free again.
  Json rows = run("execute_move_batch",
                  {item(p("in/song.mp3"), dest), item(p("in/taken.txt"), dest), item(p("in/big.bin"), dest),
                   item(p("in/dir"), dest)},
                  "skip");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], row(p("in/song.mp3"), dest + "/song.mp3", "success"));
  EXPECT_EQ(rows[1], row(p("in/taken.txt"), dest + "/taken.txt", "skipped"));
  EXPECT_EQ(rows[2], row(p("in/big.bin"), dest + "/big.bin", "failed: No space left on device (os error 28)"));
  EXPECT_EQ(rows[3], row(p("in/dir"), dest + "/dir", "success"));  // a folder crosses as a staged tree

  EXPECT_FALSE(fs::exists(tmp / "in/song.mp3"));
  EXPECT_EQ(read_file(other / "song.mp3"), std::string(300 << 10, 's'));
  struct stat st;
  ASSERT_EQ(::stat((other / "song.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 42);
  EXPECT_EQ(read_file(tmp / "in/taken.txt"), "mine");
  EXPECT_EQ(read_file(other / "taken.txt"), "theirs");
  EXPECT_EQ(read_file(tmp / "in/big.bin").size(), 2u << 20);
  EXPECT_FALSE(fs::exists(tmp / "in/dir"));
  EXPECT_EQ(read_file(other / "dir/inside.txt"), "i");
  // Neither big.bin nor a staged part of it may appear here.
  EXPECT_EQ(names_in(other.path()), (std::set<std::string>{"dir", "song.mp3", "taken.txt"}));

  // A copy that does not fit leaves nothing; numbering works across too.
  rows = run("execute_copy_batch", {item(p("in/big.bin"), dest), item(p("in/taken.txt"), dest)}, "append_number");
  // taken.txt comes after the copy that ran out of space, so its success also needs that copy's
  // data to be gone.
  EXPECT_EQ(rows, Json({row(p("in/big.bin"), dest + "/big.bin", "failed: No space left on device (os error 28)"),
                        row(p("in/taken.txt"), dest + "/taken_1.txt", "success")}));
  EXPECT_EQ(names_in(other.path()), (std::set<std::string>{"dir", "song.mp3", "taken.txt", "taken_1.txt"}));
  EXPECT_EQ(read_file(other / "taken_1.txt"), "mine");
}

// A batch of 2,000 moves killed midway by SIGKILL: every file is still there,
// whole, exactly once, but for at most one in flight (a staged copy, or
// both copies of the one file whose source was about to be removed).
class KilledMoveBatch : public MoveCopyBatch, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledMoveBatch, LosesNothingAndDuplicatesAtMostTheFileInFlight) {
  const bool cross = GetParam();
  TmpfsMount other("256m");
  if (cross && !other.ok()) GTEST_SKIP() << "needs root to mount a tmpfs";
  constexpr int kFiles = 2000;
  const fs::path src = tmp / "src";
  const fs::path dst = cross ? other.path() : tmp / "dst";
  make_dir(src);
  make_dir(dst);
  // The number in the text ties content to name, so a swapped or cut file is noticed. Across file
  // systems each file is a little over 32 KiB, about 63 MiB for all 2,000, which fits the 256 MiB
  // mount.
  auto content = [cross](int i) { return "file " + std::to_string(i) + std::string(cross ? 32 << 10 : 16, 'x'); };
  Json items = Json::array();
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f" + std::to_string(i) + ".dat";
    make_file(src / name, content(i));
    items.push_back(item((src / name).string(), dst.string()));
  }
  const fs::path calls = tmp / "calls.jsonl";
  // The stream is a temporary that closes at the end of this statement, so the whole line is on
  // disk before the child process starts.
  std::ofstream(calls) << Json({{"cmd", "execute_move_batch"}, {"args", {{"items", items}, {"strategy", "skip"}}}}).dump()
                       << "\n";
  make_dir(tmp / "data");
  // Events go to stderr: merge them into the pipe that is read here.
  const std::string invoke = std::string(TESSALY_BIN_DIR) + "/tsl-invoke";
  int out = -1;
  // The words after the script become $0, $1 and $2, which keeps paths with spaces whole. exec
  // replaces the shell, so pid is the batch process itself and SIGKILL reaches it rather than a
  // shell around it.
  pid_t pid = spawn_process({"/bin/sh", "-c", "exec \"$0\" --data-dir \"$1\" --calls \"$2\" 2>&1", invoke,
                             (tmp / "data").string(), calls.string()},
                            &out);
  ASSERT_GT(pid, 0);
  std::string seen;
  char buf[4096];
  bool killed = false;
  while (!killed) {
    // Text is gathered over all reads, since the marker searched for below may be split between
    // two of them. End of output or a read error leaves the loop with killed still false, which
    // fails the check after it.
    ssize_t n = ::read(out, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    // This is the start of the progress values for item 700 of 2,000. The batch keeps running
    // until the signal arrives, so the number moved is not exact and is only bounded below.
    if (seen.find("[700,2000,") != std::string::npos) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(killed) << "the batch ended before it could be killed: " << seen.substr(0, 300);
  ASSERT_TRUE(WIFSIGNALED(status));

  int in_source = 0, in_target = 0, in_both = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f" + std::to_string(i) + ".dat";
    // Both places are checked independently: neither means a lost file, both means the copy was in
    // place but the source not yet removed.
    bool s = fs::exists(src / name), d = fs::exists(dst / name);
    ASSERT_TRUE(s || d) << name << " is lost";
    if (s) EXPECT_EQ(read_file(src / name), content(i)) << name;
    if (d) EXPECT_EQ(read_file(dst / name), content(i)) << name;
    in_source += s;
    in_target += d;
    in_both += s && d;
  }
  int temporaries = 0;
  for (const auto& name : names_in(dst)) temporaries += is_temporary(name);
  for (const auto& name : names_in(src)) temporaries += is_temporary(name);
  // Killed midway: some moved, some not.
  EXPECT_GE(in_target, 700 - 1);
  EXPECT_GT(in_source, 0);
  std::printf("killed after %d of %d moves (%d in both places, %d temporary)\n", in_target - in_both, kFiles, in_both,
              temporaries);
  // Within one file system a rename puts the file in one place or the other with no state between,
  // so nothing is tolerated. Across file systems one file may be staged or doubled, but not one of
  // each.
  EXPECT_LE(in_both + temporaries, cross ? 1 : 0);
  // Each file gives one name, a doubled file one more, and each temporary one more: with one file
  // in both places and no temporary, 2,001. A stray name of another kind would break the sum.
  EXPECT_EQ(names_in(dst).size() + names_in(src).size(), static_cast<std::size_t>(kFiles + in_both + temporaries));
}

// The parameter is the cross flag, so the test runs once for each kind of destination, and the
// lambda gives the two runs readable names in place of numbers.
INSTANTIATE_TEST_SUITE_P(SameAndOtherFileSystem, KilledMoveBatch, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AcrossFileSystems" : "WithinOneFileSystem"; });

}  // namespace
}  // namespace tsl
