// Staged writes where they can go wrong: moves onto a second file system (a
// tmpfs mounted for the test) killed at each of their steps and settled by
// the next start; the source swapped for another file while its move is in
// flight; folders and links crossing; tag writes killed (also right after
// the exchange of the copy and the track, and, where the file system cannot
// exchange names, with the track moved aside and once the copy holds its
// name), raced by another instance that renames or writes the track (also
// while strace holds the writer at its exchange or after its check), run as
// an unprivileged user on a file of a foreign group and on files with
// extended attributes and ACLs, on hard-linked tracks, and against a
// rewrite of the same size that keeps the modification time; a read-only
// folder moved to another parent; an entry of the journal's first format.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fs/placement.h"
#include "fs/change_journal.h"
#include "fs/staging.h"
#include "media/audio_tags.h"
#include "media/safe_save.h"
#include "support/audio_fixtures.h"
#include "support/fs_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using safe_fs::Placement;
using safe_fs::Placer;
using testing::make_file;
using testing::read_file;

// Run as a separate process, so that a start of the program, with its settling of the journal,
// happens apart from the state of the test process.
const std::string kInvoke = std::string(TESSALY_BIN_DIR) + "/tsl-invoke";

// The names under `dir` (recursively) that are temporary files of ours.
int temporaries_under(const fs::path& dir) {
  int n = 0;
  std::error_code ec;
  // Through the error_code a folder that cannot be opened gives the end iterator at once, so it
  // counts as 0 instead of throwing. Callers rely on this for a `src` or `dst` that may be gone.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().starts_with(".tsl-")) ++n;
  return n;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to be comparable with a fixed list.
  // Subfolders are listed but not entered.
  std::sort(out.begin(), out.end());
  return out;
}

// The next start, as a process of its own.
void start_again(const fs::path& data) {
  // The command itself is incidental and its output is ignored; what counts is a start on the same
  // data folder, which settles what the journal there still holds. A failed ASSERT returns from
  // this helper alone, and the calling test goes on to its own checks.
  auto r = testing::run_process({kInvoke, "--data-dir", data.string(), "get_rule_macros", "{}"});
  ASSERT_EQ(r.status, 0) << r.err;
}

std::size_t journal_size(const fs::path& data) {
  std::error_code ec;
  std::size_t n = 0;
  // One directory entry counts as one journal entry. A journal folder that does not exist counts
  // as empty, because the error_code constructor yields the end iterator.
  for (auto it = fs::directory_iterator(data / "rename-journal", ec); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// ---- the kill points of a child process ----

std::string g_kill_step;    // a staging step name, or one of the call points below
std::string g_source;       // the item's path, for "holder-aside"
std::string g_target;       // the target's path, for "aside"

// SIGKILL cannot be caught, so no destructor, exit handler or clean-up code runs and the disk
// stays as it was at that moment.
void die() { ::kill(::getpid(), SIGKILL); }

bool under_temporary(const char* path) { return std::string_view(path).find("/.tsl-") != std::string_view::npos; }

// Installed by run_and_die as the step hook. It serves the steps that staging announces itself;
// "aside", "holder-aside" and "removed" are recognised by the two wrapped calls below instead.
void kill_at_step(std::string_view step, const std::string&) {
  if (step == g_kill_step) die();
}

// Does the real rename first and dies after it succeeded, so the disk shows the rename and nothing
// later. The source of the rename tells the steps apart: with "aside", moving g_target to a
// "/.tsl-" name kills, while the same call under "removed" just returns its result. The comparison
// is by path text, so the globals must be spelled as the placer spells them.
int dying_rename(const char* from, const char* to, bool replace) {
  int r = safe_fs::system_calls().rename(from, to, replace);
  bool to_temporary = std::string_view(to).find("/.tsl-") != std::string_view::npos;
  if (r == 0 && to_temporary && ((g_kill_step == "aside" && g_target == from) ||
                                 (g_kill_step == "holder-aside" && g_source == from)))
    die();
  return r;
}

int dying_unlink(const char* path) {
  int r = safe_fs::system_calls().unlink(path);
  // The search covers the whole path, so removing a file inside a temporary folder matches as well
  // as removing a temporary file. The process dies after the first such unlink that succeeds.
  if (r == 0 && g_kill_step == "removed" && std::string_view(path).find("/.tsl-") != std::string_view::npos) die();
  return r;
}

// Runs `act` in a child whose journal is `data`'s and which dies at `step`;
// true when it died there (some steps do not occur in every order).
template <class Act>
bool run_and_die(const fs::path& data, const std::string& step, const Act& act) {
  fs::create_directories(data);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!safe_fs::open_change_journal(data)) ::_exit(3);
    g_kill_step = step;
    safe_fs::set_step_hook(&kill_at_step);
    act();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class StagingFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!other_.ok()) GTEST_SKIP() << "needs root to mount a tmpfs for a second file system";
  }
  // Empties the source and target folders (the target's made) and the
  // journal's data folder for the next round.
  void start_fresh() {
    for (const fs::path& dir : {src_, dst_, data_}) fs::remove_all(dir);
    fs::create_directories(dst_);
  }
  testing::TempDir temp_;
  testing::TmpfsMount other_{"64m"};
  const fs::path& here_ = temp_.path();
  const fs::path data_ = temp_.path() / "data";
  const fs::path src_ = here_ / "src", dst_ = other_.path() / "dst";
};

// ---- moves across file systems, killed at every step ----

