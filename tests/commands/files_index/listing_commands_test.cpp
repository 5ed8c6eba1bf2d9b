#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_commands.h"
#include "support/command_call.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;

class ListingCommands : public CommandTest {
 protected:
  TempDir tmp;

  std::string p(const std::string& rel) const { return (tmp / rel).string(); }

  Json folder(const std::string& path, bool recursive, Json filter = nullptr) {
    return ok("list_files_from_folder", {{"input", {{"folderPath", path}, {"recursive", recursive}, {"extensionFilter", filter}}}});
  }
};

Json row(const std::string& path, const std::string& name, const std::string& ext, const std::string& dir) {
  return {{"path", path}, {"name", name}, {"extension", ext}, {"dir", dir}};
}

// The file names of the rows, sorted (listing order is the file system's).
std::vector<std::string> names_of(const Json& rows) {
  std::vector<std::string> out;
  // Cuts the folder and one separator off the path: "/t/a.jpg" with dir "/t" gives substr(3),
  // "a.jpg". The `name` field would not do, as it lacks the extension and is empty for names that
  // are not text. This needs a dir without a trailing slash, so it does not fit rows directly
  // under "/".
  for (const auto& r : rows) out.push_back(r["path"].get<std::string>().substr(r["dir"].get<std::string>().size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(ListingCommands, PathsBecomeFileAndFolderRowsInInputOrder) {
  make_file(tmp / "a.jpg");
  // A folder with a dot in its name shows the difference from files: its row keeps the full name
  // "Vol.3" and still reports the extension "3", while a.jpg is split into "a" and "jpg".
  make_dir(tmp / "Vol.3");
  make_file(tmp / "$Recycle.Bin" / "x.jpg");
  fs::create_symlink(tmp / "a.jpg", tmp / "link.jpg");
  fs::create_directory_symlink(tmp / "Vol.3", tmp / "linkdir");
  fs::create_symlink(tmp / "gone", tmp / "broken");
  // Nine paths go in and six rows come out: the missing path, the file under $Recycle.Bin and the
  // broken link are dropped without an error. a.jpg is given twice and gives two rows, so
  // duplicates are kept.
  Json reply = ok("list_files_from_paths",
                  {{"paths", {p("Vol.3"), p("a.jpg"), p("missing"), p("$Recycle.Bin/x.jpg"), p("a.jpg"), p("link.jpg"),
                              p("linkdir"), p("broken"), "/"}}});
  // Links are listed under their own names, not those of their targets, and the root has neither
  // name, extension nor dir. Comparing the whole array also pins the order, which must follow the
  // input.
  Json expected = {row(p("Vol.3"), "Vol.3", "3", tmp.path().string()),
                   row(p("a.jpg"), "a", "jpg", tmp.path().string()),
                   row(p("a.jpg"), "a", "jpg", tmp.path().string()),
                   row(p("link.jpg"), "link", "jpg", tmp.path().string()),
                   row(p("linkdir"), "linkdir", "", tmp.path().string()),
                   row("/", "", "", "")};
  EXPECT_EQ(reply, expected);
  EXPECT_EQ(ok("list_files_from_paths", {{"paths", Json::array()}}), Json::array());
}

TEST_F(ListingCommands, PathsArgumentErrorsComeFromTheCommandLayer) {
  EXPECT_EQ(err("list_files_from_paths", Json::object()),
            "invalid args `paths` for command `list_files_from_paths`: command list_files_from_paths missing required key paths");
  // One element of the wrong type refuses the whole call, although the first element is a good
  // string.
  EXPECT_EQ(err("list_files_from_paths", {{"paths", {"a", 1}}}),
            "invalid args `paths` for command `list_files_from_paths`: invalid type: integer `1`, expected a string");
}

TEST_F(ListingCommands, APathWithANulInsideNamesNothing) {
  make_file(tmp / "a.txt");
  // Read up to the NUL, these would name the folder and a.txt.
  std::string folder_then_more = tmp.path().string() + std::string("\0/x", 3);
  std::string file_then_more = p("a.txt") + std::string("\0.jpg", 5);
  EXPECT_EQ(ok("list_files_from_paths", {{"paths", {folder_then_more, file_then_more}}}), Json::array());
  EXPECT_EQ(err("list_files_from_folder", {{"input", {{"folderPath", folder_then_more}, {"recursive", true}}}}),
            "Not a directory");
}

TEST_F(ListingCommands, FolderThatIsNoFolderIsRefused) {
  make_file(tmp / "file.txt");
  // The empty string is refused like a file or a missing path; it does not stand for the current
  // folder. Both modes must refuse before any walk, so that a recursive listing does not answer
  // with an empty array here.
  for (auto path : {p("file.txt"), p("missing"), std::string()})
    for (bool recursive : {false, true})
      EXPECT_EQ(err("list_files_from_folder", {{"input", {{"folderPath", path}, {"recursive", recursive}}}}), "Not a directory");
}

TEST_F(ListingCommands, FolderInputIsReadByTheRecordRules) {
  make_file(tmp / "a.txt");
  EXPECT_EQ(err("list_files_from_folder", {{"input", {{"folderPath", tmp.path().string()}}}}),
            "invalid args `input` for command `list_files_from_folder`: missing field `recursive`");
  EXPECT_EQ(err("list_files_from_folder", {{"input", {{"folderPath", tmp.path().string()}, {"recursive", 1}}}}),
            "invalid args `input` for command `list_files_from_folder`: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(err("list_files_from_folder", {{"input", "x"}}),
            "invalid args `input` for command `list_files_from_folder`: invalid type: string \"x\", expected struct ListFilesFromFolderInput");
  // The input may also be an array, read by position: folder path, recursive, extension filter.
  EXPECT_EQ(ok("list_files_from_folder", {{"input", {tmp.path().string(), false, nullptr}}}).size(), 1u);
  // An unknown key is ignored, in contrast to a missing or mistyped one.
  EXPECT_EQ(ok("list_files_from_folder", {{"input", {{"folderPath", tmp.path().string()}, {"recursive", false}, {"extra", 1}}}}).size(), 1u);
}

TEST_F(ListingCommands, ExtensionFilterIsOneLowerCasedExtension) {
  // README and .jpg have no extension at all, since a leading dot starts the name. They are
  // therefore left out both by the "jpg" filter and by the "." filter, which does match "e.".
  for (auto name : {"a.jpg", "B.JpG", "c.jpeg", "README", "d.png", "e.", "f.\xFF", ".jpg"}) make_file(tmp / name);
  using V = std::vector<std::string>;
  for (bool recursive : {false, true}) {
    // The filter loses its leading dot and case is ignored on both sides. The expected names are
    // in byte order, so the capital B sorts before the small a.
    EXPECT_EQ(names_of(folder(tmp.path().string(), recursive, ".JPG")), (V{"B.JpG", "a.jpg"}));
    // A comma does not separate extensions: the text is taken as a single extension, which no file
    // here has.
    EXPECT_EQ(names_of(folder(tmp.path().string(), recursive, "jpg,png")), V{});
    // An empty filter means no filter, just like null on the next line, so all eight files come
    // back.
    EXPECT_EQ(folder(tmp.path().string(), recursive, "").size(), 8u);
    EXPECT_EQ(folder(tmp.path().string(), recursive).size(), 8u);
    // One dot: the empty extension, which an invalid extension counts as.
    EXPECT_EQ(names_of(folder(tmp.path().string(), recursive, ".")), (V{"e.", "f.\xEF\xBF\xBD"}));
  }
}

TEST_F(ListingCommands, RecursiveWalksSubFoldersAndLeavesLinksOut) {
  make_file(tmp / "top.txt");
  make_file(tmp / "sub" / "inner.txt");
  fs::create_symlink(tmp / "top.txt", tmp / "link.txt");
  fs::create_directory_symlink(tmp / "sub", tmp / "linkdir");
  using V = std::vector<std::string>;
  // The two modes treat a linked file differently: one level lists link.txt, the recursive walk
  // leaves it out. Neither mode gives rows for folders.
  EXPECT_EQ(names_of(folder(tmp.path().string(), false)), (V{"link.txt", "top.txt"}));
  // inner.txt appears once; following linkdir would have listed it a second time.
  EXPECT_EQ(names_of(folder(tmp.path().string(), true)), (V{"inner.txt", "top.txt"}));
  // Rows are whole file rows with the folder text joined by one separator.
  Json rows = folder(p("sub") + "/", true);
  EXPECT_EQ(rows, Json::array({row(p("sub") + "/inner.txt", "inner", "txt", p("sub"))}));
}

TEST_F(ListingCommands, AFolderInsideATrashFolderListsAsEmpty) {
  make_file(tmp / ".Trash-1000" / "files" / "a.jpg");
  make_file(tmp / ".Trash-1000" / "files" / "deep" / "b.jpg");
  // The trash test covers the folders above the one asked for, so naming the inner folder directly
  // does not get round it. The reply is an empty list, not an error.
  EXPECT_EQ(folder(p(".Trash-1000/files"), false), Json::array());
  EXPECT_EQ(folder(p(".Trash-1000/files"), true), Json::array());
  // Walking from above still descends but drops every file below.
  make_file(tmp / "keep.jpg");
  EXPECT_EQ(names_of(folder(tmp.path().string(), true)), std::vector<std::string>{"keep.jpg"});
}

TEST_F(ListingCommands, NamesThatAreNotTextGiveLossyPathsAndEmptyNames) {
  make_file(tmp / "bad\xFF.txt");
  Json rows = folder(tmp.path().string(), true);
  // The byte FF is not valid UTF-8, so the path shows the replacement character in its place and
  // `name` is left empty. The extension is valid on its own and is kept.
  EXPECT_EQ(rows, Json::array({row(tmp.path().string() + "/bad\xEF\xBF\xBD.txt", "", "txt", tmp.path().string())}));
}

TEST_F(ListingCommands, AnUnreadableFolderFailsOneLevelAndIsEmptyRecursively) {
  make_file(tmp / "locked" / "a.txt");
  make_file(tmp / "b.txt");
  if (!make_unlistable(tmp / "locked")) GTEST_SKIP() << "this system lets the thread list a mode-000 folder";
  ScopedNoDacOverride guard;  // sync commands run on this thread
  // The `folder` helper expects success, so the call is made directly. Listing one level passes
  // the system's error text on.
  auto one = call_command(app, "list_files_from_folder", {{"input", {{"folderPath", p("locked")}, {"recursive", false}}}});
  EXPECT_FALSE(one.ok);
  EXPECT_EQ(one.text, "Permission denied (os error 13)");
  // The recursive walk skips what it cannot read, even its starting folder, so the same folder now
  // gives success with no rows.
  auto rec = call_command(app, "list_files_from_folder", {{"input", {{"folderPath", p("locked")}, {"recursive", true}}}});
  EXPECT_TRUE(rec.ok);
  EXPECT_EQ(rec.json(), Json::array());
  // From above, the unreadable sub-folder contributes nothing.
  auto above = call_command(app, "list_files_from_folder", {{"input", {{"folderPath", tmp.path().string()}, {"recursive", true}}}});
  EXPECT_EQ(names_of(above.json()), std::vector<std::string>{"b.txt"});
}

}  // namespace
}  // namespace tsl
