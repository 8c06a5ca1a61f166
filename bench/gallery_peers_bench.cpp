// Filter Gallery effects of the Brush Strokes, Distort, Stylize and Texture groups beside
// ImageMagick's MagickCore, in a program of their own (MagickCore and GraphicsMagick export
// the same symbol names). GEGL is no peer: its operations sit in GPL3 modules, which must
// not be loaded into a process of ours.
//
// Picture: 4000 x 3000 RGBA, 8-bit (peer_picture.hpp). Brevanto runs each effect as a
// one-effect gallery stack at its command's defaults through the driver (apply: tiles on
// the pool, the result written into a fresh surface). The peers, on the same 8-bit RGBA
// bytes, the same number of threads:
//   Spatter (sprayRadius 10)          SpreadImage radius 10
//   Ocean Ripple (9, 9)               WaveImage amplitude 8.1, wave length 12.8
//   Glowing Edges (2, 6, 5)           EdgeImage radius 2
//   Texturizer (canvas, relief 4)     ShadeImage colour, azimuth 90, elevation 45
// The formulas differ (a random pick within the radius against smooth noise displacement,
// a sine wave against value noise, a Laplacian edge against blurred Sobel magnitudes, the
// image's own relief against a woven height field): the figure is the cost of one
// whole-picture pass of each. Threads: every thread the process may use,
// tbb::global_control for us, the threads resource limit for MagickCore. Run pinned, e.g.
//   taskset -c 0-3 build/bench/brevanto_bench_gallery_peers
// After the run the summary prints our time over each peer's.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>

#include <cstdio>
#include <string>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "filter_timing.hpp"
#include "peer_picture.hpp"
#include "ratio_reporter.hpp"
#include "raster/surface.hpp"

#include <magick/MagickCore.h>

namespace brevanto {
namespace {

namespace fk = filter_kinds;
using peer_picture::kArea;
using peer_picture::kH;
using peer_picture::kW;
using peer_picture::Picture;
using peer_picture::picture;
using peer_picture::threads;

constexpr GalleryFilter kEffects[] = {GalleryFilter::Spatter, GalleryFilter::OceanRipple, GalleryFilter::GlowingEdges,
                                      GalleryFilter::Texturizer};

void BM_Ours(benchmark::State& state) {
  fk::FilterGallery g;
  g.effects = {GalleryEffect::create(kEffects[state.range(0)])};
  const FilterParams p = g;
  const Picture& pic = picture();
  peer_picture::time_filter(state, pic.surface, p, kArea);
}

// 0 SpreadImage, 1 WaveImage, 2 EdgeImage, 3 ShadeImage.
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
      case 0: return SpreadImage(in, 10.0, e);
      case 1: return WaveImage(in, 8.1, 12.8, e);
      case 2: return EdgeImage(in, 2.0, e);
      default: return ShadeImage(in, MagickFalse, 90.0, 45.0, e);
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

BENCHMARK(BM_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Magick)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void summarise(const bench::RatioReporter& r) {
  std::printf("Brevanto's time over each peer's (below 1: Brevanto is faster), %d threads:\n", threads());
  const char* const names[] = {"Spatter", "Ocean Ripple", "Glowing Edges", "Texturizer"};
  const char* const peers[] = {"MagickCore SpreadImage", "MagickCore WaveImage", "MagickCore EdgeImage",
                               "MagickCore ShadeImage"};
  for (int k = 0; k < 4; ++k) {
    const double ours = r.time("BM_Ours/" + std::to_string(k));
    const double peer = r.time("BM_Magick/" + std::to_string(k));
    if (ours <= 0.0 || peer <= 0.0) {
      std::printf("%s: no figure (ours %.1f ms, %s %.1f ms)\n", names[k], ours, peers[k], peer);
      continue;
    }
    std::printf("%s: %.1f ms, %s %.1f ms (x%.2f)\n", names[k], ours, peers[k], peer, ours / peer);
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
