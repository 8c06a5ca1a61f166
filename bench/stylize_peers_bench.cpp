// The stylize and pixelate filters beside ImageMagick's MagickCore, in a program of their own
// (MagickCore and GraphicsMagick export the same symbol names, so they cannot share the
// filter benchmark's executable). GEGL is no peer here: its operations sit in GPL3 modules,
// which must not be loaded into a process of ours.
//
// Picture: 4000 x 3000 RGBA, 8-bit, smooth content with some noise, alpha 1. Brevanto runs
// each filter at its command's defaults through the driver (apply: the kind's route on the
// pool, tiles or Mosaic's cells, the result written into a fresh surface). The peers, each
// on the same 8-bit RGBA bytes, the same number of threads:
//   Emboss 135 degrees, 3, 100 %   EmbossImage radius 3, sigma 1
//   Find Edges                     EdgeImage radius 1
//   Diffuse, normal                SpreadImage radius 1
//   Oil Paint, defaults            OilPaintImage radius 4
//   Color Halftone, radius 8       no MagickCore peer: a plain loop reference (below)
//   Mosaic, cell 10                no MagickCore peer: a plain loop reference (below)
// The formulas differ (ImageMagick's emboss is a Gaussian-weighted kernel, its oil paint a
// histogram mode over the radius, its spread a random pick within it): the figure is the
// cost of one whole-picture pass of each. The plain loop references are straightforward
// loops over the 8-bit bytes, rows shared over the same threads: Color Halftone as one
// rotated dot screen per channel whose dot sizes are read afresh for every pixel (no radius
// cache), Mosaic as the block means of 10 x 10 cells.
// Threads: every thread the process may use, tbb::global_control for us and the plain
// loops, the threads resource limit for MagickCore. Every case makes one untimed run before
// its timed ones. Run pinned, e.g.
//   taskset -c 0-3 build/bench/brevanto_bench_stylize_peers
// After the run the summary prints our time over each peer's.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "base/heap_retention.hpp"
#include "filter_timing.hpp"
#include "peer_picture.hpp"
#include "ratio_reporter.hpp"
#include "raster/surface.hpp"

#include <magick/MagickCore.h>

namespace brevanto {
namespace {

namespace fk = filter_kinds;

// The allocator's heaps keep freed blocks as the program sets them at start-up, for a
// sixteenth of the default memory preference: without it every tile's read window and
// output come from fresh mappings, page faults the program's users never pay.
[[maybe_unused]] const bool g_heaps_kept = heap_retention::apply(std::uint64_t{512} << 20);
using peer_picture::kArea;
using peer_picture::kH;
using peer_picture::kW;
using peer_picture::Picture;
using peer_picture::picture;
using peer_picture::threads;

// The commands' defaults.
const FilterParams& ours_of(std::int64_t k) {
  static const FilterParams kinds[] = {fk::Emboss{135, 3, 100},
                                       fk::FindEdges{},
                                       fk::Diffuse{DiffuseMode::Normal, 0},
                                       fk::OilPaint{4, 5, 1, 5, true, -60, 1},
                                       fk::ColorHalftone{8, {108, 162, 90, 45}},
                                       fk::Mosaic{10}};
  return kinds[k];
}

void BM_Ours(benchmark::State& state) {
  const FilterParams& p = ours_of(state.range(0));
  const Picture& pic = picture();
  peer_picture::time_filter(state, pic.surface, p, kArea);
}

// 0 EmbossImage, 1 EdgeImage, 2 SpreadImage, 3 OilPaintImage.
void BM_Magick(benchmark::State& state) {
  const Picture& pic = picture();
  ExceptionInfo* e = AcquireExceptionInfo();
  ::Image* in = ConstituteImage(kW, kH, "RGBA", CharPixel, pic.bytes.data(), e);
  if (in == nullptr) {
    state.SkipWithError("ConstituteImage failed");
    return;
  }
  SetMagickResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads()));
  const auto call = [&]() -> ::Image* {
    switch (state.range(0)) {
      case 0: return EmbossImage(in, 3.0, 1.0, e);
      case 1: return EdgeImage(in, 1.0, e);
      case 2: return SpreadImage(in, 1.0, e);
      default: return OilPaintImage(in, 4.0, e);
    }
  };
  // One untimed call first, as our side gets one.
  if (::Image* warm = call()) DestroyImage(warm);
  for (auto _ : state) {
    ::Image* out = call();
    if (out == nullptr) {
      state.SkipWithError("the MagickCore call failed");
      break;
    }
    DestroyImage(out);
  }
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadResource));
  DestroyImage(in);
  DestroyExceptionInfo(e);
}

// The plain loop reference of Color Halftone: for every pixel and channel the nine nearest
// cells of the channel's rotated screen, each dot's radius read from its five samples every
// time, on the 8-bit bytes.
void halftone_loop(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  const float R = 8.0f, c = R * 1.4142135f, q = c / 4.0f;
  const float angles[3] = {108, 162, 90};
  // Each screen's sine and cosine once, not for every pixel.
  float sines[3], cosines[3];
  for (int k = 0; k < 3; ++k) sines[k] = std::sin(angles[k] * 0.017453292f), cosines[k] = std::cos(angles[k] * 0.017453292f);
  tbb::parallel_for(0, kH, [&](int y) {
    for (int x = 0; x < kW; ++x) {
      const std::size_t o = 4 * (std::size_t(y) * kW + x);
      for (int k = 0; k < 3; ++k) {
        const float s = sines[k], co = cosines[k];
        const float px = x + 0.5f, py = y + 0.5f;
        const float u = px * co + py * s, v = py * co - px * s;
        const float i0 = std::floor(u / c), j0 = std::floor(v / c);
        float cov = 0.0f;
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di) {
            const float cu = (i0 + di + 0.5f) * c, cv = (j0 + dj + 0.5f) * c;
            const float d = std::sqrt((u - cu) * (u - cu) + (v - cv) * (v - cv));
            if (d >= R + 0.5f) continue;
            const float X = co * cu - s * cv, Y = co * cv + s * cu;
            float sum = 0.0f;
            const float sx[5] = {X, X - q, X + q, X - q, X + q}, sy[5] = {Y, Y - q, Y - q, Y + q, Y + q};
            for (int n = 0; n < 5; ++n) {
              const int ix = std::clamp(int(std::floor(sx[n])), 0, kW - 1);
              const int iy = std::clamp(int(std::floor(sy[n])), 0, kH - 1);
              sum += in[4 * (std::size_t(iy) * kW + ix) + k] / 255.0f;
            }
            const float ink = 1.0f - sum / 5.0f;
            const float r = ink <= 0.7853982f ? c * std::sqrt(ink / 3.1415927f)
                                              : c * ((ink - 0.7853982f) / 0.21460181f * 0.20710677f + 0.5f);
            cov = std::max(cov, std::min(std::clamp(r - d + 0.5f, 0.0f, 1.0f), 3.1415927f * r * r));
          }
        out[o + k] = static_cast<std::uint8_t>(std::lround((1.0f - cov) * 255.0f));
      }
      out[o + 3] = in[o + 3];
    }
  });
}

// The plain loop reference of Mosaic: the mean of every 10 x 10 cell, filled in.
void mosaic_loop(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  constexpr int kCell = 10;
  tbb::parallel_for(0, (kH + kCell - 1) / kCell, [&](int row) {
    const int y0 = row * kCell, y1 = std::min(y0 + kCell, kH);
    for (int x0 = 0; x0 < kW; x0 += kCell) {
      const int x1 = std::min(x0 + kCell, kW);
      unsigned sum[4] = {};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int k = 0; k < 4; ++k) sum[k] += in[4 * (std::size_t(y) * kW + x) + k];
      const unsigned n = unsigned((y1 - y0) * (x1 - x0));
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int k = 0; k < 4; ++k) out[4 * (std::size_t(y) * kW + x) + k] = std::uint8_t((sum[k] + n / 2) / n);
    }
  });
}

// 0 Color Halftone, 1 Mosaic.
void BM_PlainLoop(benchmark::State& state) {
  const Picture& pic = picture();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads()));
  std::vector<std::uint8_t> out(pic.bytes.size());
  const auto pass = [&] {
    if (state.range(0) == 0) halftone_loop(pic.bytes, out);
    else mosaic_loop(pic.bytes, out);
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Ours)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Magick)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainLoop)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::string against(const char* peer, double theirs, double ours) {
  if (theirs <= 0.0 || ours <= 0.0) return "";
  char b[96];
  std::snprintf(b, sizeof b, ", %s %.1f ms (x%.2f)", peer, theirs, ours / theirs);
  return b;
}

void summarise(const bench::RatioReporter& r) {
  std::printf("Brevanto's time over each peer's (below 1: Brevanto is faster), %d threads:\n", threads());
  const struct {
    const char* name;
    int ours;
    const char* peer;
    std::string peer_case;
  } rows[] = {{"Emboss", 0, "MagickCore EmbossImage", "BM_Magick/0"},
              {"Find Edges", 1, "MagickCore EdgeImage", "BM_Magick/1"},
              {"Diffuse", 2, "MagickCore SpreadImage", "BM_Magick/2"},
              {"Oil Paint", 3, "MagickCore OilPaintImage", "BM_Magick/3"},
              {"Color Halftone", 4, "plain loop reference", "BM_PlainLoop/0"},
              {"Mosaic", 5, "plain loop reference", "BM_PlainLoop/1"}};
  for (const auto& row : rows) {
    const double ours = r.time("BM_Ours/" + std::to_string(row.ours));
    const double peer = r.time(row.peer_case);
    if (ours <= 0.0) {
      std::printf("%s: not in this build; %s %.1f ms\n", row.name, row.peer, peer);
      continue;
    }
    std::printf("%s: %.1f ms%s\n", row.name, ours, against(row.peer, peer, ours).c_str());
  }
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  MagickCoreGenesis(argv[0], MagickFalse);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  MagickCoreTerminus();
  return 0;
}
