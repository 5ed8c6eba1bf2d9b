// Names that are not UTF-8 through every command family that reads or
// changes files by a path the page sent: the page only ever has the lossy
// text ("a\uFFFD.txt" for the disk's "a\xFF.txt"). A lone such name is
// reached; beside its twin (a file really named "a\uFFFD.txt") neither is
// touched and the call or row says "Ambiguous name: ..."; a text that reads
// as nothing on disk says "Name not found: ...". Real files, the real
// dispatcher, mutagen as the independent reader of the tags.
#include <gtest/gtest.h>

#include <set>

#include "app/app_commands.h"
#include "db/database.h"
#include "lib/path_text.h"
#include "support/audio_fixtures.h"
#include "support/command_call.h"
#include "support/fs_fixtures.h"

namespace tsl {
namespace {

using namespace tsl::testing;

const std::string kMark = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::string lossy(const std::string& bytes) { return path_text::lossy_text(bytes); }

bool starts_with(const std::string& text, std::string_view head) { return text.rfind(head, 0) == 0; }

class LossyPagePaths : public DatabaseCommandTest {
 protected:
  TempDir tmp;

  std::string p(const std::string& rel) const { return (tmp / rel).string(); }

  // "lone/<name with \xFE>" and "twins/<the same>" beside "twins/<its lossy text>".
  struct Twins {
    std::string lone_text, twins_text, lone_disk, twin_disk, twin_literal;
  };
  Twins twins(const std::string& name_bytes, const std::function<void(const fs::path&)>& make) {
    Twins t{lossy(p("lone/" + name_bytes)), lossy(p("twins/" + name_bytes)), p("lone/" + name_bytes),
            p("twins/" + name_bytes), p("twins/" + lossy(name_bytes))};
    make_dir(tmp / "lone");
    make_dir(tmp / "twins");
    make(t.lone_disk);
    make(t.twin_disk);
    make(t.twin_literal);
    EXPECT_EQ(t.twins_text, t.twin_literal);
    return t;
  }
};

TEST_F(LossyPagePaths, TagCommandsReachTheLoneTrackAndNeverItsTwin) {
  const Twins t = twins("song\xFE.mp3", [&](const fs::path& at) { fs::copy_file(encoded_fixture("mp3"), at); });
  const std::string cover_disk = make_file(tmp / "lone/cover\xFF.png", read_file(image_fixture(tmp, "png"))).string();
  const std::string twin_bytes = read_file(t.twin_disk), literal_bytes = read_file(t.twin_literal);
  auto twins_untouched = [&] {
    EXPECT_TRUE(read_file(t.twin_disk) == twin_bytes) << "the twin changed";
    EXPECT_TRUE(read_file(t.twin_literal) == literal_bytes) << "the file named with U+FFFD changed";
  };

  // write_audio_tags and read_audio_tags.
  EXPECT_EQ(ok("write_audio_tags", {{"path", t.lone_text}, {"tags", {{"title", "Lone"}}}}), nullptr);
  EXPECT_EQ(mutagen_read(t.lone_disk)["title"], "Lone");
  EXPECT_TRUE(starts_with(err("write_audio_tags", {{"path", t.twins_text}, {"tags", {{"title", "X"}}}}),
                          "Ambiguous name: more than one file or folder reads as \"song" + kMark + ".mp3\""));
  twins_untouched();
  EXPECT_EQ(ok("read_audio_tags", {{"path", t.lone_text}})["title"], "Lone");
  EXPECT_TRUE(starts_with(err("read_audio_tags", {{"path", t.twins_text}}), "Ambiguous name: "));
  EXPECT_TRUE(starts_with(err("read_audio_tags", {{"path", p("lone/gone" + kMark + ".mp3")}}), "Name not found: "));

  // read_audio_tags_batch: rows keep the page's texts.
  Json batch = ok("read_audio_tags_batch", {{"paths", {t.lone_text, t.twins_text}}});
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0]["path"], t.lone_text);
  EXPECT_EQ(batch[0]["tags"]["title"], "Lone");
  EXPECT_EQ(batch[1]["path"], t.twins_text);
  EXPECT_TRUE(starts_with(batch[1]["error"].get<std::string>(), "Ambiguous name: ")) << batch[1];

