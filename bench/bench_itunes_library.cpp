// bench_itunes_library: list_tracks_from_itunes_xml and
// list_tracks_from_itunes_itl on generated libraries of 50,000 tracks, each
// pointing to a real (empty) audio file, against the floors of 1 s and of
// peak memory under 10x the library file's size.
//
//   build/bin/bench_itunes_library [--dir DIR] [--passes N]
//
// The audio files (500 folders of 100) are made under DIR (default: a folder
// in the temporary folder, kept between runs) unless already there; the
// libraries are written afresh: an XML property list laid out as iTunes
// writes it (17 keys a track), an .itl of version 12 (little-endian,
// compressed) and one of version 8 (big-endian, encrypted whole), each track
// with six hohm chunks. Figures, the median of N passes (default 5) through
// the real dispatcher, warm cache:
//  * the floor's parts: reading the file, and one stat per track path;
//  * each command's time, and its ratio to 1 s;
//  * each command's peak resident memory added, measured in a fresh process
//    (this program started again), and its ratio to the file size.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "app/app_commands.h"
#include "lib/dispatcher.h"
#include "media/file_open.h"
#include "media/itunes_library.h"
#include "support/itl_writer.h"

#include "bench_timing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::ms_since;
using tsl::bench::median;
namespace itl = tsl::testing::itl;

extern char** environ;

namespace {

constexpr int kFolders = 500, kPerFolder = 100;  // 50,000 tracks

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n));
  return -1;
}

std::vector<std::string> make_audio_files(const fs::path& dir) {
  std::vector<std::string> paths;
  paths.reserve(kFolders * kPerFolder);
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = dir / "music" / ("Artist " + std::to_string(f)) / "Album";
    fs::create_directories(folder);
    for (int i = 0; i < kPerFolder; ++i) {
      const fs::path p = folder / ("Track " + std::to_string(f * kPerFolder + i) + ".mp3");
      if (!fs::exists(p)) std::ofstream(p).put('\0');
      paths.push_back(p.string());
    }
  }
  return paths;
}

std::string url_of(const std::string& path) {
  std::string out = "file://localhost";
  for (char c : path) {
    if (c == ' ') out += "%20";
    else out += c;
  }
  return out;
}

// Titles and names from a fixed pseudo-random sequence, so that the
// compressed library does not shrink far more than a real one.
struct Words {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
  // n words of 3 to 9 pseudo-random letters, the first capitalised.
  std::string phrase(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      for (std::uint64_t k = 3 + next() % 7; k > 0; --k) s += static_cast<char>('a' + next() % 26);
    }
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
  }
  std::string hex(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "0123456789ABCDEF"[next() % 16];
    return s;
  }
};

std::string xml_library(const std::vector<std::string>& paths) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>Major Version</key><integer>1</integer>\n\t<key>Minor Version</key><integer>1</integer>\n"
      "\t<key>Application Version</key><string>12.9.4.94</string>\n\t<key>Tracks</key>\n\t<dict>\n";
  Words words;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string id = std::to_string(1000 + i);
    x += "\t\t<key>" + id + "</key>\n\t\t<dict>\n";
    auto item = [&](const char* key, const char* type, const std::string& value) {
      x += std::string("\t\t\t<key>") + key + "</key><" + type + ">" + value + "</" + type + ">\n";
    };
    item("Track ID", "integer", id);
    item("Size", "integer", "5432109");
    item("Total Time", "integer", "215000");
    item("Date Modified", "date", "2020-01-01T00:00:00Z");
    item("Date Added", "date", "2020-01-02T00:00:00Z");
    item("Bit Rate", "integer", "256");
    item("Sample Rate", "integer", "44100");
    item("Name", "string", words.phrase(3));
    item("Artist", "string", words.phrase(2));
    item("Album", "string", words.phrase(2));
    item("Genre", "string", "Rock");
    item("Kind", "string", "MPEG audio file");
    item("Persistent ID", "string", words.hex(16));
    item("Track Type", "string", "File");
    item("Location", "string", url_of(paths[i]));
    item("File Folder Count", "integer", "5");
    item("Library Folder Count", "integer", "1");
    x += "\t\t</dict>\n";
  }
  return x + "\t</dict>\n</dict>\n</plist>\n";
}

