// The compositor and the effects' blur against plain loops over the same data, in one
// process: how far each stands above what memory bandwidth alone would allow.
//
// Compositing: a 4000 x 3000 RGB 8-bit document of ten layers in mixed blend modes (the
// stack of compose_bench), flattened, against a plain loop that reads the same layers as
// canvas-sized straight-alpha float RGBA maps and writes their composite in Normal,
// Multiply, Screen and Overlay (in turn), in parallel over rows.
//
// Blur: the tent blur of a 4000 x 3000 float map against a plain two-pass box blur
// (running sums along the rows, then down the columns) of the same map.
//
// Flatten runs with fresh output memory every run and, beside it, with the program's pool
// of large blocks, which hands the next run the output block of the run before; both also
// run right after another 512 MiB block was written and given back to the system before
// each run (Flatten after a free). Their counters give the minor page faults and system
// CPU time of the flatten calls alone.
//
// Each case runs on one thread and on every thread the process may use (its affinity
// mask). Rounds of the cases can be interleaved and repeated with the library's flags, e.g.
//   taskset -c 0-3 build/bench/brevanto_bench_floor --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
// After the run a summary gives each measured case's time over its floor's, and each
// case's speed-up from one thread to all of them, from the medians when repetitions were
// asked for and from the single runs otherwise.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/block_pool.hpp"
#include "base/cpu_clones.hpp"
#include "compose/core/renderer.hpp"
#include "compose/effects/tent_blur.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "compose_stack.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace {

using bench_stack::kH;
using bench_stack::kLayers;
using bench_stack::kW;
constexpr float kBlurWidth = 24.0f;

using Rgba = std::array<float, 4>;

// Everything the cases read, built once.
struct Data {
  std::shared_ptr<const Document> doc;
  std::vector<std::vector<Rgba>> layers;  // the document's layers as canvas-sized floats
  std::vector<Rgba> composite;            // the floor loop's output
  std::vector<float> map;                 // the blur input
  std::vector<float> blurred;             // the box floor's output
  std::vector<float> rows;                // the box floor's horizontal pass
};

const Data& data() {
  static const std::unique_ptr<const Data> d = [] {
    auto out = std::make_unique<Data>();
    const Rect canvas{0, 0, kW, kH};
    const std::size_t pixels = std::size_t(kW) * kH;
    // The compose bench's document, and its layers as canvas-sized floats.
    out->doc = bench_stack::document();
    for (const Layer& l : out->doc->layers) {
      std::vector<Rgba> f(pixels);
      std::get<LayerContent::Raster>(l.content.value).read_rgba_into(canvas, f);
      out->layers.push_back(std::move(f));
    }
    out->composite.assign(pixels, Rgba{});
    out->map.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) out->map[i] = out->layers[3][i][3];
    out->blurred.assign(pixels, 0.0f);
    out->rows.assign(pixels, 0.0f);
    return std::unique_ptr<const Data>(std::move(out));
  }();
  return *d;
}

// Thread count of a case: its argument, 0 meaning every thread of the process.
std::size_t threads_of(const benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  return n == 0 ? static_cast<std::size_t>(tbb::info::default_concurrency()) : n;
}

// The pool of large blocks at the program's default budget (a sixteenth of the default
// memory preference of 8192 MiB) while a case runs, and none after it.
struct KeptBlocks {
  explicit KeptBlocks(bool keep) { block_pool::set_budget(keep ? std::uint64_t{512} << 20 : 0); }
  ~KeptBlocks() { block_pool::set_budget(0); }
};