TEST_F(StagingFaults, AMoveAcrossKilledAtAnyStepIsFinishedOrUndoneByTheNextStart) {
  struct Order {
    std::string name;
    CollisionStrategy strategy;
    bool folder;
    bool target_taken;
  };
  // The two orders with a taken target use "replace", so an old target has to be put aside; the
  // other two find the place free. Together they cover files and folders with and without
  // something to restore.
  const Order orders[] = {
      {"file-replace", CollisionStrategy::kReplace, false, true},
      {"file-number", CollisionStrategy::kAppendNumber, false, false},
      {"folder-replace", CollisionStrategy::kReplace, true, true},
      {"folder-skip", CollisionStrategy::kSkip, true, false},
  };
  // "move-staged" and "move-placed" arrive through the step hook, the other three through
  // dying_rename and dying_unlink.
  const std::string steps[] = {"move-staged", "aside", "move-placed", "holder-aside", "removed"};
  int kills = 0, left_temporaries = 0, left_twice = 0, old_target_hidden = 0;
  for (const Order& order : orders) {
    for (const std::string& step : steps) {
      SCOPED_TRACE(order.name + " killed at " + step);
      const fs::path src = here_ / "src", dst = other_.path() / "dst";
      fs::remove_all(src);
      fs::remove_all(dst);
      // The journal is wiped along with both trees, so the entry count checked later belongs to
      // this one kill.
      fs::remove_all(data_);
      const fs::path item = src / "item", target = dst / "item";
      if (order.folder) {
        make_file(item / "a.txt", "A");
        make_file(item / "sub/b.txt", "B");
        // A relative link, compared later by its text: a copy that followed it would leave a
        // regular file, and read_symlink would throw.
        fs::create_symlink("../a.txt", item / "sub/link");
      } else {
        make_file(item, "content");
      }
      fs::create_directories(dst);
      // The old folder holds old.txt and no a.txt, and the old file reads "old" rather than
      // "content". That difference lets `at_target` tell the replaced target from the moved item.
      if (order.target_taken) make_file(order.folder ? target / "old.txt" : target, "old");
      g_source = item.string();
      g_target = target.string();
      bool died = run_and_die(data_, step, [&] {
        // The dying calls are handed to this placer alone and act in the child; the parent keeps
        // the ordinary ones.
        const safe_fs::FsCalls dying{&dying_rename, &dying_unlink};
        Placer(order.strategy, dying).move(item.string(), dst.string(), "item");
      });
      if (!died) continue;  // this order has no such step
      ++kills;
      auto at_target = [&] { return order.folder ? fs::exists(target / "a.txt") : read_file(target) == "content"; };
      // These counts are taken before the next start and feed the printed summary. They show what
      // state the kills really left behind for the recovery to settle.
      left_temporaries += temporaries_under(src) + temporaries_under(dst);
      // Between the placing of the copy and the removal of the source, the item exists at both
      // ends.
      left_twice += fs::exists(item) && at_target();
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dst, ec))
        if (e.path().filename().string().starts_with(".tsl-") && order.target_taken &&
            (fs::exists(e.path() / "old.txt") || (fs::is_regular_file(e.path()) && read_file(e.path()) == "old")))
          ++old_target_hidden;

      start_again(data_);
      EXPECT_EQ(temporaries_under(src) + temporaries_under(dst), 0);
      EXPECT_EQ(journal_size(data_), 0u);
      const bool at_source = fs::exists(item);
      // The two flags must differ: both true would be a duplicate, both false a loss. Either end
      // is accepted, since the recovery may finish the move or undo it.
      EXPECT_NE(at_source, at_target()) << "the item is in both places or in none";
      // Whichever end holds the item must hold it complete, so the content checks below follow it
      // there.
      const fs::path holds = at_source ? item : target;
      if (order.folder) {
        EXPECT_EQ(read_file(holds / "a.txt"), "A");
        EXPECT_EQ(read_file(holds / "sub/b.txt"), "B");
        EXPECT_EQ(fs::read_symlink(holds / "sub/link"), "../a.txt");
      } else {
        EXPECT_EQ(read_file(holds), "content");
      }
      // A replaced target is back whenever the item did not take its place.
      if (order.target_taken && at_source) EXPECT_EQ(read_file(order.folder ? target / "old.txt" : target), "old");
      // After a finished move the replaced target must be gone too, with no numbered or temporary
      // name beside the item.
      if (!at_source) EXPECT_EQ(names_in(dst), std::vector<std::string>{"item"});
    }
  }
  std::printf("cross-device move kills: %d; left by them: %d temporary names, %d items in both places, %d replaced "
              "targets only under a temporary name; after the next start: none\n",
              kills, left_temporaries, left_twice, old_target_hidden);
  // Four orders times five steps give 20 runs. "aside" needs an old target, which two orders lack,
  // so about 18 can die; the floor of 16 fails the test if step names stop matching and the loop
  // quietly checks nothing.
  EXPECT_GE(kills, 16);
}

// Whole move and copy batches onto the other file system, under "replace"
// with half the targets taken, killed at random moments.
TEST_F(StagingFaults, BatchesKilledAtRandomLoseNothingAndLeaveNothingAfterTheNextStart) {
  constexpr int kRounds = 40, kFiles = 24;
  auto content = [](int i) { return "file " + std::to_string(i) + std::string(48 << 10, 'x'); };
  int kills = 0, midway = 0, left_temporaries = 0, left_twice = 0;
  std::srand(24);
  for (int round = 0; round < kRounds; ++round) {
    const bool move = round % 4 != 3;
    SCOPED_TRACE((move ? "move round " : "copy round ") + std::to_string(round));
    const fs::path src = here_ / "src", dst = other_.path() / "dst";
    fs::remove_all(src);
    fs::remove_all(dst);
    fs::create_directories(dst);
    Json items = Json::array();
    for (int i = 0; i < kFiles; ++i) {
      std::string name = "f" + std::to_string(i);
      make_file(src / name, content(i));
      if (i % 2 == 0) make_file(dst / name, "old");
      items.push_back({{"source_path", (src / name).string()}, {"destination_dir", dst.string()}});
    }
    pid_t pid = testing::spawn_process({kInvoke, "--data-dir", data_.string(),
                                        move ? "execute_move_batch" : "execute_copy_batch",
                                        Json{{"items", items}, {"strategy", "replace"}}.dump()});
    ASSERT_GT(pid, 0);
    // The kill comes once a random number of orders are done, as seen on
    // disk: a moved file gone from its name, a copy complete at its target.
    const int orders_done = 1 + std::rand() % (kFiles - 1);
    auto done = [&] {
      int n = 0;
      std::error_code ec;
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        n += move ? !fs::exists(src / name, ec) : fs::file_size(dst / name, ec) == content(i).size();
      }
      return n;
    };
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && done() < orders_done) ::usleep(100);
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    if (!WIFSIGNALED(status)) continue;  // done before the kill
    ++kills;
    left_temporaries += temporaries_under(src) + temporaries_under(dst);
    int placed = 0;
    for (int i = 0; i < kFiles; ++i) {
      std::string name = "f" + std::to_string(i);
      placed += read_file(dst / name) == content(i);
      left_twice += move && fs::exists(src / name) && read_file(dst / name) == content(i);
    }
    midway += placed > 0 && placed < kFiles;
    start_again(data_);
    EXPECT_EQ(temporaries_under(src) + temporaries_under(dst), 0);
    EXPECT_EQ(journal_size(data_), 0u);
    for (int i = 0; i < kFiles; ++i) {
      std::string name = "f" + std::to_string(i);
      const bool here = fs::exists(src / name), there = read_file(dst / name) == content(i);
      if (move) EXPECT_NE(here, there) << name << " is in both places or in none";
      if (here) EXPECT_EQ(read_file(src / name), content(i)) << name;
      if (!there && i % 2 == 0) EXPECT_EQ(read_file(dst / name), "old") << name;
      if (!there && i % 2 == 1) EXPECT_FALSE(fs::exists(dst / name)) << name;
    }
  }
  std::printf("batch kills: %d (%d midway); left by them: %d temporary names, %d files in both places; after the "
              "next start: none\n",
              kills, midway, left_temporaries, left_twice);
  EXPECT_GE(kills, kRounds / 2);
}

int link_then_die(int fd, const char* to) {
  int r = safe_fs::system_link(fd, to);
  if (r == 0 && under_temporary(to)) die();
  return r;
}

// Killed with the copy complete and unnamed (nothing to leave), or named for
// replacing a taken target (its temporary name journaled).
TEST_F(StagingFaults, ACopyKilledBeforeItsPlacingLeavesNothingAfterTheNextStart) {
  int kills = 0, left = 0;
  for (const bool replacing : {false, true}) {
    for (const fs::path& dst : {here_ / "copies", other_.path() / "copies"}) {
      SCOPED_TRACE(dst.string() + (replacing ? ", replacing" : ""));
      fs::remove_all(dst);
      fs::create_directories(dst);
      if (replacing) make_file(dst / "a.txt", "old");
      make_file(here_ / "a.txt", "a");
      ASSERT_TRUE(run_and_die(data_, replacing ? "" : "copy-staged", [&] {
        const safe_fs::FsCalls dying{.rename = safe_fs::system_calls().rename,
                                     .unlink = safe_fs::system_calls().unlink,
                                     .link = &link_then_die};
        Placer(replacing ? CollisionStrategy::kReplace : CollisionStrategy::kAppendNumber, dying)
            .copy((here_ / "a.txt").string(), dst.string(), "a.txt");
      }));
      ++kills;
      left += temporaries_under(dst);
      start_again(data_);
      EXPECT_EQ(names_in(dst), replacing ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{});
      if (replacing) EXPECT_EQ(read_file(dst / "a.txt"), "old");
      EXPECT_EQ(read_file(here_ / "a.txt"), "a");
      EXPECT_EQ(journal_size(data_), 0u);
    }
  }
  std::printf("copy kills: %d; staged copies left under a temporary name: %d (the replacing ones); after the next "
              "start: none\n",
              kills, left);
  EXPECT_EQ(left, 2);
}

