// preview_organize and organizer_count_files through the real dispatcher on
// real trees: which files are taken, their folders, the destination rules
// and the argument and input errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "support/command_call.h"
#include "app/app_commands.h"
#include "support/fs_fixtures.h"
#include "support/process.h"

namespace tsl {
namespace {

using namespace tsl::testing;

// Asks for an organize plan or a file count over small trees and checks which files are taken,
// which folder each would go to and which inputs are refused. A test builds its tree, makes a
// request with input(), and hands it to preview(), which turns the reply into sorted one-line
// texts that can be compared as a list. Requests that must fail go through preview_error(), which
// takes the complete argument object so that "input" itself can be left out. The tests share no
// state, since gtest gives each one a new app and temporary folder.
class OrganizerPlan : public ::testing::Test {
 protected:
  App app{nullptr, app_commands()};
  TempDir tmp;

  std::string p(const std::string& rel) const { return (tmp / rel).string(); }

  Json input(std::vector<std::string> sources, const std::string& destination, Json extra = Json::object()) {
    Json in = {{"sourcePaths", sources}, {"destinationDir", destination}, {"mode", "move"}, {"organizeBy", "extension"}};
    // Keys in extra replace the defaults or add to them, so a test states just what differs. A key
    // cannot be removed this way.
    in.update(extra);
    return in;
  }

