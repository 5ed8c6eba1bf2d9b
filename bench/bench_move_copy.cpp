// bench_move_copy: the move and copy batches against their peers, in the
// same run, on the same file system, every side a whole process.
//
//   build/bin/bench_move_copy [--dir DIR] [--passes N]
//
// Figures, each the median of N passes (default 5), and the load average:
//  * execute_copy_batch of 2,000 files of 1 MB into an empty folder, run by
//    tsl-invoke from a --calls file (its progress events written out as it
//    prints them), against GNU `cp` of the same files into another empty
//    folder (goal: within 1.2x), each timed until its copies are on disk:
//    the run, then sync(2) (cp leaves its data to writeback, which a side
//    timed without the sync would leave for the next side to pay). Each
//    run starts with the sources in the page cache, the other run's copies
//    removed and everything written out; the two take turns going first.
//    The runs' own times, without the sync, are shown beside.
//  * execute_move_batch of 20,000 files within one file system, by
//    tsl-invoke the same way, against a plain rename(2) loop (this program
//    started again with --rename-loop), each moving every file on into a
//    fresh folder; the two take turns going first (goal: within 1.3x).
// Every run's output folder is checked to hold all the files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/json.h"

#include "child_process.h"
#include "rename_floor.h"

namespace fs = std::filesystem;
using tsl::bench::median;

namespace {

std::string file_name(int i) { return "f" + std::to_string(i) + ".bin"; }

void make_files(const fs::path& dir, int count, std::size_t size) {
  fs::create_directories(dir);
  std::string block(size, '\0');
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>('a' + i % 26);
  for (int i = 0; i < count; ++i) {
    int fd = ::open((dir / file_name(i)).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(1);
    if (size > 0 && ::write(fd, block.data(), size) != static_cast<ssize_t>(size)) std::exit(1);
    ::close(fd);
  }
}

std::size_t count_files(const fs::path& dir) {
  std::error_code ec;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir, ec), fs::directory_iterator()));
}

// A --calls file with one batch call moving or copying every file of
// `from` into `to`.
void write_batch_call(const fs::path& file, const char* command, const fs::path& from, const fs::path& to, int count) {
  tsl::Json items = tsl::Json::array();
  for (int i = 0; i < count; ++i)
    items.push_back({{"source_path", (from / file_name(i)).string()}, {"destination_dir", to.string()}});
  std::ofstream(file, std::ios::binary) << tsl::Json{{"cmd", command}, {"args", {{"items", items}, {"strategy", "skip"}}}}.dump()
                                        << '\n';
}

// tsl-invoke making the calls of `calls`: its time, after checking that
// the reply has no failed row and `out_dir` holds `count` files.
double run_batch(const fs::path& data, const fs::path& calls, const fs::path& reply, const fs::path& out_dir,
                 int count) {
  const auto run = tsl::bench::run_child(tsl::bench::tsl_invoke_calls(data, calls),
                                         {.out = reply, .err = reply.string() + ".events"});
  std::ifstream in(reply);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!run.ok || !text.starts_with("{\"ok\":") || text.find("failed") != std::string::npos ||
      count_files(out_dir) != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "the batch of %s failed: %.300s\n", calls.c_str(), text.c_str());
    std::exit(1);
  }
  return run.ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == tsl::bench::kRenameLoopFlag) return tsl::bench::rename_loop(argv[2]);
  fs::path root = fs::temp_directory_path() / "tessaly-bench-move-copy";
  int passes = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dir") root = argv[i + 1];
    if (a == "--passes") passes = std::max(1, std::stoi(argv[i + 1]));
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  fs::remove_all(root);
  const fs::path data = root / "data", scratch = root / "scratch";
  fs::create_directories(scratch);
  if (!tsl::bench::prepare_data_folder(data)) {
    std::fprintf(stderr, "bench_move_copy: tsl-invoke does not start\n");
    return 1;
  }
  const double load_before = tsl::bench::load_average();

  // ---- copy: 2,000 x 1 MB ----
  constexpr int kCopyFiles = 2000;
  const fs::path copy_src = root / "copy_src", by_batch = root / "copy_batch", by_cp = root / "copy_cp";
  make_files(copy_src, kCopyFiles, 1 << 20);
  write_batch_call(scratch / "copy.calls", "execute_copy_batch", copy_src, by_batch, kCopyFiles);
  std::vector<std::string> cp_args = {"/bin/cp"};
  for (int i = 0; i < kCopyFiles; ++i) cp_args.push_back((copy_src / file_name(i)).string());
  cp_args.push_back(by_cp.string());
  std::vector<double> batch_ms, cp_ms, batch_run_ms, cp_run_ms;
  // Each run starts from the same state: the sources in the page cache, the
  // other's copies gone and everything written out; the order alternates.
  auto timed = [&](const fs::path& out, auto&& copy_all, std::vector<double>& durable, std::vector<double>& run) {
    fs::remove_all(out);
    fs::create_directories(out);
    ::sync();
    const auto start = tsl::bench::Clock::now();
    run.push_back(copy_all());
    ::sync();
    durable.push_back(tsl::bench::ms_since(start));
    fs::remove_all(out);
    ::sync();
  };
  auto with_cp = [&] {
    const auto run = tsl::bench::run_child(cp_args);
    if (!run.ok || count_files(by_cp) != kCopyFiles) std::exit(1);
    return run.ms;
  };
  auto with_batch = [&] { return run_batch(data, scratch / "copy.calls", scratch / "reply", by_batch, kCopyFiles); };
  for (int pass = 0; pass < passes; ++pass) {
    if (pass % 2 == 0) {
      timed(by_cp, with_cp, cp_ms, cp_run_ms);
      timed(by_batch, with_batch, batch_ms, batch_run_ms);
    } else {
      timed(by_batch, with_batch, batch_ms, batch_run_ms);
      timed(by_cp, with_cp, cp_ms, cp_run_ms);
    }
  }
  const double cp = median(cp_ms), copy = median(batch_ms);
  auto range = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
    std::sort(ratios.begin(), ratios.end());
    return std::pair{ratios.front(), ratios.back()};
  };
  const auto [low, high] = range(batch_ms, cp_ms);
  std::printf("copy 2,000 x 1 MB, whole processes, each until its data is on disk (%d passes, medians)\n", passes);
  std::printf("  GNU cp, then sync                 %8.1f ms  (the run alone %.1f ms)\n", cp, median(cp_run_ms));
  std::printf("  execute_copy_batch, then sync     %8.1f ms  (the run alone %.1f ms)\n", copy, median(batch_run_ms));
  std::printf("  ratio batch / cp                  %8.2fx  (passes %.2f-%.2fx; goal: within 1.2x)\n", copy / cp, low,
              high);
  fs::remove_all(copy_src);

  // ---- move: 20,000 files within one file system ----
  // Every move goes from the folder the previous mover filled into a fresh
  // empty folder, so that neither meets folders the other has grown or
  // emptied; the inputs (calls file, pairs file) are written beforehand.
  constexpr int kMoveFiles = 20000;
  int next_dir = 0;
  fs::path current = root / ("move_" + std::to_string(next_dir++));
  make_files(current, kMoveFiles, 0);
  auto fresh_dir = [&] {
    fs::path d = root / ("move_" + std::to_string(next_dir++));
    fs::create_directories(d);
    return d;
  };
  auto by_batch_move = [&](const fs::path& to) {
    write_batch_call(scratch / "move.calls", "execute_move_batch", current, to, kMoveFiles);
    return run_batch(data, scratch / "move.calls", scratch / "reply", to, kMoveFiles);
  };
  auto by_loop_move = [&](const fs::path& to) {
    {
      std::ofstream pairs(scratch / "pairs", std::ios::binary);
      for (int i = 0; i < kMoveFiles; ++i)
        pairs << (current / file_name(i)).string() << '\0' << (to / file_name(i)).string() << '\0';
    }
    const auto run = tsl::bench::run_child({self, tsl::bench::kRenameLoopFlag, (scratch / "pairs").string()});
    if (!run.ok || count_files(to) != kMoveFiles) std::exit(1);
    return run.ms;
  };
  std::vector<double> move_ms, rename_ms;
  for (int pass = 0; pass < passes; ++pass) {
    for (int step = 0; step < 2; ++step) {
      const fs::path to = fresh_dir();
      if ((step + pass) % 2 == 0) move_ms.push_back(by_batch_move(to));
      else rename_ms.push_back(by_loop_move(to));
      fs::remove_all(current);
      current = to;
    }
  }
  const double loop = median(rename_ms), move = median(move_ms);
  std::printf("move 20,000 files, one file system, whole processes (%d passes, medians)\n", passes);
  std::printf("  rename(2) loop                    %8.1f ms\n", loop);
  std::printf("  tsl-invoke execute_move_batch     %8.1f ms\n", move);
  std::printf("  ratio batch / rename              %8.2fx  (goal: within 1.3x)\n", move / loop);
  std::printf("load average %.1f before, %.1f after\n", load_before, tsl::bench::load_average());
  fs::remove_all(root);
  return 0;
}
