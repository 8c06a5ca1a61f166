// Dudivavoz Ezada's paste: a 1000 x 1000 RGBA8 picture pasted onto a tilted plane of a
// 2000 x 1500 canvas (vanishing::paste, bicubic, clipped to the plane), beside MagickCore's
// DistortImage Perspective of the same picture onto the same quad (its default filter, the
// canvas size given by the viewport). In a program of its own, as every MagickCore peer.
// Nothing asserts a speed; the ratio is read from the two runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "algo/vanishing/vanishing.hpp"
#include "raster/surface.hpp"

#include <magick/MagickCore.h>

namespace brevanto {
namespace {

constexpr int kSide = 1000;

std::vector<std::uint8_t> picture() {
  std::vector<std::uint8_t> v(std::size_t(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t* p = v.data() + (std::size_t(y) * kSide + std::size_t(x)) * 4;
      p[0] = std::uint8_t((x * 7 + y * 3) & 255), p[1] = std::uint8_t((x ^ y) & 255), p[2] = std::uint8_t(y & 255);
      p[3] = 255;
    }
  return v;
}

// A wall turned away to the right, centred on the 2000 x 1500 canvas.
const Quad kPlane{{{300, 200}, {1700, 400}, {1700, 1100}, {300, 1300}}};

void BM_VanishingPaste(benchmark::State& state) {
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  src.write_interleaved(Rect{0, 0, kSide, kSide}, picture());
  const vanishing::Scene scene{{vanishing::VpPlane{kPlane}}, 2000, 1000, 750};
  for (auto _ : state) {
    auto out = vanishing::paste(scene, 0, src, Rect{0, 0, kSide, kSide}, {0, 0}, 1.0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_VanishingPaste)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MagickDistortPerspective(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = picture();
  ExceptionInfo* e = AcquireExceptionInfo();
  ::Image* in = ConstituteImage(kSide, kSide, "RGBA", CharPixel, bytes.data(), e);
  if (in == nullptr) {
    state.SkipWithError("ConstituteImage failed");
    return;
  }
  (void)SetImageArtifact(in, "distort:viewport", "2000x1500+0+0");
  (void)SetImageVirtualPixelMethod(in, TransparentVirtualPixelMethod);
  // Source corners, then where they go: top-left, top-right, bottom-right, bottom-left.
  const double args[] = {0, 0, kPlane[0][0], kPlane[0][1], kSide, 0, kPlane[1][0], kPlane[1][1],
                         kSide, kSide, kPlane[2][0], kPlane[2][1], 0, kSide, kPlane[3][0], kPlane[3][1]};
  for (auto _ : state) {
    ::Image* out = DistortImage(in, PerspectiveDistortion, 16, args, MagickFalse, e);
    if (out == nullptr) {
      state.SkipWithError("DistortImage failed");
      break;
    }
    DestroyImage(out);
  }
  DestroyImage(in);
  DestroyExceptionInfo(e);
}
BENCHMARK(BM_MagickDistortPerspective)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  MagickCoreGenesis(argv[0], MagickFalse);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MagickCoreTerminus();
  return 0;
}