std::string itl_library(const std::vector<std::string>& paths, const char* version, itl::Order o) {
  std::string list = itl::header("htlm", 92, {static_cast<std::uint32_t>(paths.size())}, o);
  Words words;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::vector<std::string> hohms{itl::hohm(0x02, words.phrase(3), true, o),
                                         itl::hohm(0x03, words.phrase(2), true, o),
                                         itl::hohm(0x04, words.phrase(2), true, o),
                                         itl::hohm(0x05, "Rock", true, o),
                                         itl::hohm(0x1F, words.hex(16), false, o),
                                         itl::hohm(0x06, "MPEG audio file", true, o),
                                         itl::hohm(tsl::media::kItlLocationType, url_of(paths[i]), true, o)};
    std::string body;
    for (const auto& h : hohms) body += h;
    // The track header's fields as a real library fills them: sizes,
    // durations, numbers, dates in seconds since 1904, counts.
    auto r = [&](std::uint32_t n) { return static_cast<std::uint32_t>(words.next() % n); };
    const std::vector<std::uint32_t> fields{static_cast<std::uint32_t>(156 + body.size()),
                                            static_cast<std::uint32_t>(hohms.size()),
                                            static_cast<std::uint32_t>(1000 + i),
                                            1,
                                            0x4d504733,  // "MPG3"
                                            3000000 + r(9000000),
                                            120000 + r(480000),
                                            1 + r(20),
                                            20,
                                            1960 + r(60),
                                            128 + 32 * r(6),
                                            44100,
                                            3000000000u + r(500000000),
                                            3000000000u + r(500000000),
                                            r(100),
                                            r(101),
                                            r(3),
                                            3000000000u + r(500000000),
                                            r(0xFFFFFFFF),
                                            r(0xFFFFFFFF)};
    list += itl::header("htim", 156, fields, o) + body;
  }
  return itl::envelope(version, itl::hdsm(1, list, o));
}

struct Library {
  const char* label;
  const char* command;
  const char* key;
  fs::path file;
};

// Runs one call in this process; returns false when it failed.
bool call_once(tsl::App& app, const Library& lib, std::size_t expect) {
  auto o = tsl::call_and_wait(app, lib.command, {{lib.key, lib.file.string()}});
  if (!o.ok) {
    std::fprintf(stderr, "%s failed: %s\n", lib.command, o.payload.c_str());
    return false;
  }
  // Count the texts without building a tree: one per '"' pair.
  std::size_t quotes = std::count(o.payload.begin(), o.payload.end(), '"');
  if (quotes != 2 * expect) {
    std::fprintf(stderr, "%s gave %zu paths, expected %zu\n", lib.command, quotes / 2, expect);
    return false;
  }
  return true;
}

// --measure COMMAND KEY FILE COUNT: one call in a fresh process; prints the
// peak resident memory it added, in KiB.
int measure(char** argv) {
  tsl::App app{nullptr, tsl::app_commands()};
  Library lib{"", argv[2], argv[3], argv[4]};
  const long before = status_kib("VmRSS:");
  if (!call_once(app, lib, std::stoul(argv[5]))) return 1;
  std::printf("%ld\n", status_kib("VmHWM:") - before);
  return 0;
}

