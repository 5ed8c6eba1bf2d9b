// bench_move_copy: the move and copy batches against their peers, in the
// same run, on the same file system.
//
//   build/bin/bench_move_copy [--dir DIR] [--passes N]
//
// Figures, each the median of N passes (default 5):
//  * execute_copy_batch of 2,000 files of 1 MB into an empty folder, against
//    GNU `cp` of the same files into another empty folder (goal: within
//    1.2x). Each run starts with the sources in the page cache, the other
//    run's copies removed and written out; the two take turns going first.
//  * execute_move_batch of 20,000 files within one file system, against a
//    plain rename(2) loop moving them on again, each into a fresh folder
//    (goal: within 1.5x).
// Both calls go through the real dispatcher, events to a sink that drops
// them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "lib/dispatcher.h"

#include "bench_timing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::ms_since;
using tsl::bench::median;

namespace {

class DropEvents : public tsl::EventSink {
 public:
  void emit(std::string_view, const tsl::Json&) override {}
};

void make_files(const fs::path& dir, int count, std::size_t size) {
  fs::create_directories(dir);
  std::string block(size, '\0');
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>('a' + i % 26);
  for (int i = 0; i < count; ++i) {
    int fd = ::open((dir / ("f" + std::to_string(i) + ".bin")).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(1);
    if (size > 0 && ::write(fd, block.data(), size) != static_cast<ssize_t>(size)) std::exit(1);
    ::close(fd);
  }
}

tsl::Json items_of(const fs::path& from, const fs::path& to, int count) {
  tsl::Json items = tsl::Json::array();
  for (int i = 0; i < count; ++i)
    items.push_back({{"source_path", (from / ("f" + std::to_string(i) + ".bin")).string()},
                     {"destination_dir", to.string()}});
  return items;
}

void run_batch(tsl::App& app, const char* command, const tsl::Json& items) {
  tsl::Outcome o = tsl::call_and_wait(app, command, {{"items", items}, {"strategy", "skip"}});
  if (!o.ok || o.payload.find("failed") != std::string::npos) {
    std::fprintf(stderr, "%s failed: %.300s\n", command, o.payload.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root = fs::temp_directory_path() / "tessaly-bench-move-copy";
  int passes = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dir") root = argv[i + 1];
    if (a == "--passes") passes = std::max(1, std::stoi(argv[i + 1]));
  }
  fs::remove_all(root);
  tsl::App app(std::make_shared<DropEvents>(), tsl::app_commands());

  // ---- copy: 2,000 x 1 MB ----
  constexpr int kCopyFiles = 2000;
  const fs::path copy_src = root / "copy_src", by_batch = root / "copy_batch", by_cp = root / "copy_cp";
  make_files(copy_src, kCopyFiles, 1 << 20);
  const tsl::Json copy_items = items_of(copy_src, by_batch, kCopyFiles);
  std::vector<double> batch_ms, cp_ms;
  // Each run starts from the same state: the sources in the page cache, the
  // other's copies gone and everything written out; the order alternates.
  auto timed = [&](const fs::path& out, auto&& copy_all) {
    fs::remove_all(out);
    fs::create_directories(out);
    ::sync();
    auto start = Clock::now();
    copy_all();
    double ms = ms_since(start);
    fs::remove_all(out);
    ::sync();
    return ms;
  };
  auto with_cp = [&] {
    std::string command = "cp '" + copy_src.string() + "'/*.bin '" + by_cp.string() + "'";
    if (std::system(command.c_str()) != 0) std::exit(1);
  };
  auto with_batch = [&] { run_batch(app, "execute_copy_batch", copy_items); };
  for (int pass = 0; pass < passes; ++pass) {
    if (pass % 2 == 0) {
      cp_ms.push_back(timed(by_cp, with_cp));
      batch_ms.push_back(timed(by_batch, with_batch));
    } else {
      batch_ms.push_back(timed(by_batch, with_batch));
      cp_ms.push_back(timed(by_cp, with_cp));
    }
  }
  const double cp = median(cp_ms), copy = median(batch_ms);
  std::printf("copy 2,000 x 1 MB\n");
  std::printf("  GNU cp                  %8.1f ms\n", cp);
  std::printf("  execute_copy_batch      %8.1f ms\n", copy);
  std::printf("  ratio batch / cp        %8.2fx  (goal: within 1.2x)\n", copy / cp);
  fs::remove_all(copy_src);

  // ---- move: 20,000 files within one file system ----
  // Every move goes from a folder the other mover filled into a fresh empty
  // folder, so that neither meets folders the other has grown or emptied.
  constexpr int kMoveFiles = 20000;
  fs::path current = root / "move_0";
  make_files(current, kMoveFiles, 0);
  std::vector<double> move_ms, rename_ms;
  for (int pass = 0; pass < passes; ++pass) {
    const fs::path by_batch_dir = root / ("move_" + std::to_string(2 * pass + 1));
    const fs::path by_loop_dir = root / ("move_" + std::to_string(2 * pass + 2));
    fs::create_directories(by_batch_dir);
    fs::create_directories(by_loop_dir);
    const tsl::Json move_items = items_of(current, by_batch_dir, kMoveFiles);
    std::vector<std::pair<std::string, std::string>> loop_moves;
    for (int i = 0; i < kMoveFiles; ++i) {
      std::string name = "f" + std::to_string(i) + ".bin";
      loop_moves.emplace_back((by_batch_dir / name).string(), (by_loop_dir / name).string());
    }
    auto start = Clock::now();
    run_batch(app, "execute_move_batch", move_items);
    move_ms.push_back(ms_since(start));
    start = Clock::now();
    for (const auto& [from, to] : loop_moves)
      if (::rename(from.c_str(), to.c_str()) != 0) return 1;
    rename_ms.push_back(ms_since(start));
    fs::remove_all(current);
    fs::remove_all(by_batch_dir);
    current = by_loop_dir;
  }
  const double loop = median(rename_ms), move = median(move_ms);
  std::printf("move 20,000 files, one file system\n");
  std::printf("  rename(2) loop          %8.1f ms\n", loop);
  std::printf("  execute_move_batch      %8.1f ms\n", move);
  std::printf("  ratio batch / rename    %8.2fx  (goal: within 1.5x)\n", move / loop);
  fs::remove_all(root);
  return 0;
}
