// Opening a 24-megapixel lossless-JPEG DNG (6000 x 4000, 14-bit, 256 x 256 tiles), written
// by the bench: our decode alone on one thread and on all, and decode plus development into
// 16-bit ProPhoto RGB with AHD on one thread, beside LibRaw's dcraw_emu developing the same
// file with AHD (-4 -o 4 -q 3) on one thread (OMP_NUM_THREADS=1). dcraw_emu runs as its own
// process; its clock is LibRaw's own timing of the same work (-timing: open_file, unpack and
// dcraw_process), so neither the process's start nor the writing of its output is counted
// (the output goes to /dev/null). File > Open of the same file on one thread (the import
// door: decode, AHD development, the document) is set beside the same dcraw_emu run. The
// ratios are printed after the run. Inside both clocks: the decode of the tiles, black
// level and white balance, AHD and the matrix into ProPhoto; ours also encodes gamma 1.8
// codes through a table, which dcraw_emu (-4: linear output) does not do inside its clock,
// so ours does a little more. Both are also timed on the route processors without AVX2 take
// (four lanes with SSE2, the baseline dcraw_emu is built for) and one pixel at a time,
// forced in this process. The bilinear development (LibRaw's -q 0) on all threads is kept
// beside it.
//
// The same for a 24-megapixel Canon CR2 (6000 x 4000, 14-bit lossless JPEG of two
// components in four vertical slices): our decode beside dcraw_emu -disinterp -4 -T -o 0,
// which decodes it, scales it without demosaicing and writes a TIFF (subtract
// DcrawEmuCr2Startup, a 64 x 48 CR2); the libraw_unpack_ms counter is LibRaw's own timing
// of its decode step (-timing).
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_scale.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "io/raw/raw_import.hpp"
#include "ratio_reporter.hpp"
#include "raw/decode.hpp"
#include "raw/develop.hpp"
#include "raw/tests/dng_writer.hpp"
#include "raw/vector_route.hpp"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// A side of the raw frames at the benchmarks' scale (bench_scale.hpp), kept even for the
// two-by-two colour filter pattern.
unsigned side(unsigned n) { return bench_scale::scaled(n / 2, 64u) * 2; }

const raw_test::Bytes& file_24mp() {
  static const raw_test::Bytes bytes = [] {
    raw_test::DngSpec s;
    s.width = side(6000), s.height = side(4000), s.bits = 14, s.compression = 7, s.tile = 256, s.black = 512;
    return raw_test::make_dng(s);
  }();
  return bytes;
}

// A CR2 whose raw image directory is IFD 0 itself (the header's bytes 12..15 point there):
// no maker note, so the frame has no masked border; enough for the decode's work.
raw_test::Bytes make_cr2(unsigned W, unsigned H) {
  const std::vector<unsigned> slices = W >= 6000 ? std::vector<unsigned>{1536, 1536, 1536, W - 3 * 1536}
                                                  : std::vector<unsigned>{W};
  std::vector<std::uint16_t> frame(std::size_t(W) * H);
  for (unsigned y = 0; y < H; ++y)
    for (unsigned x = 0; x < W; ++x) {
      const int c = (y % 2) * 2 + (x % 2) == 0 ? 0 : ((y % 2) + (x % 2) == 1 ? 1 : 2);
      const double v = raw_test::test_channel(x, y, c);
      frame[std::size_t(y) * W + x] = std::uint16_t(512 + v * 12000 + ((x * 7 + y * 13) % 17));
    }
  std::vector<std::uint16_t> seq;
  seq.reserve(frame.size());
  unsigned col = 0;
  for (unsigned sw : slices) {
    for (unsigned y = 0; y < H; ++y)
      seq.insert(seq.end(), frame.begin() + std::ptrdiff_t(std::size_t(y) * W + col),
                 frame.begin() + std::ptrdiff_t(std::size_t(y) * W + col + sw));
    col += sw;
  }
  const raw_test::Bytes jpeg = raw_test::ljpeg_encode(seq, {W / 2, H, 2, 14, 1, 0, 0});
  raw_test::TiffWriter w(true);
  w.blob({'C', 'R', 2, 0, 0, 0, 0, 0});
  const std::uint32_t at = w.blob(jpeg);
  raw_test::IfdSpec i0;
  i0.fields = {raw_test::ascii(271, "Canon"), raw_test::ascii(272, "Canon EOS 5D Mark II"), raw_test::u16(259, {6}),
               raw_test::u32(273, {double(at)}), raw_test::u32(279, {double(jpeg.size())})};
  if (slices.size() == 4)
    i0.fields.push_back(raw_test::u16(50752, {3, double(slices[0]), double(slices[3])}));
  raw_test::Bytes b = w.finish(i0);
  for (int i = 0; i < 4; ++i) b[12 + std::size_t(i)] = b[4 + std::size_t(i)];
  return b;
}