// ---- the source swapped while its move is in flight ----

std::string g_swap;  // the source path to save another file under
// Writes the new content beside the source and renames it over, as many editors save, so the name
// now leads to a different file. Here g_kill_step names the step to act at; nothing is killed.
// Clearing g_swap makes the swap happen once.
void save_other_file(std::string_view step, const std::string&) {
  if (step != g_kill_step || g_swap.empty()) return;
  make_file(g_swap + ".new", "saved meanwhile");
  fs::rename(g_swap + ".new", g_swap);
  g_swap.clear();
}

TEST_F(StagingFaults, AFileSavedUnderTheSourcesNameMeanwhileIsNeitherRemovedNorLost) {
  // At "move-staged" the swap comes before the copy is placed, at "move-placed" after it, so the
  // second case also needs the placed copy taken back.
  for (const std::string step : {"move-staged", "move-placed"}) {
    for (CollisionStrategy strategy : {CollisionStrategy::kAppendNumber, CollisionStrategy::kReplace}) {
      SCOPED_TRACE(step);
      const fs::path src = here_ / "src", dst = other_.path() / "dst";
      fs::remove_all(src);
      fs::remove_all(dst);
      make_file(src / "song.mp3", "the song read");
      if (strategy == CollisionStrategy::kReplace) make_file(dst / "song.mp3", "old");
      fs::create_directories(dst);
      // The move runs in the test process itself, so the globals and the hook are set here rather
      // than in a child.
      g_kill_step = step;
      g_swap = (src / "song.mp3").string();
      safe_fs::set_step_hook(&save_other_file);
      Placement p = Placer(strategy).move((src / "song.mp3").string(), dst.string(), "song.mp3");
      // The hook is shared by the whole process and would otherwise stay installed for later tests
      // and their forked children.
      safe_fs::set_step_hook(nullptr);
      EXPECT_EQ(safe_fs::status_text(p), "failed: " + std::string(safe_fs::kSourceChangedText));
      EXPECT_EQ(read_file(src / "song.mp3"), "saved meanwhile");
      EXPECT_EQ(names_in(src), std::vector<std::string>{"song.mp3"});
      if (strategy == CollisionStrategy::kReplace)
        EXPECT_EQ(read_file(dst / "song.mp3"), "old");
      else
        EXPECT_EQ(names_in(dst), std::vector<std::string>{});
      EXPECT_EQ(temporaries_under(dst), 0);
    }
  }
}

// ---- folders and links crossing ----