  // inject_audio_art with a lossy image path too, then get_audio_art.
  Json injected = ok("inject_audio_art", {{"audioPaths", {t.lone_text, t.twins_text}}, {"imagePath", lossy(cover_disk)}});
  ASSERT_EQ(injected.size(), 2u);
  EXPECT_EQ(injected[0]["success"], true) << injected[0];
  EXPECT_TRUE(starts_with(injected[1]["error"].get<std::string>(), "Ambiguous name: ")) << injected[1];
  EXPECT_EQ(mutagen_read(t.lone_disk, "art")["count"], 1);
  EXPECT_EQ(ok("get_audio_art", {{"path", t.lone_text}})["mime_type"], "image/png");
  EXPECT_EQ(ok("get_audio_art", {{"path", t.twins_text}}), nullptr);
  twins_untouched();

  // apply_filename_to_tags: the stem is the page's text, the file the one on disk.
  Json applied = ok("apply_filename_to_tags", {{"paths", {t.lone_text, t.twins_text}}, {"template", "%title%"}});
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0]["success"], true) << applied[0];
  EXPECT_TRUE(starts_with(applied[1]["error"].get<std::string>(), "Ambiguous name: ")) << applied[1];
  EXPECT_EQ(mutagen_read(t.lone_disk)["title"], "song" + kMark);

  // clear_audio_tags.
  Json cleared = ok("clear_audio_tags", {{"paths", {t.lone_text, t.twins_text}}});
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(cleared[0], Json({{"path", t.lone_text}, {"success", true}, {"error", nullptr}}));
  EXPECT_TRUE(starts_with(cleared[1]["error"].get<std::string>(), "Ambiguous name: ")) << cleared[1];
  EXPECT_EQ(mutagen_read(t.lone_disk)["title"], nullptr);
  twins_untouched();

  // A file really named with U+FFFD, alone in its folder, is itself.
  make_dir(tmp / "exact");
  fs::copy_file(encoded_fixture("mp3"), tmp / ("exact/song" + kMark + ".mp3"));
  EXPECT_EQ(ok("write_audio_tags", {{"path", p("exact/song" + kMark + ".mp3")}, {"tags", {{"title", "Exact"}}}}), nullptr);
  EXPECT_EQ(mutagen_read(tmp / ("exact/song" + kMark + ".mp3"))["title"], "Exact");
}

TEST_F(LossyPagePaths, ExifAndFileMetadataReadTheLoneFile) {
  const Twins t = twins("photo\xFF.jpg", [&](const fs::path& at) { fs::copy_file(image_fixture(tmp, "jpg"), at); });
  make_file(t.lone_disk, read_file(t.lone_disk) + "longer");  // tells the lone file by its size
  Json meta = ok("get_file_metadata", {{"path", t.lone_text}});
  EXPECT_EQ(meta["path"], t.lone_text);
  EXPECT_EQ(meta["name"], "photo" + kMark + ".jpg");
  EXPECT_EQ(meta["size_bytes"], fs::file_size(t.lone_disk));
  EXPECT_TRUE(starts_with(err("get_file_metadata", {{"path", t.twins_text}}), "Ambiguous name: "));

  Json exif = ok("read_exif", {{"path", t.lone_text}});
  EXPECT_EQ(exif["width"], 16) << exif;
  EXPECT_TRUE(starts_with(err("read_exif", {{"path", t.twins_text}}), "Ambiguous name: "));
  EXPECT_TRUE(starts_with(err("read_exif", {{"path", p("lone/none" + kMark + ".jpg")}}), "Name not found: "));
}