// Flattens with fresh output memory every run (no pool), and with the program's pool of
// large blocks (Flatten/blocks kept), where the output of the run before is written again.
void flatten_case(benchmark::State& state, bool keep, bool after_free) {
  const Data& d = data();
  const std::size_t threads = threads_of(state);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const KeptBlocks kept(keep);
  constexpr std::size_t kOther = std::size_t{512} << 20;
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  double faults = 0, sys = 0;
  for (auto _ : state) {
    if (after_free) {
      state.PauseTiming();
      // Another owner's block, written and given back (a block this large is its own
      // mapping), so that the pages the flatten asks for next are fresh ones.
      auto* other = static_cast<char*>(::operator new(kOther));
      std::memset(other, 1, kOther);
      benchmark::DoNotOptimize(other);
      ::operator delete(other, kOther);
      state.ResumeTiming();
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto out = flatten(d.doc);
    benchmark::DoNotOptimize(out);
    getrusage(RUSAGE_SELF, &after);
    faults += double(after.ru_minflt - before.ru_minflt);
    sys += seconds(after.ru_stime) - seconds(before.ru_stime);
  }
  const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["threads"] = double(threads);
  state.counters["minor_faults"] = faults / runs;
  state.counters["sys_ms"] = sys * 1e3 / runs;
}
void BM_Flatten(benchmark::State& state) { flatten_case(state, false, false); }
void BM_FlattenBlocksKept(benchmark::State& state) { flatten_case(state, true, false); }
void BM_FlattenAfterFree(benchmark::State& state) { flatten_case(state, false, true); }
void BM_FlattenAfterFreeBlocksKept(benchmark::State& state) { flatten_case(state, true, true); }

// One layer over a row of the floor's composite, the mode fixed at compile time. A pixel
// is one 4-lane vector (GCC's vector extension, which clang shares), so the loop runs at
// memory speed at the project's -O2. Like the compositor's row kernels, it is compiled for
// AVX2 machines and for the rest, and the loader picks one, so the floor is built for the
// instruction set the measured kernels use.
using Lanes = float __attribute__((vector_size(16)));

template <int Mode>
BREVANTO_CPU_CLONES_TEMPLATE void floor_row(Rgba* out, const Rgba* src, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) {
    Lanes s, b;
    std::memcpy(&s, &src[x], sizeof s);
    std::memcpy(&b, &out[x], sizeof b);
    const float as = s[3], ab = b[3];
    const float ao = as + ab * (1.0f - as);
    const float inv = ao > 0.0f ? 1.0f / ao : 0.0f;
    Lanes m;
    if constexpr (Mode == 0) {
      m = s;
    } else if constexpr (Mode == 1) {
      m = b * s;
    } else if constexpr (Mode == 2) {
      m = b + s - b * s;
    } else {
      const Lanes low = 2.0f * b * s;
      const Lanes high = 1.0f - 2.0f * (1.0f - b) * (1.0f - s);
      m = b <= 0.5f ? low : high;
    }
    Lanes r = (s * (as * (1.0f - ab)) + m * (as * ab) + b * (ab * (1.0f - as))) * inv;
    r[3] = ao;
    std::memcpy(&out[x], &r, sizeof r);
  }
}

// The floor: every layer's float pixels read once, the composite written once; a row of
// the composite stays in cache while the layers are laid over it.
void floor_composite(const Data& d) {
  Data& w = const_cast<Data&>(d);
  tbb::parallel_for(std::size_t{0}, std::size_t(kH), [&](std::size_t y) {
    const std::size_t row = y * kW;
    Rgba* out = &w.composite[row];
    const Rgba* first = &d.layers[0][row];
    for (std::size_t x = 0; x < std::size_t(kW); ++x) out[x] = first[x];
    for (int l = 1; l < kLayers; ++l) {
      const Rgba* src = &d.layers[static_cast<std::size_t>(l)][row];
      switch (l % 4) {
        case 0: floor_row<0>(out, src, kW); break;
        case 1: floor_row<1>(out, src, kW); break;
        case 2: floor_row<2>(out, src, kW); break;
        default: floor_row<3>(out, src, kW); break;
      }
    }
  });
}

void BM_FlattenFloor(benchmark::State& state) {
  const Data& d = data();
  const std::size_t threads = threads_of(state);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  for (auto _ : state) {
    floor_composite(d);
    benchmark::DoNotOptimize(d.composite.data());
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = double(threads);
}

void BM_TentBlur(benchmark::State& state) {
  const Data& d = data();
  const std::size_t threads = threads_of(state);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  // The blur works in place; the input is copied back before each run, off the clock, as
  // the floor reads its input without a copy.
  effects::Map m{FloatVector(d.map.begin(), d.map.end()), std::size_t(kW), std::size_t(kH)};
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(d.map.begin(), d.map.end(), m.values.begin());
    state.ResumeTiming();
    effects::tent(m, kBlurWidth);
    benchmark::DoNotOptimize(m.values.data());
  }
  state.counters["threads"] = double(threads);
}

// The floor: a box of the blur width along every row, then down every column, each with
// a running sum; the columns are walked a row at a time so every pass streams memory. The
// two passes are compiled for AVX2 machines and for the rest, as the tent blur's are.
constexpr auto kBoxHalf = static_cast<std::int64_t>(kBlurWidth / 2);
constexpr float kBoxInv = 1.0f / static_cast<float>(2 * kBoxHalf + 1);