TEST_F(StagingFaults, AFolderCrossesWholeWithItsModesAndALinkAsALink) {
  const fs::path src = here_ / "src", dst = other_.path();
  make_file(src / "album/01.flac", "one");
  make_file(src / "album/locked/02.flac", "two");
  fs::create_symlink("01.flac", src / "album/latest");
  ASSERT_EQ(::chmod((src / "album/01.flac").c_str(), 0640), 0);
  ASSERT_EQ(::chmod((src / "album/locked").c_str(), 0555), 0);
  // The first entry is the access time, the second the modification time. They are set after the
  // folder has been filled, because adding entries changes its modification time; the 77 ns show
  // whether the fraction of a second survives.
  const struct timespec times[2] = {{1600000000, 0}, {1500000000, 77}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (src / "album").c_str(), times, 0), 0);
  // The link leads nowhere, so a move that followed it would find no file. It has to be carried
  // over by its text.
  fs::create_symlink("/nowhere/at/all", src / "dangling");
  fs::create_directories(src / "empty");

  Placer placer(CollisionStrategy::kSkip);
  for (const char* name : {"album", "dangling", "empty"}) {
    Placement p = placer.move((src / name).string(), dst.string(), name);
    EXPECT_EQ(safe_fs::status_text(p), "success") << name;
  }
  EXPECT_EQ(names_in(src), std::vector<std::string>{});
  EXPECT_EQ(read_file(dst / "album/01.flac"), "one");
  EXPECT_EQ(read_file(dst / "album/locked/02.flac"), "two");
  EXPECT_EQ(fs::read_symlink(dst / "album/latest"), "01.flac");
  EXPECT_EQ(fs::read_symlink(dst / "dangling"), "/nowhere/at/all");
  EXPECT_TRUE(fs::is_directory(dst / "empty"));
  struct stat st {};
  ASSERT_EQ(::stat((dst / "album/01.flac").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((dst / "album/locked").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  ASSERT_EQ(::stat((dst / "album").c_str(), &st), 0);
  // A copy gets a fresh modification time when its entries are created, so the old one can hold
  // only if it is set after the contents are in place.
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 77);

  // A tree that does not fit leaves its source whole and nothing there.
  testing::TmpfsMount small("64k");
  // Either file fits into 64 KiB alone, but 40 + 40 = 80 KiB do not. The move therefore fails with
  // part of the tree already copied, and that part has to be removed again.
  make_file(src / "big/a.bin", std::string(40 << 10, 'a'));
  make_file(src / "big/b.bin", std::string(40 << 10, 'b'));
  Placement p = placer.move((src / "big").string(), small.path().string(), "big");
  EXPECT_EQ(safe_fs::status_text(p), "failed: No space left on device (os error 28)");
  EXPECT_EQ(read_file(src / "big/a.bin").size(), 40u << 10);
  EXPECT_EQ(read_file(src / "big/b.bin").size(), 40u << 10);
  EXPECT_EQ(names_in(small.path()), std::vector<std::string>{});
}

// ---- tag writes ----

class TagWriteFaults : public ::testing::Test {
 protected:
  AudioTags title(const std::string& t) {
    AudioTags tags;
    tags.title = t;
    return tags;
  }
  // Reads the file with mutagen, a reader independent of the code under test. A track without a
  // title gives a null Json.
  static Json title_seen_by_mutagen(const fs::path& file) { return testing::mutagen_read(file).value("title", Json()); }
  testing::TempDir dir_;
  // Lies inside `dir_`, so the searches for temporaries under `dir_` cover the data folder too.
  const fs::path data_ = dir_.path() / "data";
};

TEST_F(TagWriteFaults, AKilledWriteLeavesNoCopyAfterTheNextStart) {
  int kills = 0, left = 0;
  for (const std::string kind : {"mp3", "flac", "m4a"}) {
    SCOPED_TRACE(kind);
    fs::path track = testing::audio_fixture(dir_, kind);
    const std::string before = read_file(track);
    ASSERT_TRUE(
        run_and_die(data_, "save-staged", [&] { (void)media::write_audio_tags(track.string(), title("New")); }));
    ++kills;
    left += temporaries_under(dir_.path());
    start_again(data_);
    EXPECT_EQ(temporaries_under(dir_.path()), 0);
    EXPECT_EQ(journal_size(data_), 0u);
    // Compares the whole file byte for byte, which shows that the killed write had not touched the
    // track itself.
    EXPECT_EQ(read_file(track), before);
  }
  std::printf("tag write kills: %d; copies left beside the tracks: %d; after the next start: %d\n", kills, left,
              temporaries_under(dir_.path()));
  EXPECT_EQ(left, kills);
}

// A child that pauses at a step until the parent lets it go on.
class PausedChild {
 public:
  template <class Act>
  PausedChild(const fs::path& data, const std::string& step, const Act& act) {
    if (::pipe(reached_) != 0 || ::pipe(go_) != 0) return;
    fs::create_directories(data);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!safe_fs::open_change_journal(data)) ::_exit(3);
      g_kill_step = step;
      g_pipes[0] = reached_[1];
      g_pipes[1] = go_[0];
      safe_fs::set_step_hook(&pause_here);
      ::_exit(act() ? 0 : 1);
    }
    ::close(reached_[1]);
    ::close(go_[0]);
  }
  bool wait_reached() {
    char c;
    return ::read(reached_[0], &c, 1) == 1;
  }
  // Lets the child go on; its exit status.
  int finish() {
    char c = 'g';
    (void)!::write(go_[1], &c, 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(reached_[0]);
    ::close(go_[1]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Kills the child where it waits; true when it died of the kill.
  bool kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(reached_[0]);
    ::close(go_[1]);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  static inline int g_pipes[2] = {-1, -1};
  static void pause_here(std::string_view step, const std::string&) {
    if (step != g_kill_step) return;
    char c = 'r';
    (void)!::write(g_pipes[0], &c, 1);
    (void)!::read(g_pipes[1], &c, 1);
  }
  int reached_[2] = {-1, -1}, go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST_F(TagWriteFaults, AnotherInstanceRenamingOrWritingTheTrackMeanwhileWinsAndTheWriteFails) {
  // The second instance gets a data folder of its own, so its start does not find the journal
  // entry of the write that is still paused.
  const fs::path other_data = dir_.path() / "other-data";
  for (const std::string change : {"rename", "write"}) {
    SCOPED_TRACE(change);
    fs::path track = testing::audio_fixture(dir_, "mp3", "track.mp3");
    const fs::path renamed = dir_.path() / "renamed.mp3";
    // The child counts as successful when its write fails with exactly the expected text, so
    // finish() gives 0 for the wanted refusal and 1 for a write that went through or failed
    // differently.
    PausedChild writer(data_, "save-staged", [&] {
      Status s = media::write_audio_tags(track.string(), title("From the first"));
      return !s && s.error() == media::kChangedMeanwhileText;
    });
    ASSERT_TRUE(writer.wait_reached());
    // The other instance, a process of its own.
    testing::ProcessResult r;
    if (change == "rename")
      r = testing::run_process({kInvoke, "--data-dir", other_data.string(), "execute_rename_batch",
                                Json{{"items", Json::array({Json::array({track.string(), "renamed.mp3"})})},
                                     {"strategy", "skip"}}
                                    .dump()});
    else
      r = testing::run_process({kInvoke, "--data-dir", other_data.string(), "write_audio_tags",
                                Json{{"path", track.string()}, {"tags", {{"title", "From the second"}}}}.dump()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(writer.finish(), 0) << "the first write did not fail with the text";
    if (change == "rename") {
      EXPECT_FALSE(fs::exists(track));
      // The null title shows that the first write did not reach the file under its new name
      // either.
      EXPECT_EQ(title_seen_by_mutagen(renamed), Json());
      fs::remove(renamed);
    } else {
      EXPECT_EQ(title_seen_by_mutagen(track), "From the second");
      fs::remove(track);
    }
    // No next start comes before these checks: the refused write has to clear its own copy and
    // journal entry.
    EXPECT_EQ(temporaries_under(dir_.path()), 0);
    EXPECT_EQ(journal_size(data_), 0u);
  }
}

// ---- folders that change while they cross ----

// Every entry below `dir`: its kind, mode, modification time and content or
// link text.
std::map<std::string, std::string> tree_state(const fs::path& dir) {
  std::map<std::string, std::string> state;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(st.st_mode)) text += fs::read_symlink(it->path()).string();
    else if (S_ISREG(st.st_mode)) text += read_file(it->path());
    state[it->path().lexically_relative(dir).string()] = text;
  }
  return state;
}

// Waits until the file system's clock has moved on from the change times of
// everything made so far, so that a change made now shows in a change time
// (the clock moves in ticks of some milliseconds).
void wait_for_a_later_change_time(const fs::path& dir) {
  const fs::path probe = make_file(dir / "probe");
  struct stat first {}, now {};
  ::lstat(probe.c_str(), &first);
  do {
    ::utimensat(AT_FDCWD, probe.c_str(), nullptr, 0);
    ::lstat(probe.c_str(), &now);
  } while (now.st_ctim.tv_sec == first.st_ctim.tv_sec && now.st_ctim.tv_nsec == first.st_ctim.tv_nsec);
  fs::remove(probe);
}

void append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// The folder or file under a temporary name of ours in `dir`.
fs::path temporary_in(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".tsl-")) return e.path();
  return {};
}

TEST_F(StagingFaults, AnItemChangedWhileItIsCopiedStaysWholeWithTheChangeAndTheMoveFails) {
  struct Change {
    const char* name;
    bool folder;
    void (*make)(const fs::path& item);
  };
  const Change changes[] = {
      {"nothing", true, [](const fs::path&) {}},
      {"a file added in sub/", true, [](const fs::path& t) { make_file(t / "sub/new.txt", "new"); }},
      {"a file in sub/ appended", true, [](const fs::path& t) { append(t / "sub/b.txt", "+"); }},
      {"a file in sub/ replaced", true,
       [](const fs::path& t) {
         make_file(t / "sub/c.new", "c");
         fs::rename(t / "sub/c.new", t / "sub/c.txt");
       }},
      {"a top-level file appended", true, [](const fs::path& t) { append(t / "a.txt", "+"); }},
      {"a same-size rewrite in sub/deep/, its modification time put back", true,
       [](const fs::path& t) {
         struct stat st {};
         ::lstat((t / "sub/deep/d.txt").c_str(), &st);
         make_file(t / "sub/deep/d.txt", "d");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, (t / "sub/deep/d.txt").c_str(), times, 0);
       }},
      {"a mode changed in sub/deep/", true, [](const fs::path& t) { ::chmod((t / "sub/deep/e.txt").c_str(), 0600); }},
      {"a file removed from sub/deep/", true, [](const fs::path& t) { fs::remove(t / "sub/deep/e.txt"); }},
      {"a folder added in sub/deep/", true, [](const fs::path& t) { fs::create_directory(t / "sub/deep/more"); }},
      {"the link in sub/ pointed elsewhere", true,
       [](const fs::path& t) {
         fs::remove(t / "sub/link");
         fs::create_symlink("deep/d.txt", t / "sub/link");
       }},
      {"a file added at the top", true, [](const fs::path& t) { make_file(t / "z.txt", "z"); }},
      {"sub/ renamed", true, [](const fs::path& t) { fs::rename(t / "sub", t / "sub2"); }},
      {"a file rewritten, same size, its modification time put back", false,
       [](const fs::path& f) {
         struct stat st {};
         ::lstat(f.c_str(), &st);
         make_file(f, "CONTENT");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, f.c_str(), times, 0);
       }},
      {"a file's mode changed", false, [](const fs::path& f) { ::chmod(f.c_str(), 0600); }},
  };
  struct Moment {
    const char* step;
    CollisionStrategy strategy;  // kReplace: onto a taken target
  };
  const Moment moments[] = {{"move-staged", CollisionStrategy::kSkip}, {"move-placed", CollisionStrategy::kReplace}};
  int cases = 0, failed_whole = 0;
  for (const Moment& moment : moments) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + " at " + moment.step);
      start_fresh();
      const fs::path &src = src_, &dst = dst_, item = src / "item", target = dst / "item";
      if (change.folder) {
        make_file(item / "a.txt", "A");
        make_file(item / "sub/b.txt", "B");
        make_file(item / "sub/c.txt", "C");
        make_file(item / "sub/deep/d.txt", "D");
        make_file(item / "sub/deep/e.txt", "E");
        ::chmod((item / "sub/deep/e.txt").c_str(), 0644);
        fs::create_symlink("../a.txt", item / "sub/link");
      } else {
        make_file(item, "content");
        ::chmod(item.c_str(), 0644);
      }
      const bool taken = moment.strategy == CollisionStrategy::kReplace;
      if (taken) make_file(target / "old.txt", "old");
      const auto before = tree_state(src);
      wait_for_a_later_change_time(here_);

      const fs::path status_file = here_ / "status";
      PausedChild mover(data_, moment.step, [&] {
        Placement p = Placer(moment.strategy).move(item.string(), dst.string(), "item");
        make_file(status_file, safe_fs::status_text(p));
        return true;
      });
      ASSERT_TRUE(mover.wait_reached());
      change.make(item);  // by this process, while the mover waits
      const auto changed = tree_state(src);
      ASSERT_EQ(mover.finish(), 0);
      ++cases;

      const std::string status = read_file(status_file);
      const bool nothing = std::string_view(change.name) == "nothing";
      if (nothing) {
        EXPECT_EQ(status, "success");
        EXPECT_FALSE(fs::exists(item));
        EXPECT_EQ(tree_state(dst), before) << "the copy is not the item";
      } else {
        EXPECT_EQ(status, "failed: " + std::string(safe_fs::kSourceChangedText));
        EXPECT_EQ(tree_state(src), changed) << "the source is not whole, or lost the change";
        if (taken) {
          EXPECT_EQ(names_in(target), std::vector<std::string>{"old.txt"});
          EXPECT_EQ(read_file(target / "old.txt"), "old");
        } else {
          EXPECT_EQ(names_in(dst), std::vector<std::string>{});
        }
        failed_whole += status != "success" && tree_state(src) == changed;
      }
      EXPECT_EQ(temporaries_under(src) + temporaries_under(dst), 0);
      EXPECT_EQ(journal_size(data_), 0u);
    }
  }
  std::printf("items changed while crossing: %d cases (%d with a change); rows failed with the source whole and the "
              "change in it: %d\n",
              cases, cases - 2, failed_whole);
}

// ---- the source's removal, killed or raced ----

int g_removals_left = 0;  // removals under a temporary name before the child dies

int dying_tree_unlink(const char* path) {
  int r = safe_fs::system_calls().unlink(path);
  if (r == 0 && under_temporary(path) && --g_removals_left == 0) die();
  return r;
}

int dying_tree_rmdir(const char* path) {
  int r = safe_fs::system_rmdir(path);
  if (r == 0 && under_temporary(path) && --g_removals_left == 0) die();
  return r;
}

// Two folders of four files, named as tracks are ("01 take.flac": a
// leading number, a space).
void make_halves(const fs::path& tree) {
  for (const char* half : {"d1", "d2"})
    for (int i = 1; i <= 4; ++i) {
      const std::string name = "0" + std::to_string(i) + " take.flac";
      make_file(tree / half / name, std::string(half) + "/" + name);
    }
}

TEST_F(StagingFaults, AFolderMoveKilledWhileItsSourceIsRemovedIsFinishedByTheNextStart) {
  int kills = 0, left_partial = 0;
  for (int removals = 1;; ++removals) {
    SCOPED_TRACE("killed after removal " + std::to_string(removals));
    start_fresh();
    const fs::path &src = src_, &dst = dst_, tree = src / "tree", target = dst / "tree";
    make_halves(tree);
    make_file(target / "old.txt", "old");
    const auto before = tree_state(tree);
    g_removals_left = removals;
    bool died = run_and_die(data_, "", [&] {
      const safe_fs::FsCalls dying{safe_fs::system_calls().rename, &dying_tree_unlink, &dying_tree_rmdir};
      Placer(CollisionStrategy::kReplace, dying).move(tree.string(), dst.string(), "tree");
    });
    if (!died) break;  // every removal had its kill
    ++kills;
    left_partial += temporaries_under(src);
    start_again(data_);
    EXPECT_FALSE(fs::exists(tree)) << "the source is left in part";
    EXPECT_EQ(names_in(src), std::vector<std::string>{});
    EXPECT_EQ(tree_state(target), before);
    EXPECT_EQ(names_in(dst), std::vector<std::string>{"tree"});
    EXPECT_EQ(journal_size(data_), 0u);
  }
  std::printf("folder moves killed while the source was removed: %d kills (8 files, 3 folders); partial sources "
              "left under a temporary name: %d; after the next start: none, the copy whole\n",
              kills, left_partial);
  EXPECT_EQ(kills, 11);
}

// A removal that raises a step before its first folder goes (the first
// folder emptied), for a test to pause the mover there.
bool g_removal_started = false;
int stepping_rmdir(const char* path) {
  if (under_temporary(path) && !std::exchange(g_removal_started, true)) safe_fs::step("removal", path);
  return safe_fs::system_rmdir(path);
}

TEST_F(StagingFaults, WhatChangesInASourceWhileItIsRemovedStaysThereKilledOrNot) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "going on");
    start_fresh();
    const fs::path &src = src_, &dst = dst_, tree = src / "tree", target = dst / "tree";
    make_halves(tree);
    const auto before = tree_state(tree);
    wait_for_a_later_change_time(here_);
    const fs::path status_file = here_ / "status";
    fs::remove(status_file);
    PausedChild mover(data_, "removal", [&] {
      const safe_fs::FsCalls stepping{safe_fs::system_calls().rename, safe_fs::system_calls().unlink, &stepping_rmdir};
      make_file(status_file, safe_fs::status_text(Placer(CollisionStrategy::kSkip, stepping)
                                                      .move(tree.string(), dst.string(), "tree")));
      return true;
    });
    ASSERT_TRUE(mover.wait_reached()) << read_file(status_file);
    // Another program, holding the folder open under the name it now has,
    // changes the half not yet removed.
    const fs::path held = temporary_in(src);
    ASSERT_FALSE(held.empty());
    const std::string half = fs::exists(held / "d1/02 take.flac") ? "d1" : "d2";
    append(held / half / "02 take.flac", "+");
    make_file(held / half / "new", "new");
    if (killed) {
      ASSERT_TRUE(mover.kill());
      start_again(data_);
    } else {
      ASSERT_EQ(mover.finish(), 0);
      EXPECT_EQ(read_file(status_file), "failed: " + std::string(safe_fs::kSourceChangedText));
    }
    EXPECT_EQ(names_in(src), std::vector<std::string>{"tree"});
    EXPECT_EQ(names_in(tree), std::vector<std::string>{half});
    EXPECT_EQ(names_in(tree / half), (std::vector<std::string>{"02 take.flac", "new"}));
    EXPECT_EQ(read_file(tree / half / "02 take.flac"), half + "/02 take.flac+");
    EXPECT_EQ(read_file(tree / half / "new"), "new");
    EXPECT_EQ(tree_state(target), before);
    EXPECT_EQ(temporaries_under(src) + temporaries_under(dst), 0);
    EXPECT_EQ(journal_size(data_), 0u);
  }
}

// ---- as an unprivileged user ----

bool become_nobody() {
  // The order matters: changing the groups needs root's rights, and setuid gives those up for
  // good, so it comes last.
  return ::setgroups(0, nullptr) == 0 && ::setgid(testing::kNobody) == 0 && ::setuid(testing::kNobody) == 0;
}

// Error output is merged in, so a failing tool makes the comparison with "" fail and shows its
// message.
std::string shell_out(const std::string& command) { return testing::run_shell(command + " 2>&1").out; }

