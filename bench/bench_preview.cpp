// Rename preview against Debian's perl rename dry run and a perl script
// doing the same six-rule chain, on the same names in the same run.
//
//   bench_preview [--paths N] [--chain-paths M] [--rounds R] [--keep] [--before OLD_TSL_INVOKE]
//
// Builds a tree of N empty files (1,000 per folder) in a temporary folder,
// then times, interleaved, R rounds of:
//  * "one rule": preview_rename_batch over all N paths with one replace_text
//    regex rule, (\d+) to <$1>, "All", and the collision strategy
//    "append_number", as the screens send it (so the collision pass runs);
//  * "chain": the first M paths with six rules (regex replace with groups,
//    case-insensitive plain replace, uppercase, numbering, prefix, lower-case
//    extension) and the collision pass;
//  * perl: file-rename -n -0 -d 's/(\d+)/<$1>/g' fed the same N names on
//    stdin, NUL-separated (every match replaced, as our "All" does), and for
//    the chain a perl script doing the same six steps and the collision pass
//    after each. Both give our new names, name for name (checked once before
//    the rounds).
// Each is timed twice: in this process (from the dispatch of the parsed
// arguments to the reply's JSON text; the parse of the argument text is
// timed apart and shown added), and as a whole process, build/bin/tsl-invoke
// --calls FILE against a fresh data folder, start-up, argument parse and the
// written reply included, with its peak resident memory (wait4). Medians,
// ratios to the perl runs (of the medians, and the median of each round's
// own ratio, steadier on a shared machine) and the load average are printed.
// --before adds an older build's tsl-invoke to each round, for a before and
// after of the same run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "lib/dispatcher.h"

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::ms_since;
using tsl::bench::load_average;
using tsl::bench::median;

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

// The arguments as the screens send them, the collision pass asked for.
std::string args_text(const std::vector<std::string>& paths, std::size_t n, const char* chain) {
  tsl::Json input = tsl::Json::object();
  input["paths"] = std::vector<std::string>(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(n));
  input["ruleChain"] = tsl::Json::parse(chain);
  input["indexOffset"] = 0;
  input["collisionStrategy"] = "append_number";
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

using ProcessRun = tsl::bench::ChildRun;

// Runs argv with stdin from `in` and stdout to `out`; exits the bench when
// the child fails.
ProcessRun run_process(const std::vector<std::string>& argv, const fs::path& in, const fs::path& out) {
  ProcessRun run = tsl::bench::run_child(argv, {.in = in, .out = out});
  if (!run.ok) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return run;
}

ProcessRun time_perl(const fs::path& names_file, const fs::path& out = "/dev/null") {
  return run_process({"file-rename", "-n", "-0", "-d", "s/(\\d+)/<$1>/g"}, names_file, out);
}

// The new names of file-rename -n's lines "rename(OLD, NEW)": the last part
// of NEW (no path here holds ", ").
std::vector<std::string> perl_rename_names(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const auto comma = line.find(", ");
    if (line.rfind("rename(", 0) != 0 || comma == std::string::npos || line.back() != ')') continue;
    const std::string target = line.substr(comma + 2, line.size() - comma - 3);
    names.push_back(target.substr(target.rfind('/') + 1));
  }
  return names;
}

