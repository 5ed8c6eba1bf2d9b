// Rename preview against Debian's perl rename dry run, on the same names in
// the same run.
//
//   bench_preview [--paths N] [--chain-paths M] [--rounds R] [--keep]
//
// Builds a tree of N empty files (1,000 per folder) in a temporary folder,
// then times, interleaved, R rounds of:
//  * "one rule": preview_rename_batch over all N paths with one replace_text
//    regex rule, (\d+) to <$1>, "All";
//  * "chain": the first M paths with six rules (regex replace with groups,
//    case-insensitive plain replace, uppercase, numbering, prefix, lower-case
//    extension) and the collision pass;
//  * perl: file-rename -n -0 -d 's/(\d+)/<$1>/' fed the same N (and M) names
//    on stdin, NUL-separated.
// Our command time runs from the dispatch of the parsed arguments to the
// reply's JSON text (argument reading, a folder test per path, the rules, the
// reply text, freeing the arguments); the parse of the page's argument text,
// which the host does before dispatching, is timed apart and shown added.
// Medians are printed with the ratios to the perl runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "lib/dispatcher.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Names with digits in different places, as cameras and scanners write them.
std::string name_for(std::size_t i) {
  char buf[64];
  switch (i % 4) {
    case 0: std::snprintf(buf, sizeof buf, "IMG_%06zu.jpg", i); break;
    case 1: std::snprintf(buf, sizeof buf, "img_%zu_v%zu.JPG", i, i % 7); break;
    case 2: std::snprintf(buf, sizeof buf, "Scan %zu page %zu.png", i / 10, i % 10); break;
    default: std::snprintf(buf, sizeof buf, "holiday-%zu.jpeg", i); break;
  }
  return buf;
}

std::vector<std::string> make_tree(const fs::path& root, std::size_t n) {
  std::vector<std::string> paths;
  paths.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    fs::path dir = root / ("d" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(dir);
    std::string path = (dir / name_for(i)).string();
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    paths.push_back(std::move(path));
  }
  return paths;
}

std::string args_text(const std::vector<std::string>& paths, std::size_t n, const char* chain, bool collisions) {
  tsl::Json input = tsl::Json::object();
  input["paths"] = std::vector<std::string>(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(n));
  input["ruleChain"] = tsl::Json::parse(chain);
  input["indexOffset"] = 0;
  input["collisionStrategy"] = collisions ? "append_number" : "skip";
  return tsl::Json{{"input", input}}.dump();
}

struct PreviewTime {
  double parse_ms = 0;    // the page's argument text into a JSON value (the host's share)
  double command_ms = 0;  // dispatch of that value to the reply's JSON text
};

// One preview as the page sees it: argument text in, reply text out.
PreviewTime time_preview(tsl::App& app, const std::string& text, std::size_t want_rows) {
  PreviewTime t;
  auto t0 = Clock::now();
  tsl::Json args = tsl::Json::parse(text);
  t.parse_ms = ms_since(t0);
  tsl::Outcome outcome;
  tsl::Responder responder([&](tsl::Outcome o) { outcome = std::move(o); });
  auto t1 = Clock::now();
  tsl::dispatch_command(app, tsl::CommandCall{"preview_rename_batch", std::move(args), responder});
  t.command_ms = ms_since(t1);
  if (!outcome.ok) {
    std::fprintf(stderr, "preview failed: %s\n", outcome.payload.c_str());
    std::exit(1);
  }
  // Spot check outside the timing: one row per path.
  static std::size_t checked = 0;
  if (checked++ < 2) {
    tsl::Json reply = tsl::Json::parse(outcome.payload);
    if (reply.size() != want_rows) {
      std::fprintf(stderr, "preview gave %zu rows for %zu paths\n", reply.size(), want_rows);
      std::exit(1);
    }
    std::printf("  sample: %s -> %s\n", reply[1]["original_path"].get<std::string>().c_str(),
                reply[1]["preview_name"].get<std::string>().c_str());
  }
  return t;
}