TEST_F(TagWriteFaults, AFileOfAForeignGroupAndItsAttributesAndAclsAreKept) {
  if (auto why = testing::nobody_cannot_run(kInvoke); !why.empty()) GTEST_SKIP() << why;
  if (std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0)
    GTEST_SKIP() << "setfacl and getfacl (package acl) are not installed";
  const fs::path music = dir_.path() / "music";
  fs::create_directories(music);
  fs::create_directories(data_);
  testing::give_to_nobody(music);
  testing::give_to_nobody(data_);
  struct Case {
    std::string name;
    gid_t group;  // nobody is not in group 0
    // The owner may not give a file to a group he is not in, so a new copy could not carry group
    // 0. That track is written in place and keeps its inode; the one in nobody's own group is
    // replaced by a copy with a new inode.
    bool same_inode;
  } cases[] = {{"foreign.mp3", 0, true}, {"own.mp3", testing::kNobody, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path track = testing::audio_fixture(dir_, "mp3", "music/" + c.name);
    ASSERT_EQ(::chown(track.c_str(), testing::kNobody, c.group), 0);
    ASSERT_EQ(::chmod(track.c_str(), 0640), 0);
    const std::string python = "/usr/bin/python3 -c \"import os; ";
    ASSERT_EQ(shell_out(python + "os.setxattr('" + track.string() + "', 'user.origin', b'ripped')\""), "");
    ASSERT_EQ(shell_out("setfacl -m u:root:rw,g:daemon:r '" + track.string() + "'"), "");
    const std::string acl = shell_out("getfacl --absolute-names '" + track.string() + "'");
    struct stat before {};
    // Read after setfacl, because the ACL changes the mode: the entry for root raises the mask to
    // rw, and the mask appears as the group bits, turning 0640 into 0660.
    ASSERT_EQ(::stat(track.c_str(), &before), 0);

    auto r = testing::run_tsl_invoke(data_, "write_audio_tags",
                                     Json{{"path", track.string()}, {"tags", {{"title", "Kept"}}}}.dump(),
                                     /*as_nobody=*/true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out), Json({{"ok", nullptr}})) << r.out;
    EXPECT_EQ(title_seen_by_mutagen(track), "Kept");
    struct stat after {};
    ASSERT_EQ(::stat(track.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino == before.st_ino, c.same_inode);  // in place, or through the copy
    EXPECT_EQ(shell_out(python + "print(os.getxattr('" + track.string() + "', 'user.origin'))\""),
              "b'ripped'\n");
    EXPECT_EQ(shell_out("getfacl --absolute-names '" + track.string() + "'"), acl);
    EXPECT_EQ(temporaries_under(music), 0);
  }
}

TEST_F(TagWriteFaults, AnInPlaceWriteKilledMidwayIsPutBackByTheNextStart) {
  if (auto why = testing::nobody_cannot_run(kInvoke); !why.empty()) GTEST_SKIP() << why;
  const fs::path music = dir_.path() / "music";
  fs::create_directories(music);
  fs::create_directories(data_);
  testing::give_to_nobody(music);
  testing::give_to_nobody(data_);
  fs::create_directories(data_ / "rename-journal");  // the child's journal, made before it drops to nobody
  // The journal folder was just made by root, so it has to be handed over as well.
  testing::give_to_nobody(data_);
  fs::path track = testing::audio_fixture(dir_, "flac", "music/foreign.flac");
  // Group 0 is foreign to nobody, which leads to the in-place write, the case that needs a backup.
  ASSERT_EQ(::chown(track.c_str(), testing::kNobody, 0), 0);
  const std::string before = read_file(track);
  ASSERT_TRUE(run_and_die(data_, "save-backed-up", [&] {
    // Runs in the child after run_and_die has opened the journal, so the parent stays root and can
    // start the recovery. Status 5 shows up as a failure there.
    if (!become_nobody()) ::_exit(5);
    Status s = media::write_audio_tags(track.string(), title("Half"));
    std::fprintf(stderr, "the write was not killed: %s\n", s ? "done" : s.error().c_str());
  }));
  // As if the kill had come halfway through the write.
  {
    // Opening for both reading and writing does not truncate: the first 10 bytes are overwritten
    // and the length stays. The stream closes with the block, so the damage is on disk before the
    // next start.
    std::fstream f(track, std::ios::in | std::ios::out | std::ios::binary);
    f.write("torn!torn!", 10);
  }
  EXPECT_EQ(temporaries_under(music), 2);  // the edited copy and the backup
  start_again(data_);
  EXPECT_EQ(read_file(track), before);
  EXPECT_EQ(temporaries_under(music), 0);
  EXPECT_EQ(journal_size(data_), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(track.c_str(), &st), 0);
  // The backup has to be written back into the same track without losing the group.
  EXPECT_EQ(st.st_gid, 0u);
}

// ---- the placing of the copy, raced and killed ----

// Why strace cannot trace a program here (not installed, or tracing not
// allowed); empty when it can.
std::string strace_cannot_run() {
  if (std::system("command -v strace >/dev/null") != 0) return "strace is not installed";
  auto r = testing::run_process({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"});
  return r.status == 0 ? "" : "strace cannot trace here: " + r.err;
}

// The `nth` renameat2 in the log of a process traced by strace, when it is
// the last call logged and held there: on its way in (strace has logged its
// arguments, not yet its result) or on its way out (logged as "DELAYED");
// else empty.
std::string held_rename(const fs::path& log, int nth, bool on_exit) {
  std::istringstream in(read_file(log));
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);)
    if (line.find("renameat2(") != std::string::npos) calls.push_back(line);
  if (static_cast<int>(calls.size()) != nth) return "";
  const std::string& last = calls.back();
  bool held = on_exit ? last.find("(DELAYED)") != std::string::npos : last.find(" = ") == std::string::npos;
  return held ? last : "";
}

// A second instance's reply to `change` ("rename": the row's status).
Json reply_of(const std::string& change, const testing::ProcessResult& r) {
  auto start = r.out.rfind('\n', r.out.size() - 2);
  Json reply = Json::parse(r.out.substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
  return change == "rename" ? reply["ok"][0]["status"] : reply;
}

// What another instance does to `track` meanwhile: "rename" (to
// renamed.mp3) or "write" (the title "From the second").
testing::ProcessResult change_by_other_instance(const fs::path& data, const std::string& change, const fs::path& track) {
  if (change == "rename")
    return testing::run_tsl_invoke(
        data, "execute_rename_batch",
        Json{{"items", Json::array({Json::array({track.string(), "renamed.mp3"})})}, {"strategy", "skip"}}.dump());
  return testing::run_tsl_invoke(data, "write_audio_tags",
                                 Json{{"path", track.string()}, {"tags", {{"title", "From the second"}}}}.dump());
}

TEST_F(TagWriteFaults, ARenameOrSaveByAnotherInstanceWhileTheWriteIsHeldAtItsExchangeLosesNothing) {
  if (auto why = strace_cannot_run(); !why.empty()) GTEST_SKIP() << why;
  const Json changed = {{"err", media::kChangedMeanwhileText}}, ok = {{"ok", nullptr}};
  struct Case {
    bool after;            // strace holds the exchange of the copy and the track on its way out, else in
    std::string change;    // what the other instance does meanwhile
    Json writer;           // the writer's reply
    Json second;           // the other instance's ("rename": the row's status)
    std::string left;      // the one track in the folder afterwards
    Json title;            // its title, read by mutagen
  } cases[] = {
      {false, "rename", changed, "success", "renamed.mp3", Json()},
      {false, "write", changed, ok, "track.mp3", "From the second"},
      {true, "rename", ok, "success", "renamed.mp3", "From the first"},
      {true, "write", ok, ok, "track.mp3", "From the second"},
  };
  int provoked = 0;
  for (const Case& c : cases) {
    const std::string name = std::string(c.after ? "after-" : "before-") + c.change;
    SCOPED_TRACE(name);
    const fs::path music = dir_.path() / name;
    fs::create_directories(music);
    const fs::path track = testing::audio_fixture(dir_, "mp3", name + "/track.mp3");
    const fs::path log = dir_.path() / (name + ".strace");
    testing::ProcessResult writer;
    std::atomic<bool> ended{false};
    std::thread traced([&] {
      writer = testing::run_process(
          {"/usr/bin/strace", "-f", "-qq", "-o", log.string(), "-e", "trace=renameat2", "-e",
           std::string("inject=renameat2:") + (c.after ? "delay_exit" : "delay_enter") + "=3000000:when=1", kInvoke,
           "--data-dir", data_.string(), "write_audio_tags",
           Json{{"path", track.string()}, {"tags", {{"title", "From the first"}}}}.dump()});
      ended = true;
    });
    std::string held;
    while (!ended && (held = held_rename(log, 1, c.after)).empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    testing::ProcessResult second;
    if (!held.empty()) {
      EXPECT_NE(held.find(".tmp\", AT_FDCWD, \"" + track.string() + "\", RENAME_EXCHANGE"), std::string::npos) << held;
      second = change_by_other_instance(dir_.path() / "other-data", c.change, track);
      // The other instance was done while the writer was still held.
      provoked += held_rename(log, 1, c.after) == held && !ended;
    }
    traced.join();
    ASSERT_FALSE(held.empty()) << "the writer was never held: " << read_file(log);
    EXPECT_EQ(Json::parse(writer.out, nullptr, false), c.writer) << writer.out << writer.err;
    EXPECT_EQ(reply_of(c.change, second), c.second) << second.out << second.err;
    EXPECT_EQ(names_in(music), std::vector<std::string>{c.left});
    EXPECT_EQ(title_seen_by_mutagen(music / c.left), c.title);
    EXPECT_EQ(journal_size(data_), 0u);
  }
  std::printf("writes held at their exchange: %zu; races provoked (the other instance done while held): %d\n",
              std::size(cases), provoked);
  EXPECT_EQ(provoked, static_cast<int>(std::size(cases)));
}

// Makes this process and its children see a file system that cannot
// exchange two names: renameat2 with RENAME_EXCHANGE fails with EINVAL.
bool refuse_exchange() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(TagWriteFaults, WithoutExchangeARenameOrSaveByAnotherInstanceAroundTheMoveAsideLosesNothing) {
  const Json gone = "No such file or directory (os error 2)";
  struct Case {
    std::string step;      // where the writer waits while the other instance acts
    std::string change;
    bool written;          // whether the write succeeds (else it fails with the text)
    Json second;           // the other instance's reply ("rename": the row's status)
    std::string left;
    Json title;
  } cases[] = {
      {"save-staged", "rename", false, "success", "renamed.mp3", Json()},
      {"save-staged", "write", false, {{"ok", nullptr}}, "track.mp3", "From the second"},
      {"save-aside", "rename", true, "failed: " + gone.get<std::string>(), "track.mp3", "From the first"},
      {"save-aside", "write", true, {{"err", gone}}, "track.mp3", "From the first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step + " " + c.change);
    const fs::path music = dir_.path() / (c.step + "-" + c.change);
    fs::create_directories(music);
    const fs::path track = testing::audio_fixture(dir_, "mp3", music.filename().string() + "/track.mp3");
    PausedChild writer(data_, c.step, [&] {
      if (!refuse_exchange()) return false;
      Status s = media::write_audio_tags(track.string(), title("From the first"));
      return c.written ? bool(s) : !s && s.error() == media::kChangedMeanwhileText;
    });
    ASSERT_TRUE(writer.wait_reached());
    testing::ProcessResult second = change_by_other_instance(dir_.path() / "other-data", c.change, track);
    EXPECT_EQ(reply_of(c.change, second), c.second) << second.out << second.err;
    EXPECT_EQ(writer.finish(), 0) << "the write did not end as expected";
    EXPECT_EQ(names_in(music), std::vector<std::string>{c.left});
    EXPECT_EQ(title_seen_by_mutagen(music / c.left), c.title);
    EXPECT_EQ(journal_size(data_), 0u);
  }
}

TEST_F(TagWriteFaults, AWriteKilledAroundThePlacingOfItsCopyLosesNothingAfterTheNextStart) {
  struct Case {
    bool exchange;  // whether the file system can exchange two names
    std::string step;
    bool placed;    // whether the copy already holds the name
  } cases[] = {{true, "save-exchanged", true}, {false, "save-aside", false}, {false, "save-placed", true}};
  int kills = 0, missing = 0, left = 0;
  for (const Case& c : cases) {
    for (const std::string kind : {"mp3", "flac", "m4a"}) {
      SCOPED_TRACE(c.step + " " + kind);
      fs::path track = testing::audio_fixture(dir_, kind);
      const std::string before = read_file(track);
      ASSERT_TRUE(run_and_die(data_, c.step, [&] {
        if (c.exchange || refuse_exchange()) (void)media::write_audio_tags(track.string(), title("New"));
      }));
      ++kills;
      missing += !fs::exists(track);
      EXPECT_EQ(fs::exists(track), c.placed);
      start_again(data_);
      left += temporaries_under(dir_.path()) + static_cast<int>(journal_size(data_));
      if (c.placed)
        EXPECT_EQ(title_seen_by_mutagen(track), "New");
      else
        EXPECT_EQ(read_file(track), before);
    }
  }
  std::printf("kills around the placing: %d; tracks away from their name until the next start: %d; temporaries "
              "and journal entries left after it: %d\n",
              kills, missing, left);
  EXPECT_EQ(left, 0);
}

TEST_F(TagWriteFaults, AHardLinkedTrackGetsItsTagsUnderEveryName) {
  for (const std::string kind : {"mp3", "flac", "m4a", "ogg"}) {
    SCOPED_TRACE(kind);
    const fs::path library = dir_.path() / "library" / kind, seeding = dir_.path() / "seeding" / kind;
    fs::create_directories(library);
    fs::create_directories(seeding);
    const fs::path track = testing::audio_fixture(dir_, kind, "library/" + kind + "/tone." + kind);
    const fs::path linked = seeding / ("tone." + kind);
    fs::create_hard_link(track, linked);
    struct stat before {};
    ASSERT_EQ(::stat(track.c_str(), &before), 0);

    ASSERT_TRUE(media::write_audio_tags(linked.string(), title("Under both names")));
    for (const fs::path& name : {track, linked}) {
      SCOPED_TRACE(name.string());
      struct stat after {};
      ASSERT_EQ(::stat(name.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_nlink, 2u);
      EXPECT_EQ(title_seen_by_mutagen(name), "Under both names");
    }
    EXPECT_EQ(temporaries_under(dir_.path()), 0);
    EXPECT_EQ(journal_size(data_), 0u);
  }
}

TEST_F(TagWriteFaults, AHardLinkedTrackKilledMidWriteIsPutBackUnderBothNames) {
  const fs::path track = testing::audio_fixture(dir_, "flac");
  const fs::path linked = dir_.path() / "seeding.flac";
  fs::create_hard_link(track, linked);
  const std::string before = read_file(track);
  struct stat st {};
  ASSERT_EQ(::stat(track.c_str(), &st), 0);
  ASSERT_TRUE(run_and_die(data_, "save-backed-up", [&] { (void)media::write_audio_tags(track.string(), title("Half")); }));
  // As if the kill had come halfway through the write.
  {
    std::fstream f(track, std::ios::in | std::ios::out | std::ios::binary);
    f.write("torn!torn!", 10);
  }
  EXPECT_EQ(temporaries_under(dir_.path()), 2);  // the edited copy and the backup
  start_again(data_);
  for (const fs::path& name : {track, linked}) {
    SCOPED_TRACE(name.string());
    EXPECT_EQ(read_file(name), before);
    struct stat after {};
    ASSERT_EQ(::stat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
  }
  EXPECT_EQ(temporaries_under(dir_.path()), 0);
  EXPECT_EQ(journal_size(data_), 0u);
}

TEST_F(TagWriteFaults, AFileThatTakesTheNameOfAHardLinkedTrackAfterItsCheckIsNotWrittenOver) {
  if (auto why = strace_cannot_run(); !why.empty()) GTEST_SKIP() << why;
  // The writer's status calls on the track's path, traced by strace; the last
  // is its check that the path still names the file read, which strace
  // holds on its way back.
  auto traced_write = [&](const fs::path& track, const fs::path& log, const std::string& inject) {
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq", "-o", log.string(), "-P", track.string(),
                                     "-e", "trace=newfstatat"};
    if (!inject.empty()) argv.insert(argv.end(), {"-e", inject});
    argv.insert(argv.end(), {kInvoke, "--data-dir", data_.string(), "write_audio_tags",
                             Json{{"path", track.string()}, {"tags", {{"title", "New"}}}}.dump()});
    return testing::run_process(argv);
  };
  auto lines_of = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.find("newfstatat(") != std::string::npos) out.push_back(line);
    return out;
  };
  auto linked_track = [&](const std::string& folder) {
    fs::create_directories(dir_.path() / folder / "seeding");
    fs::path track = testing::audio_fixture(dir_, "flac", folder + "/tone.flac");
    fs::create_hard_link(track, dir_.path() / folder / "seeding/tone.flac");
    return track;
  };
  // A first write of a twin track counts the calls.
  const fs::path twin = linked_track("twin");
  ASSERT_EQ(traced_write(twin, dir_.path() / "twin.strace", "").status, 0);
  const std::size_t calls = lines_of(read_file(dir_.path() / "twin.strace")).size();
  ASSERT_GT(calls, 0u);

  const fs::path track = linked_track("library"), linked = dir_.path() / "library/seeding/tone.flac";
  const fs::path log = dir_.path() / "library.strace";
  testing::ProcessResult writer;
  std::atomic<bool> ended{false};
  std::thread traced([&] {
    writer = traced_write(track, log, "inject=newfstatat:delay_exit=3000000:when=" + std::to_string(calls));
    ended = true;
  });
  auto held = [&] {
    auto lines = lines_of(read_file(log));
    return lines.size() == calls && lines.back().find("(DELAYED)") != std::string::npos ? lines.back() : "";
  };
  std::string line;
  while (!ended && (line = held()).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  bool provoked = false;
  if (!line.empty()) {
    // Another program saves its own file under the track's name.
    make_file(dir_.path() / "library/.other-save", "the other program's file");
    fs::rename(dir_.path() / "library/.other-save", track);
    std::ifstream status("/proc/" + line.substr(0, line.find(' ')) + "/status");
    std::string text((std::istreambuf_iterator<char>(status)), {});
    provoked = text.find("(tracing stop)") != std::string::npos;
  }
  traced.join();
  ASSERT_FALSE(line.empty()) << "the writer was never held: " << read_file(log);
  std::printf("in-place write held after its check: 1; race provoked: %d\n", provoked ? 1 : 0);
  EXPECT_TRUE(provoked);
  EXPECT_EQ(Json::parse(writer.out, nullptr, false), Json({{"ok", nullptr}})) << writer.out << writer.err;
  EXPECT_TRUE(read_file(track) == "the other program's file") << "the other program's file was written over";
  EXPECT_EQ(title_seen_by_mutagen(linked), "New");
  EXPECT_EQ(fs::hard_link_count(linked), 1u);
  EXPECT_EQ(temporaries_under(dir_.path()), 0);
  EXPECT_EQ(journal_size(data_), 0u);
}

TEST_F(TagWriteFaults, ARewriteOfTheSameSizeThatKeepsTheModificationTimeIsNotUndone) {
  for (bool linked : {false, true}) {  // through the copy, and in place
    SCOPED_TRACE(linked ? "linked" : "single");
    const fs::path track = testing::audio_fixture(dir_, "mp3", linked ? "linked.mp3" : "single.mp3");
    if (linked) fs::create_hard_link(track, dir_.path() / "other name.mp3");
    PausedChild writer(data_, "save-staged", [&] {
      Status s = media::write_audio_tags(track.string(), title("From the first"));
      return !s && s.error() == media::kChangedMeanwhileText;
    });
    ASSERT_TRUE(writer.wait_reached());
    struct stat read {};
    ASSERT_EQ(::stat(track.c_str(), &read), 0);
    // A change made now must get a later status-change time than the one
    // read (the clock behind it may be coarse).
    auto later = [](const struct timespec& a, const struct timespec& b) {
      return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    struct stat probe {};
    do {
      make_file(dir_.path() / "probe", "x");
      ASSERT_EQ(::stat((dir_.path() / "probe").c_str(), &probe), 0);
    } while (!later(probe.st_ctim, read.st_ctim));
    std::string rewritten = read_file(track);
    rewritten.replace(rewritten.size() - 10, 10, "rewritten!");
    make_file(track, rewritten);  // the same inode, truncated and written again
    const struct timespec times[2] = {read.st_atim, read.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, track.c_str(), times, 0), 0);
    EXPECT_EQ(writer.finish(), 0) << "the write did not fail with the text";
    EXPECT_EQ(read_file(track), rewritten);
    EXPECT_EQ(temporaries_under(dir_.path()), 0);
    EXPECT_EQ(journal_size(data_), 0u);
  }
}

using UnprivilegedMove = TagWriteFaults;

// Moving a folder to another parent changes its ".." entry, for which Linux wants write permission
// on the folder itself. An unprivileged owner of a 0555 folder lacks it, so the mode has to come
// out right despite that obstacle; root would not meet it.
TEST_F(UnprivilegedMove, AReadOnlyFolderMovedToAnotherParentKeepsItsMode) {
  if (auto why = testing::nobody_cannot_run(kInvoke); !why.empty()) GTEST_SKIP() << why;
  const fs::path root = dir_.path() / "tree";
  make_file(root / "from/sealed/a.txt", "a");
  fs::create_directories(root / "to");
  fs::create_directories(data_);
  testing::give_to_nobody(root);
  testing::give_to_nobody(data_);
  // Set after the file inside was made and the tree handed over.
  ASSERT_EQ(::chmod((root / "from/sealed").c_str(), 0555), 0);
  auto r = testing::run_tsl_invoke(
      data_, "execute_move_batch",
      Json{{"items", Json::array({{{"source_path", (root / "from/sealed").string()},
                                   {"destination_dir", (root / "to").string()}}})},
           {"strategy", "skip"}}
          .dump(),
      /*as_nobody=*/true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["ok"][0]["status"], "success") << r.out;
  struct stat st {};
  ASSERT_EQ(::stat((root / "to/sealed").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  EXPECT_EQ(read_file(root / "to/sealed/a.txt"), "a");
}

// ---- entries of the journal's first format ----

TEST(JournalFormats, AnEntryOfTheFirstFormatIsStillSettled) {
  testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  // The state in the middle of a rename that changes letter case: x.txt has already gone to the
  // temporary name and X.txt does not exist yet.
  make_file(dir.path() / ".tsl-old.tmp", "x");
  fs::create_directories(data / "rename-journal");
  // The NUL is appended as a character, since one written inside the literal would end the string
  // there. The entry is the header followed by source, temporary and target, with a NUL after
  // each.
  std::string text = std::string("tsl-rename-journal 1") + '\0';
  for (const char* name : {"x.txt", ".tsl-old.tmp", "X.txt"}) text += (dir.path() / name).string() + '\0';
  // The stream is a temporary object, closed at the end of the statement, so the entry is complete
  // before the program starts.
  std::ofstream(data / "rename-journal" / "old.entry", std::ios::binary) << text;
  start_again(data);
  // The rename is carried forward to X.txt, not back to x.txt. Capitals sort before small letters,
  // hence this order.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"X.txt", "data"}));
  EXPECT_EQ(read_file(dir.path() / "X.txt"), "x");
  EXPECT_EQ(journal_size(data), 0u);
}

}  // namespace
}  // namespace tsl
