// bench_audio_tags: the Music Fixer's tag commands against peers in the
// same run.
//
//   build/bin/bench_audio_tags [--dir DIR] [--passes N]
//
// The files are made under DIR (default: a folder in the temporary folder,
// kept between runs) unless they are already there: 1,000 MP3 and 1,000
// FLAC files (one-second tones from sox, lame and flac) carrying all eleven
// fields. Figures, each the median of N passes (default 5), warm cache:
//  * read_audio_tags_batch over the 2,000 paths through the real dispatcher
//    (JSON reply included), against a loop of Debian's python3-mutagen
//    reading the same eleven fields of the same files (the loop alone,
//    interpreter start-up left out); goal: at least 5x faster;
//  * write_audio_tags (a new title, with the safe save: copy, verify, flush,
//    rename) over 200 of each kind through the dispatcher, against TagLib
//    opening the same kind of files and saving the same change in place;
//    goal: within 2x.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "app/app_commands.h"
#include "lib/dispatcher.h"
#include "support/process.h"

#include "bench_timing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::ms_since;
using tsl::bench::median;

namespace {

constexpr int kPerKind = 1000, kWritesPerKind = 200;

bool sh(const std::string& script) {
  auto r = tsl::testing::run_process({"/bin/sh", "-c", script});
  if (r.status != 0) std::fprintf(stderr, "failed: %s\n%s%s", script.c_str(), r.out.c_str(), r.err.c_str());
  return r.status == 0;
}

const tsl::Json kTags = {{"title", "A Title"},    {"artist", "An Artist"}, {"album", "An Album"},
                         {"album_artist", "Them"}, {"genre", "Jazz"},       {"year", 2001},
                         {"track", 3},             {"track_total", 12},     {"disc", 1},
                         {"comment", "A comment"}, {"composer", "Someone"}};

// The source files, then kPerKind copies of each under DIR/read.
bool make_files(tsl::App& app, const fs::path& dir) {
  if (fs::exists(dir / "complete")) return true;
  std::printf("making %d MP3 and %d FLAC files in %s ...\n", kPerKind, kPerKind, dir.c_str());
  fs::remove_all(dir);
  fs::create_directories(dir / "read");
  const std::string d = dir.string();
  if (!sh("cd '" + d + "' && sox -n -r 44100 -c 2 -b 16 tone.wav synth 1 sine 440 && lame --quiet -b 128 tone.wav tone.mp3"
          " && flac --silent -o tone.flac tone.wav"))
    return false;
  for (const char* kind : {"mp3", "flac"}) {
    auto o = tsl::call_and_wait(app, "write_audio_tags", {{"path", d + "/tone." + kind}, {"tags", kTags}});
    if (!o.ok) return std::fprintf(stderr, "%s\n", o.payload.c_str()), false;
    for (int i = 0; i < kPerKind; ++i)
      fs::copy_file(dir / ("tone." + std::string(kind)), dir / "read" / ("track" + std::to_string(i) + "." + kind));
  }
  std::FILE* done = std::fopen((dir / "complete").c_str(), "w");
  if (done) std::fclose(done);
  return true;
}

const char* kMutagenLoop = R"PY(
import sys, time, json, mutagen
from mutagen.id3 import ID3
paths = open(sys.argv[1]).read().split("\n")
passes = int(sys.argv[2])
ID3K = ["TIT2","TPE1","TALB","TPE2","TCON","TDRC","TRCK","TRCK","TPOS","COMM::XXX","TCOM"]
XK = ["title","artist","album","albumartist","genre","date","tracknumber","tracktotal","discnumber","comment","composer"]
times = []
for _ in range(passes):
    t = time.perf_counter(); rows = []
    for p in paths:
        f = mutagen.File(p)
        tags = f.tags
        keys = ID3K if isinstance(tags, ID3) else XK
        row = {}
        for k in keys:
            v = tags.get(k) if tags is not None else None
            row[k] = str(v[0]) if v else None
        rows.append(row)
    times.append((time.perf_counter() - t) * 1000)
    assert len(rows) == len(paths)
print(json.dumps(times))
)PY";

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / "tessaly-bench-audio";
  int passes = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dir") dir = argv[i + 1];
    else if (a == "--passes") passes = std::max(1, std::atoi(argv[i + 1]));
  }
  tsl::App app(nullptr, tsl::app_commands());
  if (!make_files(app, dir)) return 1;

  std::vector<std::string> paths;
  for (const char* kind : {"mp3", "flac"})
    for (int i = 0; i < kPerKind; ++i) paths.push_back((dir / "read" / ("track" + std::to_string(i) + "." + kind)).string());

  // ---- reading ----
  std::vector<double> ours;
  tsl::Json args = {{"paths", paths}};
  for (int p = 0; p < passes + 1; ++p) {
    auto start = Clock::now();
    auto o = tsl::call_and_wait(app, "read_audio_tags_batch", args);
    double ms = ms_since(start);
    if (!o.ok || o.payload.find("\"error\":\"") != std::string::npos || o.payload.find("A Title") == std::string::npos)
      return std::fprintf(stderr, "read_audio_tags_batch failed: %.200s\n", o.payload.c_str()), 1;
    if (p > 0) ours.push_back(ms);  // the first pass warms the cache
  }
  fs::path list = dir / "paths.txt";
  {
    std::FILE* f = std::fopen(list.c_str(), "w");
    for (std::size_t i = 0; i < paths.size(); ++i) std::fprintf(f, i ? "\n%s" : "%s", paths[i].c_str());
    std::fclose(f);
  }
  auto py = tsl::testing::run_process({"/usr/bin/python3", "-c", kMutagenLoop, list.string(), std::to_string(passes)});
  if (py.status != 0) return std::fprintf(stderr, "mutagen loop failed: %s\n", py.err.c_str()), 1;
  std::vector<double> peer = tsl::Json::parse(py.out).get<std::vector<double>>();
  const double read_ours = median(ours), read_peer = median(peer);
  std::printf("read 2,000 files (1,000 MP3 + 1,000 FLAC), median of %d:\n", passes);
  std::printf("  read_audio_tags_batch       %8.1f ms  (%.0f files/s)\n", read_ours, 2000 / read_ours * 1000);
  std::printf("  python3-mutagen loop        %8.1f ms  (%.0f files/s)\n", read_peer, 2000 / read_peer * 1000);
  std::printf("  ratio                       %8.1fx faster (goal >= 5x)\n", read_peer / read_ours);

  // ---- writing ----
  const fs::path wdir = dir / "write";
  std::vector<double> safe, in_place;
  for (int p = 0; p < passes; ++p) {
    fs::remove_all(wdir);
    fs::create_directories(wdir / "safe");
    fs::create_directories(wdir / "taglib");
    std::vector<std::string> a, b;
    for (const char* kind : {"mp3", "flac"})
      for (int i = 0; i < kWritesPerKind; ++i) {
        std::string name = "w" + std::to_string(i) + "." + kind;
        fs::copy_file(dir / ("tone." + std::string(kind)), wdir / "safe" / name);
        fs::copy_file(dir / ("tone." + std::string(kind)), wdir / "taglib" / name);
        a.push_back((wdir / "safe" / name).string());
        b.push_back((wdir / "taglib" / name).string());
      }
    const std::string title = "Pass " + std::to_string(p);
    auto start = Clock::now();
    for (const auto& path : a) {
      auto o = tsl::call_and_wait(app, "write_audio_tags", {{"path", path}, {"tags", {{"title", title}}}});
      if (!o.ok) return std::fprintf(stderr, "write_audio_tags failed: %s\n", o.payload.c_str()), 1;
    }
    safe.push_back(ms_since(start));
    start = Clock::now();
    for (const auto& path : b) {
      TagLib::FileRef ref(path.c_str());
      if (ref.isNull()) return std::fprintf(stderr, "TagLib could not open %s\n", path.c_str()), 1;
      ref.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
      if (!ref.save()) return std::fprintf(stderr, "TagLib could not save %s\n", path.c_str()), 1;
    }
    in_place.push_back(ms_since(start));
  }
  fs::remove_all(wdir);
  const double write_safe = median(safe), write_in_place = median(in_place);
  const int writes = 2 * kWritesPerKind;
  std::printf("write a title into %d files (%d MP3 + %d FLAC), median of %d:\n", writes, kWritesPerKind,
              kWritesPerKind, passes);
  std::printf("  write_audio_tags (safe save) %8.1f ms  (%.2f ms/file)\n", write_safe, write_safe / writes);
  std::printf("  TagLib in place              %8.1f ms  (%.2f ms/file)\n", write_in_place, write_in_place / writes);
  std::printf("  ratio                        %8.2fx the in-place time (goal <= 2x)\n", write_safe / write_in_place);
  return 0;
}