TEST_F(LossyPagePaths, MoveAndCopyBatchesTakeLoneNamesAndRefuseTwins) {
  for (const std::string command : {"execute_move_batch", "execute_copy_batch"}) {
    SCOPED_TRACE(command);
    TempDir t;
    make_file(t / "in/a\xFF.txt", "lone");
    make_file(t / "twins/a\xFF.txt", "bytes");
    make_file(t / ("twins/a" + kMark + ".txt"), "literal");
    make_dir(t / "out\xFD");
    const std::string in = (t / "in").string(), out = lossy((t / "out\xFD").string());
    const std::string lone = in + "/a" + kMark + ".txt", twin = (t / "twins").string() + "/a" + kMark + ".txt";
    Outcome o = call_and_wait(
        app, command,
        {{"items", {{{"source_path", lone}, {"destination_dir", out}}, {{"source_path", twin}, {"destination_dir", out}}}},
         {"strategy", "append_number"}});
    ASSERT_TRUE(o.ok) << o.payload;
    Json rows = Json::parse(o.payload);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], Json({{"original_path", lone}, {"target_path", out + "/a" + kMark + ".txt"}, {"status", "success"}}));
    EXPECT_EQ(rows[1]["original_path"], twin);
    EXPECT_TRUE(starts_with(rows[1]["status"].get<std::string>(), "failed: Ambiguous name: ")) << rows[1];
    // The file keeps its name on disk.
    EXPECT_EQ(read_file(t / "out\xFD/a\xFF.txt"), "lone");
    EXPECT_EQ(fs::exists(t / "in/a\xFF.txt"), command == "execute_copy_batch");
    EXPECT_EQ(read_file(t / "twins/a\xFF.txt"), "bytes");
    EXPECT_EQ(read_file(t / ("twins/a" + kMark + ".txt")), "literal");
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "out\xFD"), fs::directory_iterator()), 1);
  }
}

TEST_F(LossyPagePaths, OrganizerCommandsTakeLossyFoldersAndRemoveWhatTheyListed) {
  make_file(tmp / "src\xFE/a\xFF.jpg", "a");
  make_dir(tmp / "dest\xFD");
  const std::string src = lossy(p("src\xFE")), dest = lossy(p("dest\xFD"));
  Json input = {{"sourcePaths", {src}}, {"destinationDir", dest}, {"mode", "move"}, {"organizeBy", "extension"}};

  Json counted = ok("organizer_count_files", {{"sourcePaths", {src}}, {"fileFilter", ""}});
  EXPECT_EQ(counted["total_files"], 1);
  Json preview = ok("preview_organize", {{"input", input}});
  ASSERT_EQ(preview.size(), 1u);
  EXPECT_EQ(preview[0]["source_path"], src + "/a" + kMark + ".jpg");
  EXPECT_EQ(preview[0]["target_path"], dest + "/jpg/a" + kMark + ".jpg");
  Json result = ok("execute_organize", {{"input", input}});
  EXPECT_EQ(result["moved"], 1) << result;
  EXPECT_EQ(read_file(tmp / "dest\xFD/jpg/a\xFF.jpg"), "a");

  // The source is now an empty folder; the listing shows it as text, and
  // that text removes it.
  Json listed = ok("organizer_list_empty_dirs", {{"sourcePaths", {p("")}}});
  EXPECT_EQ(listed, Json::array({src}));
  Json removed = ok("organizer_remove_empty_dirs", {{"paths", listed}});
  EXPECT_EQ(removed, Json({{"removed", {src}}, {"failed", Json::array()}}));
  EXPECT_FALSE(fs::exists(tmp / "src\xFE"));

  // Twins: both listed under one text, neither removed.
  make_dir(tmp / "twins/empty\xFD");
  make_dir(tmp / ("twins/empty" + kMark));
  const std::string twin = p("twins/empty" + kMark);
  EXPECT_EQ(ok("organizer_list_empty_dirs", {{"sourcePaths", {p("twins")}}}), Json::array({twin, twin}));
  removed = ok("organizer_remove_empty_dirs", {{"paths", {twin}}});
  ASSERT_EQ(removed["failed"].size(), 1u) << removed;
  EXPECT_EQ(removed["failed"][0]["path"], twin);
  EXPECT_TRUE(starts_with(removed["failed"][0]["error"].get<std::string>(), "Ambiguous name: "));
  EXPECT_TRUE(fs::is_directory(tmp / "twins/empty\xFD"));
  EXPECT_TRUE(fs::is_directory(tmp / ("twins/empty" + kMark)));
  EXPECT_TRUE(starts_with(err("preview_organize", {{"input", {{"sourcePaths", {twin}}, {"destinationDir", dest},
                                                              {"mode", "copy"}, {"organizeBy", "extension"}}}}),
                          "Ambiguous name: "));
}

