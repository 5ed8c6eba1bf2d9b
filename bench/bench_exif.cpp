// bench_exif: read_exif over 2,000 JPEG photos against exiftool -fast -j
// over the same files, both as whole processes, interleaved, same run: ours
// is tsl-invoke making the 2,000 calls from a --calls file (start-up and the
// reply lines included), exiftool one process over the list of files. Both
// outputs are checked: one record per photo with its date taken.
// Goal: at least 5x faster than exiftool.
//
//   build/bin/bench_exif [--dir DIR] [--passes N]
//
// The photos (640 x 480, eight different pictures, each tagged with the
// exiv2 command: dates with offsets, make, model, GPS, pixel dimensions) are
// made under DIR (default: a folder in the temporary folder, kept between
// runs) unless already there. Figures, the median of N passes (default 3),
// warm cache: both times, files per second, and the ratio.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/json.h"

#include "child_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsl::bench::ms_since;
using tsl::bench::median;

namespace {

constexpr int kPhotos = 2000, kPictures = 8;

// Runs a program to its end, its output to `out_path` (or thrown away); 0 when
// it succeeded.
int run(const std::vector<std::string>& args, const std::string& out_path = {}) {
  return tsl::bench::run_child(args, {.out = out_path}).ok ? 0 : -1;
}

std::vector<std::string> make_photos(const fs::path& dir) {
  fs::create_directories(dir / "photos");
  std::vector<fs::path> pictures;
  for (int p = 0; p < kPictures; ++p) {
    const fs::path pic = dir / ("picture" + std::to_string(p) + ".jpg");
    pictures.push_back(pic);
    if (fs::exists(pic)) continue;
    const std::string colours = p % 2 ? "gradient:navy-gold" : "gradient:teal-salmon";
    if (run({"/usr/bin/convert", "-size", "640x480", colours, "-swirl", std::to_string(30 * p), "-quality", "85",
             pic.string()}) != 0)
      return {};
    const std::string day = std::to_string(10 + p);
    if (run({"/usr/bin/exiv2", "-M", "set Exif.Image.Make Canon", "-M", "set Exif.Image.Model EOS 80D", "-M",
             "set Exif.Image.DateTime 2021:03:" + day + " 12:00:00", "-M",
             "set Exif.Photo.DateTimeOriginal 2021:03:" + day + " 10:20:30", "-M",
             "set Exif.Photo.DateTimeDigitized 2021:03:" + day + " 10:20:30", "-M",
             "set Exif.Photo.OffsetTimeOriginal +02:00", "-M", "set Exif.Photo.PixelXDimension 640", "-M",
             "set Exif.Photo.PixelYDimension 480", "-M", "set Exif.Photo.ExposureTime 1/125", "-M",
             "set Exif.Photo.FNumber 28/10", "-M", "set Exif.Photo.ISOSpeedRatings 200", "-M",
             "set Exif.GPSInfo.GPSLatitude 48/1 51/1 2400/100", "-M", "set Exif.GPSInfo.GPSLatitudeRef N", "-M",
             "set Exif.GPSInfo.GPSLongitude 2/1 21/1 300/100", "-M", "set Exif.GPSInfo.GPSLongitudeRef E",
             pic.string()}) != 0)
      return {};
  }
  std::vector<std::string> photos;
  for (int i = 0; i < kPhotos; ++i) {
    const fs::path photo = dir / "photos" / ("IMG_" + std::to_string(10000 + i) + ".jpg");
    if (!fs::exists(photo)) fs::copy_file(pictures[i % kPictures], photo);
    photos.push_back(photo.string());
  }
  return photos;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / "tessaly-bench-exif";
  int passes = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dir") dir = argv[i + 1];
    else if (a == "--passes") passes = std::max(1, std::atoi(argv[i + 1]));
  }
  auto t0 = Clock::now();
  const auto photos = make_photos(dir);
  if (photos.size() != kPhotos) {
    std::fprintf(stderr, "bench_exif: could not make the photos (convert, exiv2)\n");
    return 1;
  }
  const std::string list = (dir / "photos.txt").string();
  {
    std::ofstream out(list);
    for (const auto& p : photos) out << p << '\n';
  }
  std::printf("bench_exif: %d JPEG photos, fixtures ready in %.0f ms (%d passes, medians)\n", kPhotos, ms_since(t0),
              passes);

  const fs::path calls = dir / "read_exif.calls", replies = dir / "replies.txt", data = dir / "data";
  {
    std::ofstream out(calls);
    for (const auto& p : photos) out << tsl::Json{{"cmd", "read_exif"}, {"args", {{"path", p}}}}.dump() << '\n';
  }
  if (!tsl::bench::prepare_data_folder(data)) {
    std::fprintf(stderr, "bench_exif: tsl-invoke does not start\n");
    return 1;
  }
  auto ours_run = [&] {
    const auto r = tsl::bench::run_child(tsl::bench::tsl_invoke_calls(data, calls), {.out = replies});
    std::ifstream in(replies);
    std::size_t good = 0;
    for (std::string line; std::getline(in, line);)
      good += line.find("\"date_taken\":\"2021-03-") != std::string::npos ? 1 : 0;
    if (!r.ok || good != photos.size()) {
      std::fprintf(stderr, "bench_exif: tsl-invoke gave %zu records with a date\n", good);
      std::exit(1);
    }
    return r.ms;
  };
  const std::string out = (dir / "exiftool.json").string();
  auto theirs_run = [&] {
    const auto r = tsl::bench::run_child({"/usr/bin/exiftool", "-fast", "-j", "-@", list}, {.out = out});
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t records = 0;
    for (std::size_t at = 0; (at = text.find("\"DateTimeOriginal\": \"2021:03:", at)) != std::string::npos; ++at) ++records;
    if (!r.ok || records != photos.size()) {
      std::fprintf(stderr, "bench_exif: exiftool gave %zu records with a date\n", records);
      std::exit(1);
    }
    return r.ms;
  };
  const double load = tsl::bench::load_average();
  const auto [ours, theirs] = tsl::bench::take_turns(passes, ours_run, theirs_run);

  const double a = median(ours), b = median(theirs);
  std::printf("  tsl-invoke, 2,000 read_exif calls        %8.1f ms  %8.0f files/s\n", a, kPhotos * 1000 / a);
  std::printf("  exiftool -fast -j, one process           %8.1f ms  %8.0f files/s\n", b, kPhotos * 1000 / b);
  std::printf("  load average %.1f before, %.1f after\n", load, tsl::bench::load_average());
  std::printf("  ratio: read_exif is %.1fx faster (goal 5x)  %s\n", b / a, b / a >= 5 ? "ok" : "UNDER");
  return b / a >= 5 ? 0 : 1;
}
