// execute_rename_batch where a rename can go wrong: new names holding
// separators, names that are not UTF-8 (and their lossy twins), hard links,
// a sticky folder as an unprivileged user, and a process killed between the
// two steps of a change of letter case (ext4 with hard-linked case pairs, and
// a FAT image through FUSE), settled by the next start.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "commands/system_renamer/rename_batch.h"
#include "fs/change_journal.h"
#include "lib/dispatcher.h"
#include "lib/os_error.h"
#include "support/fs_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;

const std::string kInvoke = std::string(TESSALY_BIN_DIR) + "/tsl-invoke";
const std::string kLossy = "a\xEF\xBF\xBD.txt";  // how a listing shows "a\xFF.txt"

class NoEvents : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

class RenameFaultsTest : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return (root_ / rel).string(); }
  void write(const std::string& rel, const std::string& content) { testing::make_file(root_ / rel, content); }
  std::string read(const std::string& rel) const { return testing::read_file(root_ / rel); }
  // The names in a folder as bytes, sorted.
  std::vector<std::string> listing(const std::string& rel = "") const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(rel.empty() ? root_.c_str() : path(rel).c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }
  static ino_t inode(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // The reply rows of the real command.
  Json run(Json items, const std::string& strategy) {
    Outcome o = call_and_wait(app_, "execute_rename_batch", Json{{"items", std::move(items)}, {"strategy", strategy}});
    EXPECT_TRUE(o.ok) << o.payload;
    return o.ok ? Json::parse(o.payload) : Json();
  }
  static Json row(const std::string& original, const std::string& target, const std::string& status) {
    return Json{{"original_path", original}, {"target_path", target}, {"status", status}};
  }

  testing::TempDir temp_;
  const fs::path& root_ = temp_.path();
  App app_{std::make_shared<NoEvents>(), app_commands()};
};

// ---- new names holding separators ----

TEST_F(RenameFaultsTest, ARelativeNewNameIsJoinedWithTheItemsFolder) {
  write("d/sub/taken.txt", "taken");
  write("d/a.txt", "a");
  write("d/b.txt", "b");
  write("d/c.txt", "c");
  write("d/e.txt", "e");
  const std::string out_of = "failed: Invalid new name: a new name cannot lead out of the item's folder";
  struct Case {
    std::string original, new_name, target, status;
  } cases[] = {
      {path("d/a.txt"), "sub/a.txt", path("d/sub/a.txt"), "success"},
      {path("d/b.txt"), "sub/taken.txt", path("d/sub/taken_1.txt"), "success"},  // numbered in the sub-folder
      {path("d/c.txt"), "missing/c.txt", path("d/missing/c.txt"), "failed: " + os_error_text(ENOENT)},
      {path("d/c.txt"), "./c.txt", path("d/./c.txt"), "skipped"},
      {path("d/e.txt"), "sub/../e2.txt", path("d/sub/../e2.txt"), "success"},  // stays in its folder
      {path("d/c.txt"), "../c.txt", path("d/../c.txt"), out_of},
      {path("d/c.txt"), "sub/../../c.txt", path("d/sub/../../c.txt"), out_of},
      {path("d/c.txt"), "/tmp/c.txt", path("d//tmp/c.txt"),
       "failed: Invalid new name: a new name cannot be an absolute path"},
      {path("d/c.txt"), "sub/", path("d/sub/"), "failed: Invalid new name: a new name must end in a file name"},
  };
  Json items = Json::array(), expected = Json::array();
  for (const auto& c : cases) {
    items.push_back(Json::array({c.original, c.new_name}));
    expected.push_back(row(c.original, c.target, c.status));
  }
  EXPECT_EQ(run(items, "append_number"), expected);
  EXPECT_EQ(listing("d"), (std::vector<std::string>{"c.txt", "e2.txt", "sub"}));
  EXPECT_EQ(listing("d/sub"), (std::vector<std::string>{"a.txt", "taken.txt", "taken_1.txt"}));
  EXPECT_EQ(read("d/sub/taken_1.txt"), "b");
  EXPECT_EQ(read("d/c.txt"), "c");
  EXPECT_EQ(listing(), std::vector<std::string>{"d"});
}

// ---- names that are not UTF-8 ----

TEST_F(RenameFaultsTest, ALossyPathRenamesTheOneEntryThatReadsSo) {
  write("d/a\xFF.txt", "not utf-8");
  write("e\xFE/x.txt", "in a folder that is not utf-8");
  write("u/" + kLossy, "real U+FFFD");
  Json out = run(Json::array({Json::array({path("d/" + kLossy), "b.txt"}),
                              Json::array({path("e\xEF\xBF\xBD/x.txt"), "y.txt"}),
                              Json::array({path("u/" + kLossy), "v.txt"})}),
                 "skip");
  EXPECT_EQ(out, Json::array({row(path("d/" + kLossy), path("d/b.txt"), "success"),
                              row(path("e\xEF\xBF\xBD/x.txt"), path("e\xEF\xBF\xBD/y.txt"), "success"),
                              row(path("u/" + kLossy), path("u/v.txt"), "success")}));
  EXPECT_EQ(listing("d"), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(read("d/b.txt"), "not utf-8");
  EXPECT_EQ(read("e\xFE/y.txt"), "in a folder that is not utf-8");
  EXPECT_EQ(read("u/v.txt"), "real U+FFFD");
}

TEST_F(RenameFaultsTest, ALossyPathThatReadsAsNoneOrSeveralEntriesChangesNothing) {
  write("d/a\xFF.txt", "not utf-8");
  write("d/" + kLossy, "its twin");
  write("d/a\xFE.txt", "another");
  fs::create_directories(path("empty"));
  for (const std::string strategy : {"append_number", "skip", "overwrite"}) {
    SCOPED_TRACE(strategy);
    Json out = run(Json::array({Json::array({path("d/" + kLossy), "b.txt"}),
                                Json::array({path("empty/" + kLossy), "b.txt"}),
                                Json::array({path("d/" + kLossy), kLossy})}),  // the name unchanged
                   strategy);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["status"], "failed: Ambiguous name: more than one file or folder reads as \"" + kLossy +
                                    "\" in \"" + path("d") + "\"; rename one of them with another program first");
    EXPECT_EQ(out[1]["status"],
              "failed: Name not found: no file or folder reads as \"" + kLossy + "\" in \"" + path("empty") + "\"");
    EXPECT_EQ(out[2]["status"], "skipped");
    EXPECT_EQ(listing("d"), (std::vector<std::string>{"a\xEF\xBF\xBD.txt", "a\xFE.txt", "a\xFF.txt"}));
    EXPECT_EQ(read("d/a\xFF.txt"), "not utf-8");
    EXPECT_EQ(read("d/" + kLossy), "its twin");
  }
}

// ---- hard links ----

// Refuses to remove this path, as a file system might.
std::string g_kept;
int keeping_unlink(const char* p) { return g_kept == p ? EACCES : safe_fs::system_calls().unlink(p); }

TEST_F(RenameFaultsTest, ReplacingAnotherHardLinkOfTheFileLeavesTheTargetAlone) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"a.txt", "b.txt"}, {"Photo.JPG", "photo.jpg"}}) {
    SCOPED_TRACE(from);
    write(from, "one file");
    fs::create_hard_link(path(from), path(to));
    const ino_t file = inode(path(from));
    EXPECT_EQ(run(Json::array({Json::array({path(from), to})}), "overwrite"),
              Json::array({row(path(from), path(to), "success")}));
    EXPECT_EQ(listing(), std::vector<std::string>{to});
    EXPECT_EQ(inode(path(to)), file);
    EXPECT_EQ(read(to), "one file");
    fs::remove(path(to));
  }
  // When the source's name cannot go, the row says so and both names stay.
  write("a.txt", "one file");
  fs::create_hard_link(path("a.txt"), path("b.txt"));
  g_kept = path("a.txt");
  const safe_fs::FsCalls keeping{safe_fs::system_calls().rename, &keeping_unlink};
  auto rows = run_rename_batch({{path("a.txt"), "b.txt"}}, "overwrite", [](auto, auto, auto) {}, keeping);
  g_kept.clear();
  EXPECT_EQ(rows[0].status, "failed: " + os_error_text(EACCES));
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(inode(path("a.txt")), inode(path("b.txt")));
}

TEST_F(RenameFaultsTest, ACaseChangeOntoAHardLinkLeavesNoTemporaryName) {
  write("photo.JPG", "p");
  fs::create_hard_link(path("photo.JPG"), path("photo.jpg"));
  EXPECT_EQ(run(Json::array({Json::array({path("photo.JPG"), "photo.jpg"})}), "append_number"),
            Json::array({row(path("photo.JPG"), path("photo_1.jpg"), "success")}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"photo.jpg", "photo_1.jpg"}));
  EXPECT_EQ(inode(path("photo.jpg")), inode(path("photo_1.jpg")));
}