double time_perl(const fs::path& names_file) {
  std::string cmd = "file-rename -n -0 -d 's/(\\d+)/<$1>/' < '" + names_file.string() + "' > /dev/null 2>&1";
  auto t0 = Clock::now();
  int rc = std::system(cmd.c_str());
  double ms = ms_since(t0);
  if (rc != 0) {
    std::fprintf(stderr, "perl rename failed (%d); is the Debian package rename installed?\n", rc);
    std::exit(1);
  }
  return ms;
}

void write_names(const fs::path& file, const std::vector<std::string>& paths, std::size_t n) {
  std::ofstream out(file, std::ios::binary);
  for (std::size_t i = 0; i < n; ++i) out << paths[i] << '\0';
}

constexpr const char* kOneRule =
    R"j([{"id":"replace_text","name":"Replace","parameters":{"target_string":"(\\d+)","replacement_string":"<$1>","occurrence":"All","use_regex":true,"ignore_case":false}}])j";

constexpr const char* kChain = R"j([
  {"id":"replace_text","parameters":{"target_string":"(?P<num>\\d+)(_v(\\d))?","replacement_string":"${num}r$3","use_regex":true}},
  {"id":"replace_text","parameters":{"target_string":"IMG","replacement_string":"Photo","ignore_case":true}},
  {"id":"uppercase","parameters":{"target":"Name"}},
  {"id":"numbering","parameters":{"separator":"Hyphen (-)","start_value":1,"step_value":1,"padding_zeros":0,"position":"End"}},
  {"id":"prefix","parameters":{"prefix_string":"2024 "}},
  {"id":"lowercase","parameters":{"target":"Extension"}}
])j";

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = 200000, m = 100000, rounds = 5;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--paths" && i + 1 < argc) n = std::stoul(argv[++i]);
    else if (a == "--chain-paths" && i + 1 < argc) m = std::stoul(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::stoul(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: bench_preview [--paths N] [--chain-paths M] [--rounds R] [--keep]\n");
      return 2;
    }
  }
  m = std::min(m, n);
  char tmpl[] = "/tmp/tsl-bench-preview-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  fs::path root = tmpl;
  std::printf("building %zu files under %s\n", n, root.c_str());
  auto paths = make_tree(root / "tree", n);
  write_names(root / "names0", paths, n);
  write_names(root / "names0-chain", paths, m);
  std::string one_rule = args_text(paths, n, kOneRule, false);
  std::string chain = args_text(paths, m, kChain, true);

  tsl::App app(nullptr, tsl::app_commands());
  std::vector<double> cmd_one, all_one, cmd_chain, all_chain, perl_one, perl_chain;
  for (std::size_t r = 0; r < rounds; ++r) {
    PreviewTime one = time_preview(app, one_rule, n);
    perl_one.push_back(time_perl(root / "names0"));
    PreviewTime ch = time_preview(app, chain, m);
    perl_chain.push_back(time_perl(root / "names0-chain"));
    cmd_one.push_back(one.command_ms);
    all_one.push_back(one.parse_ms + one.command_ms);
    cmd_chain.push_back(ch.command_ms);
    all_chain.push_back(ch.parse_ms + ch.command_ms);
    std::printf("round %zu: one rule %.1f ms (+%.1f parse), perl %.1f ms | chain %.1f ms (+%.1f parse), perl on %zu "
                "%.1f ms\n",
                r + 1, one.command_ms, one.parse_ms, perl_one.back(), ch.command_ms, ch.parse_ms, m, perl_chain.back());
    std::fflush(stdout);
  }
  double c1 = median(cmd_one), a1 = median(all_one), p1 = median(perl_one);
  double cc = median(cmd_chain), ac = median(all_chain), pc = median(perl_chain);
  std::printf("\nPreview, one rule, %zu paths: command %.1f ms (%.0f k paths/s), with the argument parse %.1f ms; "
              "perl rename %.1f ms; %.1fx faster (%.1fx with the parse; goal >= 5x)\n",
              n, c1, n / c1, a1, p1, p1 / c1, p1 / a1);
  std::printf("Preview, a real chain, %zu paths, six rules + collision pass: command %.1f ms, with the argument parse "
              "%.1f ms; perl one-regex on the same names %.1f ms; %.1fx faster (%.1fx with the parse; goal >= 2x)\n",
              m, cc, ac, pc, pc / cc, pc / ac);
  if (!keep) fs::remove_all(root);
  return 0;
}
