// Opening a 30000 x 30000 RGB 8-bit PNG as File > Open does (the file mapped, handed to the
// import door with the mapping's page release, the document made), beside libpng's own
// simplified read of the same file into one RGB buffer. Each round runs in a child process
// of its own, so that each side's peak resident size is its own: the child times its open,
// reads its peak (getrusage) and reports both through a pipe; the parent holds nothing
// large at the fork (the file is written row by row, at deflate level 1 with libpng's
// default filters, a gradient with noise). The counters give the peak resident size in MB
// and the pixel bytes in MB; the ratios of time and memory print after the run.
// BREVANTO_BENCH_SCALE shrinks the side, e.g. for a machine without the memory: a
// full-size open holds the document's tiles, one band of rows and the part of the file not
// yet decoded.
//   taskset -c 0-5 build/bench/brevanto_bench_png_large --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "doc/model/layer.hpp"
#include "format/store/atomic_file.hpp"
#include "io/import.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

const std::uint32_t kSide = bench_scale::scaled<std::uint32_t>(30000, 64);

// The picture's file, written once per process and removed at exit.
struct PngFile {
  fs::path path;
  bool ok = false;
  PngFile() {
    path =
        fs::temp_directory_path() / ("brevanto-png-large-" + std::to_string(::getpid()) + ".png");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      return;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(kSide) * 3);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const std::uint32_t n = (noise >> 24) & 15u;
        row[3 * std::size_t(x) + 0] = png_byte((x * 255u / kSide + n) & 255u);
        row[3 * std::size_t(x) + 1] = png_byte((y * 255u / kSide + n) & 255u);
        row[3 * std::size_t(x) + 2] = png_byte(((x + y) * 127u / kSide + n) & 255u);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    ok = std::fclose(f) == 0;
  }
  ~PngFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

const PngFile& png_file() {
  static const PngFile f;
  return f;
}

struct ChildReport {
  double ms = -1.0;
  double peak_mb = -1.0;
};

// Runs `open` in a child process; its time and the child's peak resident size come back
// through a pipe. A negative time: the child failed or died.
ChildReport in_child(const std::function<bool()>& open) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (pid == 0) {
    ::close(fds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = open();
    const auto t1 = std::chrono::steady_clock::now();
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    ChildReport r{ok ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1.0,
                  double(ru.ru_maxrss) / 1024.0};
    const bool sent = ::write(fds[1], &r, sizeof r) == ssize_t(sizeof r);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  ChildReport r;
  const bool got = ::read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return r;
}

// File > Open's way: the file mapped read-only and handed to the import door, which gives
// back the pages of the image data it has decoded.
bool open_as_document(const fs::path& path) {
  auto mapped = MappedFile::open(path);
  if (!mapped) return false;
  const MappedFile& file = *mapped;
  io::ImportOptions options;
  options.done_with = [&file](std::span<const std::uint8_t> part) { file.release(part); };
  auto r = io::import(path.filename().string(), file.bytes(), options);
  const bool ok = r.has_value() && !r->document.layers.empty();
  benchmark::DoNotOptimize(r);
  return ok;
}

// libpng's simplified read of the file into one RGB buffer, left uninitialised as a reader
// that fills every byte leaves it (zeroing it first would add a pass over all its pages).
bool libpng_read(const fs::path& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  const std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[PNG_IMAGE_SIZE(img)]);
  if (!out) {
    png_image_free(&img);
    return false;
  }
  const bool ok = png_image_finish_read(&img, nullptr, out.get(), 0, nullptr) != 0;
  benchmark::DoNotOptimize(out.get());
  return ok;
}

void run_side(benchmark::State& state, bool (*open)(const fs::path&)) {
  const PngFile& f = png_file();
  if (!f.ok) {
    state.SkipWithError("the PNG could not be written");
    return;
  }
  double peak = 0.0;
  for (auto _ : state) {
    const ChildReport r = in_child([&] { return open(f.path); });
    if (r.ms < 0) {
      state.SkipWithError("the open failed in its child process");
      return;
    }
    state.SetIterationTime(r.ms / 1000.0);
    peak = r.peak_mb;
  }
  state.counters["peak_mb"] = peak;
  state.counters["pixel_mb"] = double(kSide) * kSide * 3 / (1024.0 * 1024.0);
}

void BM_OpenPngDocument(benchmark::State& state) {
  run_side(state, open_as_document);
}
void BM_LibpngRead(benchmark::State& state) {
  run_side(state, libpng_read);
}

BENCHMARK(BM_OpenPngDocument)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LibpngRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The peak counter of a case's last run, kept beside the times.
class PeakReporter : public bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        if (auto c = r.counters.find("peak_mb"); c != r.counters.end())
          peaks[r.run_name.function_name] = c->second;
  }
  std::map<std::string, double> peaks;
};

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::PeakReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time("BM_OpenPngDocument/"),
               theirs = reporter.time("BM_LibpngRead/");
  if (ours > 0 && theirs > 0)
    std::printf("open of the %u x %u PNG over libpng's read: time %.2f\n", brevanto::kSide,
                brevanto::kSide, ours / theirs);
  const auto a = reporter.peaks.find("BM_OpenPngDocument"),
             b = reporter.peaks.find("BM_LibpngRead");
  if (a != reporter.peaks.end() && b != reporter.peaks.end() && b->second > 0)
    std::printf("its peak resident size over libpng's: %.2f (%.0f MB, %.0f MB)\n",
                a->second / b->second, a->second, b->second);
  benchmark::Shutdown();
  return 0;
}