BREVANTO_CPU_CLONES void floor_box_row(const float* in, float* out) {
  const std::int64_t t = kBoxHalf;
  float sum = 0.0f;
  for (std::int64_t x = 0; x < t && x < kW; ++x) sum += in[x];
  for (std::int64_t x = 0; x < kW; ++x) {
    if (x + t < kW) sum += in[x + t];
    out[x] = sum * kBoxInv;
    if (x - t >= 0) sum -= in[x - t];
  }
}

// Columns x0 .. x1 of the horizontal pass's rows, down the picture into the output.
BREVANTO_CPU_CLONES void floor_box_strip(const float* rows, float* blurred, float* sum, std::size_t x0,
                                         std::size_t x1) {
  const std::int64_t t = kBoxHalf;
  const std::size_t n = x1 - x0;
  auto row = [&](std::int64_t y) { return rows + static_cast<std::size_t>(y) * kW + x0; };
  for (std::size_t x = 0; x < n; ++x) sum[x] = 0.0f;
  for (std::int64_t y = 0; y < t && y < kH; ++y)
    for (std::size_t x = 0; x < n; ++x) sum[x] += row(y)[x];
  for (std::int64_t y = 0; y < kH; ++y) {
    if (y + t < kH)
      for (std::size_t x = 0; x < n; ++x) sum[x] += row(y + t)[x];
    float* out = blurred + static_cast<std::size_t>(y) * kW + x0;
    for (std::size_t x = 0; x < n; ++x) out[x] = sum[x] * kBoxInv;
    if (y - t >= 0)
      for (std::size_t x = 0; x < n; ++x) sum[x] -= row(y - t)[x];
  }
}

void floor_box_blur(const Data& d) {
  Data& w = const_cast<Data&>(d);
  tbb::parallel_for(std::size_t{0}, std::size_t(kH),
                    [&](std::size_t y) { floor_box_row(&d.map[y * kW], &w.rows[y * kW]); });
  constexpr std::size_t kStrip = 256;
  tbb::parallel_for(std::size_t{0}, (std::size_t(kW) + kStrip - 1) / kStrip, [&](std::size_t s) {
    const std::size_t x0 = s * kStrip, x1 = std::min<std::size_t>(x0 + kStrip, kW);
    std::vector<float> sum(x1 - x0, 0.0f);
    floor_box_strip(d.rows.data(), w.blurred.data(), sum.data(), x0, x1);
  });
}

void BM_TentBlurFloor(benchmark::State& state) {
  const Data& d = data();
  const std::size_t threads = threads_of(state);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  for (auto _ : state) {
    floor_box_blur(d);
    benchmark::DoNotOptimize(d.blurred.data());
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = double(threads);
}

BENCHMARK(BM_Flatten)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FlattenBlocksKept)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FlattenAfterFree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FlattenAfterFreeBlocksKept)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FlattenFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TentBlur)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TentBlurFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

using bench::RatioReporter;

void summarise(const RatioReporter& r) {
  const std::string all = std::to_string(tbb::info::default_concurrency());
  const struct {
    const char* what;
    const char* measured;
    const char* floor;
  } pairs[] = {{"flatten", "BM_Flatten", "BM_FlattenFloor"},
               {"flatten, large blocks kept", "BM_FlattenBlocksKept", "BM_FlattenFloor"},
               {"flatten after a free", "BM_FlattenAfterFree", "BM_FlattenFloor"},
               {"flatten after a free, large blocks kept", "BM_FlattenAfterFreeBlocksKept", "BM_FlattenFloor"},
               {"tent blur", "BM_TentBlur", "BM_TentBlurFloor"}};
  for (const auto& p : pairs)
    for (const char* arg : {"1", "0"}) {
      const double m = r.time(std::string(p.measured) + "/" + arg);
      const double f = r.time(std::string(p.floor) + "/" + arg);
      if (m <= 0.0 || f <= 0.0) continue;
      std::printf("%s, %s thread(s): %.1f ms against the floor's %.1f ms, %.2fx the floor\n",
                  p.what, arg[0] == '0' ? all.c_str() : arg, m, f, m / f);
    }
  // How much faster every thread makes each case than one thread does.
  for (const auto& p : pairs)
    for (const char* name : {p.measured, p.floor}) {
      const double one = r.time(std::string(name) + "/1");
      const double every = r.time(std::string(name) + "/0");
      if (one <= 0.0 || every <= 0.0) continue;
      std::printf("%s: %.2fx faster on %s threads than on 1\n", name, one / every, all.c_str());
    }
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