const raw_test::Bytes& cr2_24mp() {
  static const raw_test::Bytes bytes = make_cr2(side(6000), side(4000));
  return bytes;
}

// Written in a folder of this run's own (removed at exit), not at a fixed name in the shared
// temporary folder that another run, or another user, may hold.
fs::path written(const std::string& name, const raw_test::Bytes& b) {
  static const brevanto::testing::TempDir dir("brevanto-raw-bench");
  if (dir.path.empty()) std::abort();
  const fs::path p = dir.path / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return p;
}

void BM_RawDecode24MPOneThread(benchmark::State& state) {
  const auto& f = file_24mp();
  tbb::task_arena one(1);
  for (auto _ : state)
    one.execute([&] {
      auto s = raw::decode(f, {});
      benchmark::DoNotOptimize(s);
    });
}
BENCHMARK(BM_RawDecode24MPOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawDecode24MPAllThreads(benchmark::State& state) {
  const auto& f = file_24mp();
  for (auto _ : state) {
    auto s = raw::decode(f, {});
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RawDecode24MPAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawDecodeDevelop24MP(benchmark::State& state) {
  const auto& f = file_24mp();
  raw::develop::DevelopOptions o;
  o.demosaic = raw::develop::DemosaicMethod::Bilinear;
  for (auto _ : state) {
    auto s = raw::decode(f, {});
    auto d = raw::develop::develop_sensor(*s, o);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_RawDecodeDevelop24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The route forced for a case (raw/vector_route.hpp), or the widest the processor runs.
using Route = std::optional<raw::VectorRoute>;

void decode_develop_ahd_one_thread(benchmark::State& state, Route route) {
  const auto& f = file_24mp();
  raw::develop::DevelopOptions o;
  o.demosaic = raw::develop::DemosaicMethod::Ahd;
  std::optional<raw::ForcedRoute> forced;
  if (route) forced.emplace(*route);
  tbb::task_arena one(1);
  for (auto _ : state)
    one.execute([&] {
      auto s = raw::decode(f, {});
      auto d = raw::develop::develop_sensor(*s, o);
      benchmark::DoNotOptimize(d);
    });
}

void BM_RawDecodeDevelopAhd24MPOneThread(benchmark::State& state) { decode_develop_ahd_one_thread(state, std::nullopt); }
BENCHMARK(BM_RawDecodeDevelopAhd24MPOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the route of processors without AVX2 (four lanes, SSE2), and one pixel at a
// time.
void BM_RawDecodeDevelopAhd24MPOneThreadSse2(benchmark::State& state) {
  decode_develop_ahd_one_thread(state, raw::VectorRoute::Sse2);
}
BENCHMARK(BM_RawDecodeDevelopAhd24MPOneThreadSse2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawDecodeDevelopAhd24MPOneThreadPortable(benchmark::State& state) {
  decode_develop_ahd_one_thread(state, raw::VectorRoute::Portable);
}
BENCHMARK(BM_RawDecodeDevelopAhd24MPOneThreadPortable)->Unit(benchmark::kMillisecond)->UseRealTime();

// File > Open of the same DNG on one thread: the import door the program opens raw files
// through (decode, AHD development with its default options and the document made from it).
void open_raw_document_one_thread(benchmark::State& state, Route route) {
  const auto& f = file_24mp();
  std::optional<raw::ForcedRoute> forced;
  if (route) forced.emplace(*route);
  tbb::task_arena one(1);
  for (auto _ : state)
    one.execute([&] {
      auto d = io::raw::import_raw_with("brevanto-raw-bench-24mp.dng", f, io::raw::default_options());
      if (!d) state.SkipWithError("the import door refused the file");
      benchmark::DoNotOptimize(d);
    });
}

void BM_OpenRawDocument24MPOneThread(benchmark::State& state) { open_raw_document_one_thread(state, std::nullopt); }
BENCHMARK(BM_OpenRawDocument24MPOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenRawDocument24MPOneThreadSse2(benchmark::State& state) {
  open_raw_document_one_thread(state, raw::VectorRoute::Sse2);
}
BENCHMARK(BM_OpenRawDocument24MPOneThreadSse2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenRawDocument24MPOneThreadPortable(benchmark::State& state) {
  open_raw_document_one_thread(state, raw::VectorRoute::Portable);
}
BENCHMARK(BM_OpenRawDocument24MPOneThreadPortable)->Unit(benchmark::kMillisecond)->UseRealTime();

// LibRaw's own milliseconds for `step` ("LibRaw::unpack():  12.3 msec") in dcraw_emu's
// -timing output, or a negative value when it is missing.
double libraw_ms(const std::string& out, std::string_view step) {
  const std::size_t at = out.find(step);
  if (at == std::string::npos) return -1.0;
  return std::atof(out.c_str() + at + step.size());
}

void BM_DcrawEmuAhd24MPOneThread(benchmark::State& state) {
  if (!fs::exists("/usr/bin/dcraw_emu")) {
    state.SkipWithError("dcraw_emu (libraw-bin) is not installed");
    return;
  }
  const fs::path p = written("brevanto-raw-bench-24mp.dng", file_24mp());
  for (auto _ : state) {
    const auto run = testing::run_tool(
        {"/usr/bin/dcraw_emu", "-timing", "-4", "-T", "-o", "4", "-q", "3", "-Z", "/dev/null", p.string()},
        {.errors = testing::ToolErrors::WithOutput, .env = std::vector<std::string>{"OMP_NUM_THREADS=1"}});
    double ms = 0.0;
    for (const std::string_view step : {"LibRaw::open_file():", "LibRaw::unpack():", "LibRaw::dcraw_process():"}) {
      const double m = libraw_ms(run.out, step);
      if (m < 0) {
        state.SkipWithError("dcraw_emu did not report its timing");
        return;
      }
      ms += m;
    }
    if (run.status != 0) {
      state.SkipWithError("dcraw_emu failed");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
  }
}
BENCHMARK(BM_DcrawEmuAhd24MPOneThread)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RawDecodeCr224MP(benchmark::State& state) {
  const auto& f = cr2_24mp();
  for (auto _ : state) {
    auto s = raw::decode(f, {});
    if (!s) state.SkipWithError(s.error().message().c_str());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RawDecodeCr224MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void dcraw_emu_raw(benchmark::State& state, const fs::path& p) {
  if (!fs::exists("/usr/bin/dcraw_emu")) {
    state.SkipWithError("dcraw_emu (libraw-bin) is not installed");
    return;
  }
  double unpack_ms = 0;
  for (auto _ : state) {
    const auto run = testing::run_tool({"/usr/bin/dcraw_emu", "-timing", "-disinterp", "-4", "-T", "-o", "0", p.string()},
                                       {.errors = testing::ToolErrors::WithOutput});
    if (run.status != 0) state.SkipWithError("dcraw_emu failed");
    // LibRaw's own timing of its decode step, "LibRaw::unpack(): N msec".
    if (const auto at = run.out.find("unpack():"); at != std::string::npos) unpack_ms += std::atof(run.out.c_str() + at + 9);
  }
  state.counters["libraw_unpack_ms"] = unpack_ms / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_DcrawEmuCr224MP(benchmark::State& state) { dcraw_emu_raw(state, written("brevanto-raw-bench-24mp.cr2", cr2_24mp())); }
BENCHMARK(BM_DcrawEmuCr224MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcrawEmuCr2Startup(benchmark::State& state) {
  dcraw_emu_raw(state, written("brevanto-raw-bench-tiny.cr2", make_cr2(64, 48)));
}
BENCHMARK(BM_DcrawEmuCr2Startup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_RawDecodeDevelopAhd24MPOneThread/", "BM_DcrawEmuAhd24MPOneThread/",
        "DNG decode + AHD development on one thread over dcraw_emu -q 3's open + unpack + process on one thread"},
       {"BM_OpenRawDocument24MPOneThread/", "BM_DcrawEmuAhd24MPOneThread/",
        "File > Open of the DNG on one thread over dcraw_emu -q 3's open + unpack + process on one thread"},
       {"BM_RawDecodeDevelopAhd24MPOneThreadSse2/", "BM_DcrawEmuAhd24MPOneThread/",
        "the same development on the route without AVX2 (SSE2, four lanes)"},
       {"BM_OpenRawDocument24MPOneThreadSse2/", "BM_DcrawEmuAhd24MPOneThread/",
        "the same File > Open on the route without AVX2 (SSE2, four lanes)"},
       {"BM_RawDecodeDevelopAhd24MPOneThreadPortable/", "BM_DcrawEmuAhd24MPOneThread/",
        "the same development one pixel at a time"},
       {"BM_OpenRawDocument24MPOneThreadPortable/", "BM_DcrawEmuAhd24MPOneThread/",
        "the same File > Open one pixel at a time"}});
}