// ---- a sticky folder, as a user who may not replace the target ----

TEST_F(RenameFaultsTest, AFailedOrderInAStickyFolderLeavesTheSourceItself) {
  if (auto why = testing::nobody_cannot_run(kInvoke); !why.empty()) GTEST_SKIP() << why;
  const fs::path data = root_ / "data";
  fs::create_directories(data);
  testing::give_to_nobody(data);
  write("shared/mine.txt", "mine");
  write("shared/theirs.txt", "theirs");  // root's: nobody may not replace it
  write("shared/roots.txt", "roots");    // root's: nobody may not move it
  fs::create_hard_link(path("shared/mine.txt"), path("shared/mine-link.txt"));
  ASSERT_EQ(::chown(path("shared/mine.txt").c_str(), testing::kNobody, 100), 0);
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  struct stat before {};
  ASSERT_EQ(::lstat(path("shared/mine.txt").c_str(), &before), 0);

  Json items = Json::array({Json::array({path("shared/mine.txt"), "theirs.txt"}),
                            Json::array({path("shared/roots.txt"), "free.txt"})});
  for (const std::string strategy : {"overwrite", "append_number"}) {
    SCOPED_TRACE(strategy);
    auto r = testing::run_process({kInvoke, "--data-dir", data.string(), "execute_rename_batch",
                                   Json{{"items", items}, {"strategy", strategy}}.dump()},
                                  /*as_nobody=*/true);
    ASSERT_EQ(r.status, 0) << r.err;
    Json reply = Json::parse(r.out)["ok"];
    const std::string denied = "failed: " + std::string(safe_fs::kAccessDeniedText);
    if (strategy == "overwrite")
      EXPECT_EQ(reply[0]["status"], denied);
    else
      EXPECT_EQ(reply[0], row(path("shared/mine.txt"), path("shared/theirs_1.txt"), "success"));
    EXPECT_EQ(reply[1]["status"], denied);
    EXPECT_EQ(read("shared/theirs.txt"), "theirs");
    EXPECT_EQ(read("shared/roots.txt"), "roots");
    if (strategy == "overwrite") {
      // The very same file: its inode, links, owner, group and mode.
      struct stat after {};
      ASSERT_EQ(::lstat(path("shared/mine.txt").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_nlink, 2u);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(listing("shared"), (std::vector<std::string>{"mine-link.txt", "mine.txt", "roots.txt", "theirs.txt"}));
    } else {
      EXPECT_EQ(inode(path("shared/theirs_1.txt")), before.st_ino);
      EXPECT_EQ(listing("shared"),
                (std::vector<std::string>{"mine-link.txt", "roots.txt", "theirs.txt", "theirs_1.txt"}));
    }
  }
}

// What a user reads when the folder refuses them: advice for this system,
// found by the summary's "access denied" test.
TEST_F(RenameFaultsTest, AnUnprivilegedUserIsToldWhatToCheckOnLinux) {
  if (auto why = testing::nobody_cannot_run(kInvoke); !why.empty()) GTEST_SKIP() << why;
  const fs::path data = root_ / "data";
  fs::create_directories(data);
  testing::give_to_nobody(data);
  write("roots/a.txt", "a");  // root's folder: nobody may not rename in it
  auto r = testing::run_process({kInvoke, "--data-dir", data.string(), "execute_rename_batch",
                                 Json{{"items", Json::array({Json::array({path("roots/a.txt"), "b.txt"})})},
                                      {"strategy", "append_number"}}
                                     .dump()},
                                /*as_nobody=*/true);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string status = Json::parse(r.out)["ok"][0]["status"];
  EXPECT_EQ(status.rfind("failed: Access denied. ", 0), 0u) << status;
  for (const char* advice : {"ls -ld", "chmod u+w", "lsattr", "chattr -i"})
    EXPECT_NE(status.find(advice), std::string::npos) << advice;
  EXPECT_EQ(status.find("Windows"), std::string::npos);
  EXPECT_EQ(read("roots/a.txt"), "a");
}

// ---- processing order in a large folder ----

TEST_F(RenameFaultsTest, KindsReadFromAFolderListingMatchThoseReadOneByOne) {
  // Enough orders in one folder that its listing is read: files, folders, a
  // link to a folder, a dangling link, a missing name and a lossy name.
  write("big/sub/deep/f", "");
  fs::create_directories(path("big/dir"));
  fs::create_directories(path("big/d\xFF"));
  fs::create_symlink(path("big/dir"), path("big/link"));
  fs::create_symlink(path("big/none"), path("big/dangling"));
  std::vector<ExecuteItem> items;
  for (int i = 0; i < 40; ++i) {
    write("big/f" + std::to_string(i), "");
    items.push_back({path("big/f" + std::to_string(i)), "x"});
  }
  const std::vector<std::string> special = {"big/sub", "big/dir", "big/link", "big/dangling", "big/missing",
                                            "big/d\xEF\xBF\xBD", "big/sub/deep"};
  for (std::size_t k = 0; k < special.size(); ++k) items.insert(items.begin() + 5 * k, {path(special[k]), "x"});
  // The same orders each in a folder of their own are read one by one.
  std::vector<std::size_t> expected(items.size());
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  std::vector<std::size_t> folders;  // input indices of the folders
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string original = items[i].original_path;
    bool folder = original.ends_with("sub") || original.ends_with("dir") || original.ends_with("link") ||
                  original.ends_with("\xBD") || original.ends_with("deep");
    if (folder) folders.push_back(i);
  }
  // Folders: deep (depth +1) first, then the others in input order.
  std::vector<std::size_t> sorted = folders;
  std::stable_partition(sorted.begin(), sorted.end(),
                        [&](std::size_t i) { return items[i].original_path.ends_with("deep"); });
  for (std::size_t j = 0; j < folders.size(); ++j) expected[folders[j]] = sorted[j];
  EXPECT_EQ(folders.size(), 5u);
  EXPECT_EQ(sort_items_by_depth(items), expected);
}

