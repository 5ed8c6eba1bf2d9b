#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "app/app_commands.h"
#include "commands/file_metadata/file_metadata.h"
#include "support/command_call.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;

class FileMetadataCommand : public CommandTest {
 protected:
  TempDir tmp;

  Json metadata(const std::string& path) { return ok("get_file_metadata", {{"path", path}}); }
};

// Sets the modification time (and access time) of `p` to `secs`.
void set_mtime(const fs::path& p, time_t secs) {
  // The first entry is the access time and the second the modification time, both in whole
  // seconds.
  struct timeval times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimes(p.c_str(), times), 0);
}

TEST_F(FileMetadataCommand, FileRecordHasEveryFieldFromTheFileSystem) {
  auto file = make_file(tmp / "holiday photos" / "IMG_0001.JPG", std::string(1234567, 'x'));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  Json m = metadata(file.string());
  EXPECT_EQ(m["path"], file.string());
  EXPECT_EQ(m["name"], "IMG_0001.JPG");
  EXPECT_EQ(m["directory"], (tmp / "holiday photos").string());
  EXPECT_EQ(m["size_bytes"], 1234567);
  EXPECT_EQ(m["size_formatted"], "1.2 MB");
  EXPECT_EQ(m["extension"], "JPG");
  EXPECT_EQ(m["modified_secs"], static_cast<std::int64_t>(st.st_mtime));
  // The temporary folder's file system may or may not keep birth times;
  // when it does, a file made just now was born within the last minute.
  if (!m["created_secs"].is_null()) EXPECT_NEAR(m["created_secs"].get<double>(), static_cast<double>(::time(nullptr)), 60);
  std::vector<std::string> keys;
  for (auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "directory", "size_bytes", "size_formatted", "extension",
                                            "created_secs", "modified_secs"}));
}

TEST_F(FileMetadataCommand, EdgesOfSizeNameAndTime) {
  auto empty = make_file(tmp / "empty");
  Json e = metadata(empty.string());
  EXPECT_EQ(e["size_bytes"], 0);
  EXPECT_EQ(e["size_formatted"], "0 B");
  EXPECT_EQ(e["extension"], "");
  EXPECT_EQ(e["name"], "empty");

  auto folder = make_dir(tmp / "Vol.3");
  Json f = metadata(folder.string());
  EXPECT_EQ(f["name"], "Vol.3");
  EXPECT_EQ(f["extension"], "3");
  EXPECT_EQ(f["directory"], tmp.path().string());
  EXPECT_TRUE(f["modified_secs"].is_number_integer());

  auto future = make_file(tmp / "future.txt", "x");
  set_mtime(future, 4102444800);  // 2100-01-01
  EXPECT_EQ(metadata(future.string())["modified_secs"], 4102444800);

  auto old = make_file(tmp / "old.txt", "x");
  set_mtime(old, -86400 * 365);  // 1969-01-01
  EXPECT_EQ(metadata(old.string())["modified_secs"], -86400 * 365);
}

TEST_F(FileMetadataCommand, NameThatIsNotUtf8GivesReadableTexts) {
  std::string raw = (tmp.path() / "caf\xE9.txt").string();
  make_file(raw, "abc");
  // The page sends UTF-8 only, but a path handed on inside the core may carry
  // the raw bytes; the reply must still be valid JSON text.
  Json m = metadata(raw);
  EXPECT_EQ(m["name"], "caf\xEF\xBF\xBD.txt");
  EXPECT_EQ(m["path"], (tmp.path() / "caf\xEF\xBF\xBD.txt").string());
  EXPECT_EQ(m["extension"], "txt");
  EXPECT_EQ(m["size_bytes"], 3);
  EXPECT_EQ(m["size_formatted"], "3 B");
}

TEST_F(FileMetadataCommand, FailuresCarryTheFileSystemText) {
  // The texts pair the system's message with its errno: 2 for a missing entry, 22 for an invalid
  // argument. The length 3 is passed explicitly because the string would otherwise end at its zero
  // byte.
  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{{"path", (tmp / "missing.jpg").string()}}, "No such file or directory (os error 2)"},
      {{{"path", (tmp / "missing" / "deeper.jpg").string()}}, "No such file or directory (os error 2)"},
      {{{"path", ""}}, "No such file or directory (os error 2)"},
      {{{"path", std::string("a\0b", 3)}}, "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto r = call_command(app, "get_file_metadata", c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.text, c.text);
  }
  // Here a plain file stands where the path needs a folder, which gives errno 20 rather than 2.
  make_file(tmp / "plain", "x");
  auto under_file = call_command(app, "get_file_metadata", {{"path", (tmp / "plain" / "x").string()}});
  EXPECT_EQ(under_file.text, "Not a directory (os error 20)");
  // Bad arguments fail as well; for a missing key the text must name it, for a wrong type only the
  // failure is checked.
  auto missing_key = call_command(app, "get_file_metadata", Json::object());
  EXPECT_FALSE(missing_key.ok);
  EXPECT_NE(missing_key.text.find("missing required key path"), std::string::npos) << missing_key.text;
  auto wrong_type = call_command(app, "get_file_metadata", {{"path", 5}});
  EXPECT_FALSE(wrong_type.ok);
}

TEST(FormatSize, OneRuleForEverySize) {
  // Units step by 1024, and a value that would round to 1024.0 moves up a unit. The limit is
  // 1023.95 * 1024 = 1048524.8, so 1048525 is the first size shown in MB. The largest 64-bit value
  // is just under 16 * 2^60 and rounds to 16.0 EB.
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1075, "1.0 KB"},           // 1.0498
      {1076, "1.1 KB"},           // 1.0508, rounds up
      {1048063, "1023.5 KB"},     // stays in KB below 1023.95
      {1048525, "1.0 MB"},        // would round to 1024.0 KB
      {1234567, "1.2 MB"},
      {1073741824, "1.0 GB"},
      {5ull << 40, "5.0 TB"},
      {UINT64_MAX, "16.0 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tsl