// The chain below in perl, step for step: the name split at its last dot (a
// dot in first place not counting), each rule on the stem (the last on the
// extension), and after every rule the collision pass: within a folder the
// second and later names with a stem seen before get _2, _3, ... and every
// name is split again at its last dot. Prints the new names, NUL-separated.
constexpr const char* kPerlChain = R"pl(
use strict; use warnings;
$/ = "\0";
my @paths; while (my $p = <STDIN>) { chomp $p; push @paths, $p; }
my (@stem, @ext, @dir);
for my $p (@paths) {
  my ($d, $name) = $p =~ m{^(.*)/([^/]*)$} ? ($1, $2) : ("", $p);
  push @dir, $d;
  my $dot = rindex($name, ".");
  if ($dot <= 0) { push @stem, $name; push @ext, ""; }
  else { push @stem, substr($name, 0, $dot); push @ext, substr($name, $dot + 1); }
}
sub collisions {
  my %seen;
  for my $k (0 .. $#paths) {
    my $name = $ext[$k] eq "" ? $stem[$k] : "$stem[$k].$ext[$k]";
    my $dot = rindex($name, ".");
    my ($s, $e) = $dot < 0 ? ($name, undef) : (substr($name, 0, $dot), substr($name, $dot + 1));
    $e = undef if defined $e && $e eq "";
    my $count = $seen{"$dir[$k]\0$s"}++ // 0;
    $name = $s . "_" . ($count + 1) . (defined $e ? ".$e" : "") if $count > 0;
    $dot = rindex($name, ".");
    if ($dot < 0) { $stem[$k] = $name; $ext[$k] = ""; }
    else { $stem[$k] = substr($name, 0, $dot); $ext[$k] = substr($name, $dot + 1); }
  }
}
for my $k (0 .. $#paths) { $stem[$k] =~ s{(?<num>\d+)(_v(\d))?}{$+{num} . "r" . ($3 // "")}ge; } collisions();
for my $k (0 .. $#paths) { $stem[$k] =~ s/IMG/Photo/gi; } collisions();
for my $k (0 .. $#paths) { $stem[$k] = uc $stem[$k]; } collisions();
for my $k (0 .. $#paths) { $stem[$k] .= "-" . (1 + $k); } collisions();
for my $k (0 .. $#paths) { $stem[$k] = "2024 " . $stem[$k]; } collisions();
for my $k (0 .. $#paths) { $ext[$k] = lc $ext[$k]; } collisions();
for my $k (0 .. $#paths) { print $ext[$k] eq "" ? $stem[$k] : "$stem[$k].$ext[$k]", "\0"; }
)pl";

// The preview_name of every row of a tsl-invoke reply line {"ok":[...]}.
std::vector<std::string> reply_names(const fs::path& out_file) {
  std::ifstream in(out_file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  tsl::Json reply = tsl::Json::parse(line);
  std::vector<std::string> names;
  for (const auto& row : reply.at("ok")) names.push_back(row.at("preview_name").get<std::string>());
  return names;
}

std::vector<std::string> nul_separated(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string item; std::getline(in, item, '\0');) out.push_back(item);
  return out;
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
  std::string before;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--paths" && i + 1 < argc) n = std::stoul(argv[++i]);
    else if (a == "--chain-paths" && i + 1 < argc) m = std::stoul(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::stoul(argv[++i]);
    else if (a == "--keep") keep = true;
    else if (a == "--before" && i + 1 < argc) before = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_preview [--paths N] [--chain-paths M] [--rounds R] [--keep] [--before OLD_TSL_INVOKE]\n");
      return 2;
    }
  }
  m = std::min(m, n);
  fs::path invoke = fs::canonical("/proc/self/exe").parent_path() / "tsl-invoke";
  if (!fs::exists(invoke)) {
    std::fprintf(stderr, "%s is missing: build the target tsl-invoke\n", invoke.c_str());
    return 1;
  }
  char tmpl[] = "/tmp/tsl-bench-preview-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  fs::path root = tmpl;
  std::printf("building %zu files under %s; load average %.1f\n", n, root.c_str(), load_average());
  auto paths = make_tree(root / "tree", n);
  write_names(root / "names0", paths, n);
  write_names(root / "names0-chain", paths, m);
  std::string one_rule = args_text(paths, n, kOneRule);
  std::string chain = args_text(paths, m, kChain);
  auto write_calls = [&](const fs::path& file, const std::string& args) {
    std::ofstream out(file, std::ios::binary);
    out << R"({"cmd":"preview_rename_batch","args":)" << args << "}\n";
  };
  write_calls(root / "one.calls", one_rule);
  write_calls(root / "chain.calls", chain);
  {
    std::ofstream script(root / "chain.pl", std::ios::binary);
    script << kPerlChain;
  }
  auto invoke_run = [&](const char* calls, const std::string& binary = "") {
    fs::remove_all(root / "data");
    return run_process({binary.empty() ? invoke.string() : binary, "--data-dir", (root / "data").string(), "--calls", (root / calls).string()},
                       "/dev/null", root / "reply.txt");
  };
  auto perl_chain_run = [&] {
    return run_process({"perl", (root / "chain.pl").string()}, root / "names0-chain", root / "perl-chain.txt");
  };

  // Both perl runs must give our names, row for row.
  invoke_run("one.calls");
  time_perl(root / "names0", root / "perl-one.txt");
  if (reply_names(root / "reply.txt") != perl_rename_names(root / "perl-one.txt")) {
    std::fprintf(stderr, "file-rename's names differ from the one-rule preview's\n");
    return 1;
  }
  std::printf("  file-rename gives the one-rule preview's %zu names, name for name\n", n);
  invoke_run("chain.calls");
  perl_chain_run();
  if (reply_names(root / "reply.txt") != nul_separated(root / "perl-chain.txt")) {
    std::fprintf(stderr, "the perl chain's names differ from the preview's\n");
    return 1;
  }
  std::printf("  the perl chain gives the preview's %zu names, name for name\n", m);

  tsl::App app(nullptr, tsl::app_commands());
  std::vector<double> cmd_one, all_one, cmd_chain, all_chain, perl_one, perl_chain;
  std::vector<double> proc_one, proc_chain, mem_one, mem_chain, mem_perl_one, mem_perl_chain, loads;
  std::vector<double> ratio_one, ratio_chain, old_one, old_chain, old_ratio_one, old_ratio_chain;
  for (std::size_t r = 0; r < rounds; ++r) {
    loads.push_back(load_average());
    PreviewTime one = time_preview(app, one_rule, n);
    ProcessRun p_one = invoke_run("one.calls");
    ProcessRun perl1 = time_perl(root / "names0");
    PreviewTime ch = time_preview(app, chain, m);
    ProcessRun p_chain = invoke_run("chain.calls");
    ProcessRun perl6 = perl_chain_run();
    ratio_one.push_back(perl1.ms / p_one.ms);
    ratio_chain.push_back(perl6.ms / p_chain.ms);
    if (!before.empty()) {
      ProcessRun b_one = invoke_run("one.calls", before);
      ProcessRun b_chain = invoke_run("chain.calls", before);
      old_one.push_back(b_one.ms);
      old_chain.push_back(b_chain.ms);
      old_ratio_one.push_back(perl1.ms / b_one.ms);
      old_ratio_chain.push_back(perl6.ms / b_chain.ms);
      std::printf("  before: one rule %.1f ms %.0f MiB, chain %.1f ms %.0f MiB\n", b_one.ms, b_one.peak_mib, b_chain.ms,
                  b_chain.peak_mib);
    }
    cmd_one.push_back(one.command_ms);
    all_one.push_back(one.parse_ms + one.command_ms);
    cmd_chain.push_back(ch.command_ms);
    all_chain.push_back(ch.parse_ms + ch.command_ms);
    proc_one.push_back(p_one.ms);
    proc_chain.push_back(p_chain.ms);
    mem_one.push_back(p_one.peak_mib);
    mem_chain.push_back(p_chain.peak_mib);
    perl_one.push_back(perl1.ms);
    perl_chain.push_back(perl6.ms);
    mem_perl_one.push_back(perl1.peak_mib);
    mem_perl_chain.push_back(perl6.peak_mib);
    std::printf("round %zu (load %.1f): one rule %.1f ms (+%.1f parse), tsl-invoke %.1f ms %.0f MiB, perl %.1f ms | "
                "chain %.1f ms (+%.1f parse), tsl-invoke %.1f ms %.0f MiB, perl chain %.1f ms\n",
                r + 1, loads.back(), one.command_ms, one.parse_ms, p_one.ms, p_one.peak_mib, perl1.ms, ch.command_ms,
                ch.parse_ms, p_chain.ms, p_chain.peak_mib, perl6.ms);
    std::fflush(stdout);
  }
  auto kib_per_path = [](double mib, std::size_t count) { return mib * 1024.0 / static_cast<double>(count); };
  double c1 = median(cmd_one), a1 = median(all_one), w1 = median(proc_one), p1 = median(perl_one);
  double cc = median(cmd_chain), ac = median(all_chain), wc = median(proc_chain), pc = median(perl_chain);
  std::printf("\nload average: median %.1f over the rounds, %.1f now\n", median(loads), load_average());
  std::printf("Preview, one rule, %zu paths: in this process %.1f ms (%.0f k paths/s), with the argument parse %.1f ms "
              "(no start-up: not compared with perl)\n",
              n, c1, n / c1, a1);
  std::printf("  whole process (tsl-invoke): %.1f ms, perl rename %.1f ms: %.1fx faster (goal >= 5x); peak %.0f MiB = "
              "%.2f KiB per path (perl %.0f MiB = %.2f KiB per path; goal <= 0.3 at 1,000,000 paths)\n",
              w1, p1, p1 / w1, median(mem_one), kib_per_path(median(mem_one), n), median(mem_perl_one),
              kib_per_path(median(mem_perl_one), n));
  std::printf("  median of the rounds' own ratios: %.1fx\n", median(ratio_one));
  if (!before.empty())
    std::printf("  before (%s): %.1f ms, %.1fx (median of the rounds' own ratios)\n", before.c_str(), median(old_one),
                median(old_ratio_one));
  std::printf("Preview, six rules + collision pass, %zu paths: in this process %.1f ms, with the argument parse %.1f ms "
              "(not compared with perl)\n",
              m, cc, ac);
  std::printf("  whole process (tsl-invoke): %.1f ms, perl chain %.1f ms: %.1fx faster (goal >= 3x); peak %.0f MiB = "
              "%.2f KiB per path (perl %.0f MiB)\n",
              wc, pc, pc / wc, median(mem_chain), kib_per_path(median(mem_chain), m), median(mem_perl_chain));
  std::printf("  median of the rounds' own ratios: %.1fx\n", median(ratio_chain));
  if (!before.empty())
    std::printf("  before (%s): %.1f ms, %.1fx (median of the rounds' own ratios)\n", before.c_str(), median(old_chain),
                median(old_ratio_chain));
  if (!keep) fs::remove_all(root);
  return 0;
}