// ---- through tsl-invoke ----

TEST_F(RenameFaultsTest, TslInvokeWritesEveryEventAsOneWholeLineBeforeTheReply) {
  const fs::path data = root_ / "data";
  const std::size_t n = 3000;  // many buffers' worth of event lines
  Json items = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    write("d/f" + std::to_string(i), "");
    items.push_back(Json::array({path("d/f" + std::to_string(i)), "g" + std::to_string(i)}));
  }
  std::ofstream(root_ / "calls") << Json{{"cmd", "execute_rename_batch"},
                                         {"args", {{"items", items}, {"strategy", "append_number"}}}}
                                        .dump()
                                 << "\n";
  auto r = testing::run_process({kInvoke, "--data-dir", data.string(), "--calls", (root_ / "calls").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.err);
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) {
    Json expected = Json{{"event", "rename-progress"},
                         {"payload", count < n ? Json::array({count + 1, n, path("d/f" + std::to_string(count))})
                                               : Json::array({n, n, ""})}};
    ASSERT_EQ(line, expected.dump()) << "line " << count;
    ++count;
  }
  EXPECT_EQ(count, n + 1);
  Json reply = Json::parse(r.out)["ok"];
  ASSERT_EQ(reply.size(), n);
  EXPECT_EQ(reply[n - 1], row(path("d/f" + std::to_string(n - 1)), path("d/g" + std::to_string(n - 1)), "success"));
}

// ---- killed between the two steps of a change of letter case ----

// A rename that kills the process right after the item reached its
// temporary name.
int rename_then_die(const char* from, const char* to, bool replace) {
  int r = safe_fs::system_calls().rename(from, to, replace);
  if (r == 0 && std::string_view(to).find("/.tsl-") != std::string_view::npos) ::kill(::getpid(), SIGKILL);
  return r;
}

