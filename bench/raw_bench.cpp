// Opening a 24-megapixel lossless-JPEG DNG (6000 x 4000, 14-bit, 256 x 256 tiles), written
// by the bench: our decode alone on one thread and on all, and decode plus development into
// 16-bit ProPhoto RGB ("bilinear", as LibRaw's -q 0), beside LibRaw's dcraw_emu developing
// the same file to a 16-bit ProPhoto TIFF (-4 -T -o 4 -q 0). dcraw_emu runs as its own
// process; its start-up and the writing of its TIFF are measured on a 64 x 48 DNG and
// reported beside it (subtract DcrawEmuStartup from DcrawEmu24MP).
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <filesystem>
#include <fstream>

#include "base/testing/run_tool.hpp"
#include "raw/decode.hpp"
#include "raw/develop.hpp"
#include "raw/tests/dng_writer.hpp"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

const raw_test::Bytes& file_24mp() {
  static const raw_test::Bytes bytes = [] {
    raw_test::DngSpec s;
    s.width = 6000, s.height = 4000, s.bits = 14, s.compression = 7, s.tile = 256, s.black = 512;
    return raw_test::make_dng(s);
  }();
  return bytes;
}

fs::path written(const std::string& name, const raw_test::Bytes& b) {
  const fs::path p = fs::temp_directory_path() / name;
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

void dcraw_emu(benchmark::State& state, const fs::path& p) {
  if (!fs::exists("/usr/bin/dcraw_emu")) {
    state.SkipWithError("dcraw_emu (libraw-bin) is not installed");
    return;
  }
  for (auto _ : state)
    if (testing::run_tool({"/usr/bin/dcraw_emu", "-4", "-T", "-o", "4", "-q", "0", p.string()}, {.collect = false}).status != 0)
      state.SkipWithError("dcraw_emu failed");
}

void BM_DcrawEmu24MP(benchmark::State& state) { dcraw_emu(state, written("brevanto-raw-bench-24mp.dng", file_24mp())); }
BENCHMARK(BM_DcrawEmu24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcrawEmuStartup(benchmark::State& state) {
  raw_test::DngSpec s;
  s.width = 64, s.height = 48, s.bits = 14, s.compression = 7, s.tile = 64;
  dcraw_emu(state, written("brevanto-raw-bench-tiny.dng", raw_test::make_dng(s)));
}
BENCHMARK(BM_DcrawEmuStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevanto
