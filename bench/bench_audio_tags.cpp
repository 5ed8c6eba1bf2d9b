// bench_audio_tags: the Music Fixer's tag commands against peers in the
// same run.
//
//   build/bin/bench_audio_tags [--dir DIR] [--passes N]
//
// The files are made under DIR (default: a folder in the temporary folder,
// kept between runs) unless they are already there: 1,000 MP3 and 1,000
// FLAC files (one-second tones from sox, lame and flac) carrying all eleven
// fields. Figures, each the median of N passes (default 5), warm cache:
//  * read_audio_tags_batch over the 2,000 paths, one call of tsl-invoke
//    from a --calls file, against Debian's python3-mutagen reading the same
//    eleven fields of the same files and printing them as JSON; both whole
//    processes (start-up included), interleaved, their outputs checked;
//    goal: at least 5x faster;
//  * write_audio_tags (a new title, with the safe save: copy, verify, flush,
//    rename) over 200 of each kind through the dispatcher, against TagLib
//    opening the same kind of files and saving the same change in place,
//    both in this process, taking turns going first; goal: within 2x.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "app/app_commands.h"
#include "lib/dispatcher.h"
#include "support/process.h"

#include "child_process.h"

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

const char* kMutagenRead = R"PY(
import sys, json, mutagen
from mutagen.id3 import ID3
paths = open(sys.argv[1]).read().split("\n")
ID3K = ["TIT2","TPE1","TALB","TPE2","TCON","TDRC","TRCK","TRCK","TPOS","COMM::XXX","TCOM"]
XK = ["title","artist","album","albumartist","genre","date","tracknumber","tracktotal","discnumber","comment","composer"]
rows = []
for p in paths:
    f = mutagen.File(p)
    tags = f.tags
    keys = ID3K if isinstance(tags, ID3) else XK
    row = {}
    for k in keys:
        v = tags.get(k) if tags is not None else None
        row[k] = str(v[0]) if v else None
    rows.append(row)
print(json.dumps(rows))
)PY";

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
  fs::path list = dir / "paths.txt", calls = dir / "read.calls", script = dir / "mutagen_read.py";
  {
    std::ofstream f(list, std::ios::binary);
    for (std::size_t i = 0; i < paths.size(); ++i) f << (i ? "\n" : "") << paths[i];
    std::ofstream(calls, std::ios::binary) << tsl::Json{{"cmd", "read_audio_tags_batch"}, {"args", {{"paths", paths}}}}.dump()
                                           << '\n';
    std::ofstream(script, std::ios::binary) << kMutagenRead;
  }
  const fs::path data = dir / "data", reply = dir / "reply.txt";
  if (!tsl::bench::prepare_data_folder(data)) return std::fprintf(stderr, "tsl-invoke does not start\n"), 1;
  auto read_ours = [&] {
    const auto run = tsl::bench::run_child(tsl::bench::tsl_invoke_calls(data, calls), {.out = reply});
    const std::string text = read_text(reply);
    if (!run.ok || count_of(text, "\"error\":\"") != 0 || count_of(text, "\"A Title\"") != paths.size()) {
      std::fprintf(stderr, "read_audio_tags_batch failed: %.200s\n", text.c_str());
      std::exit(1);
    }
    return run.ms;
  };
  auto read_peer = [&] {
    const auto run = tsl::bench::run_child({"/usr/bin/python3", script.string(), list.string()}, {.out = reply});
    const std::string text = read_text(reply);
    if (!run.ok || count_of(text, "\"A Title\"") != paths.size()) {
      std::fprintf(stderr, "the mutagen reader failed: %.200s\n", text.c_str());
      std::exit(1);
    }
    return run.ms;
  };
  const double load = tsl::bench::load_average();
  const auto [ours, peer] = tsl::bench::take_turns(passes, read_ours, read_peer);
  const double read_ours_ms = median(ours), read_peer_ms = median(peer);
  std::printf("read 2,000 files (1,000 MP3 + 1,000 FLAC), whole processes, median of %d (load %.1f before, %.1f after):\n",
              passes, load, tsl::bench::load_average());
  std::printf("  tsl-invoke read_audio_tags_batch %8.1f ms  (%.0f files/s)\n", read_ours_ms, 2000 / read_ours_ms * 1000);
  std::printf("  python3-mutagen reader           %8.1f ms  (%.0f files/s)\n", read_peer_ms, 2000 / read_peer_ms * 1000);
  std::printf("  ratio                            %8.1fx faster (goal >= 5x)\n", read_peer_ms / read_ours_ms);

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
    auto ours_write = [&] {
      const auto start = Clock::now();
      for (const auto& path : a) {
        auto o = tsl::call_and_wait(app, "write_audio_tags", {{"path", path}, {"tags", {{"title", title}}}});
        if (!o.ok) std::fprintf(stderr, "write_audio_tags failed: %s\n", o.payload.c_str()), std::exit(1);
      }
      safe.push_back(ms_since(start));
    };
    auto taglib_write = [&] {
      const auto start = Clock::now();
      for (const auto& path : b) {
        TagLib::FileRef ref(path.c_str());
        if (ref.isNull()) std::fprintf(stderr, "TagLib could not open %s\n", path.c_str()), std::exit(1);
        ref.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
        if (!ref.save()) std::fprintf(stderr, "TagLib could not save %s\n", path.c_str()), std::exit(1);
      }
      in_place.push_back(ms_since(start));
    };
    // Both in this process, the same way; they take turns going first.
    if (p % 2 == 0) {
      ours_write();
      taglib_write();
    } else {
      taglib_write();
      ours_write();
    }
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