class CaseChangeKillTest : public RenameFaultsTest {
 protected:
  // Runs the order in a child process that dies between the two steps;
  // the child's journal is the data folder's.
  void run_and_die(const std::string& original, const std::string& new_name, const std::string& strategy) {
    fs::create_directories(data_);
    pid_t pid = ::fork();
    if (pid == 0) {
      if (!safe_fs::open_change_journal(data_)) ::_exit(3);
      const safe_fs::FsCalls dying{&rename_then_die, safe_fs::system_calls().unlink};
      run_rename_batch({{original, new_name}}, strategy, [](auto, auto, auto) {}, dying);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not die between the steps";
  }
  // The next start, as a process of its own.
  void start_again() {
    auto r = testing::run_process({kInvoke, "--data-dir", data_.string(), "get_rule_macros", "{}"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::vector<std::string> temporaries(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& name : listing(rel))
      if (name.starts_with(".tsl-")) out.push_back(name);
    return out;
  }
  std::vector<std::string> journal() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(data_ / "rename-journal")) out.push_back(e.path().filename());
    return out;
  }
  const fs::path data_ = root_ / "data";
};

TEST_F(CaseChangeKillTest, OnExt4AHardLinkedCasePairIsPutBackByTheNextStart) {
  for (const std::string strategy : {"overwrite", "append_number"}) {
    SCOPED_TRACE(strategy);
    write("d/photo.JPG", "picture");
    fs::create_hard_link(path("d/photo.JPG"), path("d/photo.jpg"));
    const ino_t file = inode(path("d/photo.JPG"));
    run_and_die(path("d/photo.JPG"), "photo.jpg", strategy);
    ASSERT_EQ(temporaries("d").size(), 1u);  // the kill left the item under its temporary name
    EXPECT_EQ(journal().size(), 1u);
    start_again();
    // The target name is taken (by the other link), so the rename is undone.
    EXPECT_EQ(listing("d"), (std::vector<std::string>{"photo.JPG", "photo.jpg"}));
    EXPECT_EQ(inode(path("d/photo.JPG")), file);
    EXPECT_EQ(inode(path("d/photo.jpg")), file);
    EXPECT_EQ(journal(), std::vector<std::string>{});
    fs::remove_all(path("d"));
  }
}

TEST_F(CaseChangeKillTest, OnAFatImageTheNextStartFinishesTheRename) {
  if (std::system("command -v mkfs.vfat >/dev/null && command -v fusefat >/dev/null") != 0)
    GTEST_SKIP() << "mkfs.vfat or fusefat is not installed";
  const std::string image = path("fat.img"), mount = path("mnt");
  fs::create_directories(mount);
  if (std::system(("mkfs.vfat -C '" + image + "' 4096 >/dev/null 2>&1").c_str()) != 0 ||
      std::system(("fusefat -o rw+ '" + image + "' '" + mount + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a FAT image here";
  struct Unmount {
    std::string at;
    ~Unmount() { std::system(("fusermount -u '" + at + "' >/dev/null 2>&1").c_str()); }
  } unmount{mount};

  write("mnt/photo.JPG", "picture");
  run_and_die(path("mnt/photo.JPG"), "photo.jpg", "append_number");
  // On FAT the temporary name is the file's only name now.
  ASSERT_EQ(temporaries("mnt").size(), 1u);
  EXPECT_EQ(listing("mnt").size(), 1u);
  start_again();
  EXPECT_EQ(listing("mnt"), std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(read("mnt/photo.jpg"), "picture");
  EXPECT_EQ(journal(), std::vector<std::string>{});
}

TEST_F(CaseChangeKillTest, ATornOrForeignEntryIsHandledSafely) {
  // A torn entry (its rename never began) goes; a locked one belongs to a
  // running instance and stays.
  write("d/x.txt", "x");
  pid_t holder = ::fork();
  if (holder == 0) {
    if (!safe_fs::open_change_journal(data_)) ::_exit(3);
    auto entry = safe_fs::JournalEntry::begin(path("d/x.txt"), path("d/.tsl-held.tmp"), path("d/X.txt"));
    if (!entry) ::_exit(4);
    ::pause();
    ::_exit(0);
  }
  for (int i = 0; i < 500 && (!fs::exists(data_ / "rename-journal") || journal().size() != 1); ++i) ::usleep(10000);
  ASSERT_EQ(journal().size(), 1u);
  std::ofstream(data_ / "rename-journal" / "torn.entry") << "tsl-rename-journal 1";
  std::ofstream(data_ / "rename-journal" / "half.part") << "";
  fs::rename(path("d/x.txt"), path("d/.tsl-held.tmp"));  // as if it were between its steps
  start_again();
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_EQ(listing("d"), std::vector<std::string>{".tsl-held.tmp"});
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  start_again();  // now it is a dead run's entry
  EXPECT_EQ(journal(), std::vector<std::string>{});
  EXPECT_EQ(listing("d"), std::vector<std::string>{"X.txt"});
  EXPECT_EQ(read("d/X.txt"), "x");
}

}  // namespace
}  // namespace tsl