TEST_F(LossyPagePaths, ListingAndIndexCommandsFindLossyPaths) {
  make_file(tmp / "pics\xFE/a\xFF.jpg", "a");
  make_file(tmp / "pics\xFE/b.jpg", "b");
  const std::string folder = lossy(p("pics\xFE")), file = folder + "/a" + kMark + ".jpg";

  Json listed = ok("list_files_from_paths", {{"paths", {file, folder}}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["path"], file);
  EXPECT_EQ(listed[1]["path"], folder);
  std::set<std::string> in_folder;
  for (const auto& e : ok("list_files_from_folder", {{"input", {{"folderPath", folder}, {"recursive", false}}}}))
    in_folder.insert(e["path"]);
  EXPECT_EQ(in_folder, (std::set<std::string>{file, folder + "/b.jpg"}));

  const std::string session = "5d3c6f0e-8a4b-4c1d-9e2f-1a2b3c4d5e6f";
  Json scanned = ok("scan_folder_to_index",
                    {{"input", {{"sessionId", session}, {"folderPath", folder}, {"recursive", true}}}});
  EXPECT_EQ(scanned["totalFiles"], 2);
  Json chosen = ok("index_paths_into_files_index", {{"input", {{"sessionId", session}, {"paths", {file}}}}});
  EXPECT_EQ(chosen["totalFiles"], 1);
  Json dirs = ok("scan_folders_to_index",
                 {{"input", {{"sessionId", session}, {"folderPaths", {folder}}, {"recursive", false}}}});
  EXPECT_EQ(dirs["totalFiles"], 1);

  make_dir(tmp / ("pics" + kMark));  // now two folders read as one text
  EXPECT_TRUE(starts_with(err("list_files_from_folder", {{"input", {{"folderPath", folder}, {"recursive", true}}}}),
                          "Ambiguous name: "));
  EXPECT_TRUE(starts_with(err("scan_folder_to_index",
                              {{"input", {{"sessionId", session}, {"folderPath", folder}, {"recursive", true}}}}),
                          "Ambiguous name: "));
}

TEST_F(LossyPagePaths, LibraryCommandsReadALossyLibraryPath) {
  const std::string track = make_file(tmp / "Music/one.mp3", "x").string();
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict>"
      "<key>1</key><dict><key>Track ID</key><integer>1</integer><key>Location</key><string>file://" +
      track + "</string></dict></dict></dict></plist>\n";
  make_file(tmp / "Library\xFF.xml", xml);
  const std::string text = lossy(p("Library\xFF.xml"));
  EXPECT_EQ(ok("list_tracks_from_itunes_xml", {{"xmlPath", text}}), Json::array({track}));
  EXPECT_EQ(ok("list_tracks_from_itunes_library", {{"libraryPath", text}}), Json::array({track}));
  make_file(tmp / ("Library" + kMark + ".xml"), xml);
  EXPECT_TRUE(starts_with(err("list_tracks_from_itunes_xml", {{"xmlPath", text}}), "Ambiguous name: "));
}

}  // namespace
}  // namespace tsl