  // The preview's rows as "source -> target [folder]" texts relative to the
  // temporary folder, sorted (the walk order is the file system's).
  std::vector<std::string> preview(Json in) {
    auto r = call_command(app, "preview_organize", {{"input", std::move(in)}});
    EXPECT_TRUE(r.ok) << r.text;
    std::vector<std::string> out;
    const std::string base = tmp.path().string() + "/";
    for (const auto& row : r.json()) {
      auto rel = [&](const Json& v) {
        std::string s = v.get<std::string>();
        // rfind with position 0 matches only at the start, so this strips the temporary folder as
        // a prefix. A path elsewhere, such as one in a second TempDir, stays absolute.
        return s.rfind(base, 0) == 0 ? s.substr(base.size()) : s;
      };
      out.push_back(rel(row["source_path"]) + " -> " + rel(row["target_path"]) + " [" +
                    row["folder"].get<std::string>() + "]");
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string preview_error(Json args) {
    auto r = call_command(app, "preview_organize", std::move(args));
    EXPECT_FALSE(r.ok) << r.text;
    return r.text;
  }

  using Rows = std::vector<std::string>;
};

TEST_F(OrganizerPlan, ExtensionFoldersSkipTrashLinksAndOtherKinds) {
  make_file(tmp / "src/a.JPG");
  make_file(tmp / "src/b.png");
  make_file(tmp / "src/README");
  // A name that ends in a dot has nothing after it to serve as an extension, so it is grouped with
  // README.
  make_file(tmp / "src/dot.");
  make_file(tmp / "src/sub/c.jpg");
  // Trash and system folders are left out both directly under the source and further down, as
  // $RECYCLE.BIN inside sub shows.
  make_file(tmp / "src/.Trash-1000/d.jpg");
  make_file(tmp / "src/sub/$RECYCLE.BIN/e.jpg");
  make_file(tmp / "src/System Volume Information/f.jpg");
  // The links and the pipe have names that would otherwise qualify, so only their kind can keep
  // them out. Following linkdir would also have listed c.jpg by a second route.
  fs::create_symlink(tmp / "src/a.JPG", tmp / "src/link.jpg");
  fs::create_directory_symlink(tmp / "src/sub", tmp / "src/linkdir");
  ASSERT_EQ(::mkfifo(p("src/pipe.jpg").c_str(), 0644), 0);
  make_dir(tmp / "dest");

  // The folder name is the extension in lower case while the file keeps its own spelling: a.JPG
  // goes to jpg/a.JPG. README comes first because the sort compares bytes, and capitals precede
  // small letters.
  EXPECT_EQ(preview(input({p("src")}, p("dest"))),
            (Rows{"src/README -> dest/no_extension/README [no_extension]",
                  "src/a.JPG -> dest/jpg/a.JPG [jpg]",
                  "src/b.png -> dest/png/b.png [png]",
                  "src/dot. -> dest/no_extension/dot. [no_extension]",
                  "src/sub/c.jpg -> dest/jpg/c.jpg [jpg]"}));
  // Without recursion sub/c.jpg drops out and the files directly in src stay.
  EXPECT_EQ(preview(input({p("src")}, p("dest"), {{"recursive", false}})),
            (Rows{"src/README -> dest/no_extension/README [no_extension]",
                  "src/a.JPG -> dest/jpg/a.JPG [jpg]",
                  "src/b.png -> dest/png/b.png [png]",
                  "src/dot. -> dest/no_extension/dot. [no_extension]"}));
  // The folder scan's filter text: trimmed, dots stripped, case folded; a
  // file without an extension never passes a filter.
  EXPECT_EQ(preview(input({p("src")}, p("dest"), {{"fileFilter", " .JPG, ,PNG"}})),
            (Rows{"src/a.JPG -> dest/jpg/a.JPG [jpg]",
                  "src/b.png -> dest/png/b.png [png]",
                  "src/sub/c.jpg -> dest/jpg/c.jpg [jpg]"}));
  // A source that is itself a trash folder gives nothing.
  EXPECT_EQ(preview(input({p("src/.Trash-1000")}, p("dest"))), Rows{});
}

TEST_F(OrganizerPlan, DestinationInsideASourceIsNeverWalkedAndFilesInPlaceStay) {
  make_file(tmp / "src/a.jpg");
  make_file(tmp / "src/sorted/jpg/old.jpg");
  // This file is in the wrong folder, yet it must not appear in the plan below, because the
  // destination is not walked when it lies inside a source.
  make_file(tmp / "src/sorted/misplaced.png");
  EXPECT_EQ(preview(input({p("src")}, p("src/sorted"))), (Rows{"src/a.jpg -> src/sorted/jpg/a.jpg [jpg]"}));

  // Destination = source: files already in their folder are left alone, the
  // others move between the folders.
  TempDir other;
  make_file(other / "jpg/in_place.jpg");
  make_file(other / "jpg/wrong.png");
  make_file(other / "top.jpg");
  // The destination ends in a slash here; it must still count as the same folder as the source,
  // and the target paths must not contain a double slash.
  Rows rows = preview(input({other.path().string()}, other.path().string() + "/"));
  EXPECT_EQ(rows, (Rows{other.path().string() + "/jpg/wrong.png -> " + other.path().string() + "/png/wrong.png [png]",
                        other.path().string() + "/top.jpg -> " + other.path().string() + "/jpg/top.jpg [jpg]"}));

  // A source inside the destination: its files already in place stay.
  make_file(tmp / "d2/jpg/x.jpg");
  // With d2/jpg as the source and d2 as the destination, x.jpg would land where it already is and
  // is left out. y.txt belongs in d2/txt and is listed.
  make_file(tmp / "d2/jpg/y.txt");
  EXPECT_EQ(preview(input({p("d2/jpg")}, p("d2"))), (Rows{"d2/jpg/y.txt -> d2/txt/y.txt [txt]"}));
}

// Names are any bytes: the reply is valid JSON, ill-formed UTF-8 repaired
// with U+FFFD, control characters and quotes escaped.
TEST_F(OrganizerPlan, AnyFileNameGivesAValidReply) {
  // The byte FF cannot occur in UTF-8. In the reply it becomes U+FFFD, the bytes EF BF BD, in both
  // the source and the target path.
  make_file(tmp / "src/bad\xff.JPG");
  // The extension is the two-byte letter C3 A9, which is valid UTF-8 and must come through
  // unchanged as the folder name.
  make_file(tmp / "src/tab\t\"q\".\xc3\xa9");
  make_dir(tmp / "dest");
  EXPECT_EQ(preview(input({p("src")}, p("dest"))),
            (Rows{"src/bad\xef\xbf\xbd.JPG -> dest/jpg/bad\xef\xbf\xbd.JPG [jpg]",
                  "src/tab\t\"q\".\xc3\xa9 -> dest/\xc3\xa9/tab\t\"q\".\xc3\xa9 [\xc3\xa9]"}));
}

TEST_F(OrganizerPlan, OverlappingSourcesGiveEachFileOnce) {
  make_file(tmp / "src/a.jpg");
  make_file(tmp / "src/sub/b.jpg");
  make_dir(tmp / "dest");
  // b.jpg can be reached through three of the given sources and a.jpg through two. The nested
  // source comes first, so the check does not depend on the parent being walked before it.
  EXPECT_EQ(preview(input({p("src/sub"), p("src"), p("src")}, p("dest"))),
            (Rows{"src/a.jpg -> dest/jpg/a.jpg [jpg]", "src/sub/b.jpg -> dest/jpg/b.jpg [jpg]"}));
}

// Photos go by the EXIF date taken; other files, and photos without one, by
// their modification month.
TEST_F(OrganizerPlan, DateFoldersComeFromTheDateTakenElseTheModificationTime) {
  make_dir(tmp / "src");
  make_dir(tmp / "dest");
  for (const char* name : {"dated.jpg", "undated.jpg"})
    ASSERT_EQ(run_process({"/usr/bin/convert", "-size", "16x16", "xc:steelblue", p(std::string("src/") + name)}).status,
              0);
  ASSERT_EQ(run_process({"/usr/bin/exiv2", "-M", "set Exif.Photo.DateTimeOriginal 2019:08:20 10:00:00", p("src/dated.jpg")})
                .status,
            0);
  // The fixture, read back by an independent reader.
  ProcessResult check = run_process({"/usr/bin/exiftool", "-s3", "-DateTimeOriginal", p("src/dated.jpg")});
  // If the date were not in the picture, this stops the test before the plan is blamed for a bad
  // fixture.
  ASSERT_EQ(check.out, "2019:08:20 10:00:00\n");
  make_file(tmp / "src/notes.txt");
  // The extension says photo but the content is text, so no date can be read and the file must
  // fall back to its modification time.
  make_file(tmp / "src/fake.jpg", "not an image");
  auto set_mtime = [&](const std::string& rel, int year, int month) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so the call with 2021 and 3 stores 121 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = 15;  // mid-month: the same month in every time zone
    t.tm_hour = 12;
    struct timespec times[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p(rel).c_str(), times, 0), 0);
  };
  // The times are set after the image tools have run, since rewriting dated.jpg would change its
  // time again. It gets March 2021 like the others, so the folder 2019/08 can come only from the
  // EXIF date.
  for (const char* rel : {"src/dated.jpg", "src/undated.jpg", "src/fake.jpg"}) set_mtime(rel, 2021, 3);
  set_mtime("src/notes.txt", 1999, 12);
  EXPECT_EQ(preview(input({p("src")}, p("dest"), {{"organizeBy", "date"}})),
            (Rows{"src/dated.jpg -> dest/2019/08/dated.jpg [2019/08]",
                  "src/fake.jpg -> dest/2021/03/fake.jpg [2021/03]",
                  "src/notes.txt -> dest/1999/12/notes.txt [1999/12]",
                  "src/undated.jpg -> dest/2021/03/undated.jpg [2021/03]"}));
}

TEST_F(OrganizerPlan, BadInputIsRefusedBeforeAnyWalk) {
  make_file(tmp / "src/a.jpg");
  make_file(tmp / "file.txt");
  make_dir(tmp / "dest");
  // Faults in the shape of the argument carry this prefix; faults in its values, such as a missing
  // folder, are reported as plain text.
  const std::string arg_error = "invalid args `input` for command `preview_organize`: ";
  struct Case {
    const char* what;
    Json args;
    std::string error;
  };
  // Most rows take a working request and spoil one thing in it. The row without "mode" is written
  // out in full because input() always puts that key in. In the missing-source row one good folder
  // stands beside the missing one, and the whole request is still refused.
  const Case cases[] = {
      {"no input", Json::object(), "invalid args `input` for command `preview_organize`: command preview_organize "
                                   "missing required key input"},
      {"input not a record", {{"input", 5}}, arg_error + "invalid type: integer `5`, expected struct OrganizeInput"},
      {"sources not a list", {{"input", input({}, p("dest"), {{"sourcePaths", "x"}})}},
       arg_error + "invalid type: string \"x\", expected a sequence"},
      {"no mode", {{"input", {{"sourcePaths", Json::array()}, {"destinationDir", p("dest")}, {"organizeBy", "date"}}}},
       arg_error + "missing field `mode`"},
      {"unknown mode", {{"input", input({p("src")}, p("dest"), {{"mode", "teleport"}})}},
       arg_error + "unknown variant `teleport`, expected `move` or `copy`"},
      {"unknown grouping", {{"input", input({p("src")}, p("dest"), {{"organizeBy", "size"}})}},
       arg_error + "unknown variant `size`, expected `extension` or `date`"},
      {"null recursive", {{"input", input({p("src")}, p("dest"), {{"recursive", nullptr}})}},
       arg_error + "invalid type: null, expected a boolean"},
      {"missing destination", {{"input", input({p("src")}, p("nowhere"))}}, "Destination directory does not exist"},
      {"destination is a file", {{"input", input({p("src")}, p("file.txt"))}}, "Destination directory does not exist"},
      {"relative destination", {{"input", input({p("src")}, "dest")}},
       "Invalid path: \"dest\" is not an absolute path"},
      {"NUL in destination", {{"input", input({p("src")}, p("dest") + std::string("\0x", 2))}},
       "Invalid path: a path cannot contain a NUL character"},
      {"missing source", {{"input", input({p("src"), p("gone")}, p("dest"))}},
       "Source folder does not exist: " + p("gone")},
      {"source is a file", {{"input", input({p("file.txt")}, p("dest"))}}, "Source is not a directory: " + p("file.txt")},
      {"relative source", {{"input", input({"src"}, p("dest"))}}, "Invalid path: \"src\" is not an absolute path"},
  };
  // The label in the first column is printed on a mismatch, since several rows expect the same
  // text.
  for (const auto& c : cases) EXPECT_EQ(preview_error(c.args), c.error) << c.what;
}

TEST_F(OrganizerPlan, CountsFilesMatchesAndExtensions) {
  make_file(tmp / "src/a.JPG");
  make_file(tmp / "src/b.jpg");
  make_file(tmp / "src/sub/c.png");
  make_file(tmp / "src/sub/README");
  // A folder named plain .Trash, without a user number, is passed over as well, so d.jpg appears
  // in none of the counts.
  make_file(tmp / "src/.Trash/d.jpg");
  make_file(tmp / "other/e.png");
  auto count = [&](std::vector<std::string> sources, const std::string& filter) {
    auto r = call_command(app, "organizer_count_files", {{"sourcePaths", sources}, {"fileFilter", filter}});
    EXPECT_TRUE(r.ok) << r.text;
    return r.json();
  };
  // Unlike the preview, the count ignores a missing or relative source. The total is four files
  // from src and one from other, and a.JPG and b.jpg share the key "jpg".
  EXPECT_EQ(count({p("src"), p("other"), p("missing"), "relative"}, ""),
            Json({{"total_files", 5}, {"matching_files", 5},
                  {"by_extension", {{"jpg", 2}, {"no_extension", 1}, {"png", 2}}}}));
  // The filter does not lower the total, which stays at 4. It narrows matching_files and
  // by_extension to the two .jpg files.
  EXPECT_EQ(count({p("src")}, "jpg"),
            Json({{"total_files", 4}, {"matching_files", 2}, {"by_extension", {{"jpg", 2}}}}));
  // The filter has no default: a caller that wants every file passes an empty text, as the first
  // count does.
  auto r = call_command(app, "organizer_count_files", {{"sourcePaths", {p("src")}}});
  EXPECT_EQ(r.text, "invalid args `fileFilter` for command `organizer_count_files`: command organizer_count_files "
                    "missing required key fileFilter");
}

}  // namespace
}  // namespace tsl
