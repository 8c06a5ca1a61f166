// The filter command road: Gaussian Blur (radius 5) and Unsharp Mask dispatched on a
// 4000 x 3000 8-bit document, from the registry lookup through the job, the document
// copy with its shared tiles and the undo step, beside the filter driver called directly
// (apply_in_with) on the same surface, area and image rectangle in the same run. The
// summary prints the road's time over the driver's: what dispatch, the job, copy-on-write
// and undo recording add. A command whose routine is not in this build is reported as
// such instead of timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;
const Rect kCanvas{0, 0, kWidth, kHeight};

// A pixel layer with a gradient and a texture, so the blur changes every pixel.
void add_doc(Session& s) {
  Document d = Document::create("bench", kWidth, kHeight, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Layer 1", kRgba8);
  Surface& surface = l.content.get<LayerContent::Raster>();
  constexpr std::int32_t kBand = 256;
  std::vector<std::uint8_t> bytes;
  for (std::int32_t y0 = 0; y0 < kHeight; y0 += kBand) {
    const std::int32_t y1 = std::min(kHeight, y0 + kBand);
    bytes.resize(static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(y1 - y0) * 4);
    std::size_t k = 0;
    for (std::int32_t y = y0; y < y1; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x, k += 4) {
        bytes[k + 0] = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
        bytes[k + 1] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
        bytes[k + 2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
        bytes[k + 3] = 255;
      }
    surface.write_interleaved(Rect{0, y0, kWidth, y1}, bytes);
  }
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}

struct Case {
  const char* id;
  const char* params;
};
constexpr Case kCases[] = {
    {"filter.blur.gaussianBlur", R"({"radius":5})"},
    {"filter.sharpen.unsharpMask", R"({"amount":50,"radius":5,"threshold":0})"},
};

// One dispatch per iteration; the undo step is taken back outside the timing.
void BM_Dispatch(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  Session s;
  add_doc(s);
  const json::Value params = *json::parse(c.params);
  for (auto _ : state) {
    auto r = s.dispatch(c.id, params, false);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    state.PauseTiming();
    s.undo();
    state.ResumeTiming();
  }
}

// The driver alone on the same surface, area and image rectangle.
void BM_Driver(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  Session s;
  add_doc(s);
  const Surface& source = *s.active_state()->doc->layers.back().surface();
  const FilterParams settings = *filters::params_for(c.id, *json::parse(c.params));
  const Rect bounds = source.content_bounds();
  const Rect target = output_area(settings, bounds, kCanvas, std::nullopt);
  for (auto _ : state) {
    auto r = apply_in_with(source, settings, target, kCanvas, nullptr, Rect::union_(kCanvas, bounds),
                           interrupt::never());
    if (!r) {
      state.SkipWithError(r.error().reason.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_Dispatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Driver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void summarise(const bench::RatioReporter& r) {
  std::printf("\nroad over driver (median of 5):\n");
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const double road = r.time("BM_Dispatch/" + std::to_string(i));
    const double driver = r.time("BM_Driver/" + std::to_string(i));
    if (road < 0 || driver < 0) {
      std::printf("  %-28s not measured (the routine is not in this build)\n", kCases[i].id);
      continue;
    }
    std::printf("  %-28s %.1f ms / %.1f ms = %.3f\n", kCases[i].id, road, driver, road / driver);
  }
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