long measure_in_fresh_process(const Library& lib, std::size_t count) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{self, "--measure", lib.command, lib.key, lib.file.string(), std::to_string(count)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
  return std::stol(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--measure") return measure(argv);
  fs::path dir = fs::temp_directory_path() / "tessaly-bench-itunes";
  int passes = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dir") dir = argv[i + 1];
    else if (a == "--passes") passes = std::max(1, std::atoi(argv[i + 1]));
  }

  auto t0 = Clock::now();
  const auto paths = make_audio_files(dir);
  const std::vector<Library> libraries{
      {"XML", "list_tracks_from_itunes_xml", "xmlPath", dir / "iTunes Library.xml"},
      {"ITL v12 (compressed, little-endian)", "list_tracks_from_itunes_itl", "itlPath", dir / "iTunes Library.itl"},
      {"ITL v8 (encrypted whole, big-endian)", "list_tracks_from_itunes_itl", "itlPath", dir / "iTunes 8 Library.itl"},
  };
  std::ofstream(libraries[0].file, std::ios::binary) << xml_library(paths);
  std::ofstream(libraries[1].file, std::ios::binary) << itl_library(paths, "12.9.4.94", itl::Order::kLittle);
  std::ofstream(libraries[2].file, std::ios::binary) << itl_library(paths, "8.2.1", itl::Order::kBig);
  std::printf("bench_itunes_library: %zu tracks, fixtures ready in %.0f ms (%d passes, medians)\n", paths.size(),
              ms_since(t0), passes);

  // The floor's parts, shared by every library.
  std::vector<double> stat_ms;
  for (int p = 0; p < passes; ++p) {
    auto s = Clock::now();
    struct stat st;
    std::size_t found = 0;
    for (const auto& path : paths) found += ::stat(path.c_str(), &st) == 0;
    stat_ms.push_back(ms_since(s));
    if (found != paths.size()) return 1;
  }
  std::printf("  floor part: stat of every track path            %8.1f ms\n", median(stat_ms));

  tsl::App app{nullptr, tsl::app_commands()};
  bool all_ok = true;
  for (const auto& lib : libraries) {
    const double size_mib = static_cast<double>(fs::file_size(lib.file)) / (1 << 20);
    std::printf("%s, %.1f MiB\n", lib.label, size_mib);
    std::vector<double> read_ms, call_ms;
    for (int p = 0; p < passes; ++p) {
      auto s = Clock::now();
      auto bytes = tsl::media::read_file_bytes(lib.file.string());
      read_ms.push_back(ms_since(s));
      if (!bytes) return 1;
    }
    for (int p = 0; p < passes; ++p) {
      auto s = Clock::now();
      if (!call_once(app, lib, paths.size())) return 1;
      call_ms.push_back(ms_since(s));
    }
    if (std::string(lib.key) == "xmlPath") {
      // The property-list library's own share: parsing the file, then freeing it.
      auto bytes = tsl::media::read_file_bytes(lib.file.string());
      std::vector<double> parse_ms;
      for (int p = 0; p < passes; ++p) {
        auto s = Clock::now();
        plist_t root = nullptr;
        plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
        if (root == nullptr) return 1;
        plist_free(root);
        parse_ms.push_back(ms_since(s));
      }
      std::printf("  peer part: libplist parse and free alone        %8.1f ms\n", median(parse_ms));
    }
    const long peak_kib = measure_in_fresh_process(lib, paths.size());
    const double peak_mib = static_cast<double>(peak_kib) / 1024;
    const double t = median(call_ms);
    const bool fast = t < 1000, small = peak_kib >= 0 && peak_mib < 10 * size_mib;
    all_ok = all_ok && fast && small;
    std::printf("  floor part: read the file                       %8.1f ms\n", median(read_ms));
    std::printf("  %-44s %8.1f ms   %.2fx the 1 s floor  %s\n", lib.command, t, t / 1000, fast ? "ok" : "OVER");
    std::printf("  peak memory added (fresh process)              %8.1f MiB  %.2fx the file size (floor 10x)  %s\n",
                peak_mib, peak_mib / size_mib, small ? "ok" : "OVER");
  }
  return all_ok ? 0 : 1;
}
