// Convert to Profile on a 4000 × 3000 8-bit RGBA document through dispatch (the edit
// transaction and the undo step included; the step is undone outside the timing), beside
// the colour engine's buffer conversion of the same tiles' bytes with the same transform,
// beside the same conversion into new tile blocks, and beside lcms2's optimised 8-bit
// transform of one interleaved buffer of the same pixels, on one thread and, as the
// conversion runs on every thread the process may use, with the rows shared out over the
// same pool (one transform, which lcms2 lets several threads use at once). Destinations:
// the built-in coated CMYK and Display P3. Prints the ratios.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench_scale.hpp"
#include "ratio_reporter.hpp"
#include "base/parallel.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/transform/transform_cache.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace {

const int kW = brevanto::bench_scale::scaled<int>(4000), kH = brevanto::bench_scale::scaled<int>(3000);

Document noise_document() {
  Document d = Document::create("bench", kW, kH, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> row(std::size_t(kW) * 4 * 100);
  for (int y = 0; y < kH; y += 100) {
    for (float& v : row) v = u(rng);
    l.content.get<LayerContent::Raster>().write_region(Rect{0, y, kW, y + 100}, row);
  }
  d.layers.push_back(std::move(l));
  return d;
}

const Document& source() {
  static const Document d = noise_document();
  return d;
}

builtin::Builtin destination(std::int64_t arg) { return arg == 0 ? builtin::Builtin::CoatedCmyk : builtin::Builtin::DisplayP3; }
const char* destination_id(std::int64_t arg) { return arg == 0 ? "coated-cmyk" : "display-p3"; }

void BM_ConvertThroughDispatch(benchmark::State& state) {
  Session s;
  s.add_document(Document(source()));
  const json::Value params(json::Object{{"profile", json::Value(destination_id(state.range(0)))}});
  for (auto _ : state) {
    auto r = s.execute("edit.convertToProfile", params);
    if (!r) state.SkipWithError(r.error().message().c_str());
    state.PauseTiming();
    (void)s.execute("edit.undo", json::Value());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConvertThroughDispatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineBufferConversion(benchmark::State& state) {
  const profile::Profile& to = builtin::profile(destination(state.range(0)));
  auto t = transform::cached(builtin::profile(builtin::Builtin::Srgb), to, {Intent::RelativeColorimetric, true, true});
  if (!t) {
    state.SkipWithError("no transform");
    return;
  }
  const Surface& s = source().layers[0].content.get<LayerContent::Raster>();
  const std::size_t out_channels = (*t)->outputs + 1;
  std::vector<std::uint8_t> out(s.tiles.size() * 65536 * out_channels);
  for (auto _ : state) {
    std::vector<transform::Transform::ByteJob> jobs;
    std::size_t i = 0;
    for (const auto& [c, tile] : s.tiles)
      jobs.emplace_back(tile.data(), std::span(out).subspan(i++ * 65536 * out_channels, 65536 * out_channels));
    (*t)->convert_bytes_many(0, std::move(jobs), 4, out_channels, true);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EngineBufferConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same conversion into new tile blocks, made (unfilled) and released in every
// iteration as a document conversion makes them. After the first iteration they come from
// the pool of released tile blocks, as a document conversion's do, so this shows what is
// left of the first touch of new memory that the buffer conversion above leaves out.
void BM_EngineIntoNewTiles(benchmark::State& state) {
  const profile::Profile& to = builtin::profile(destination(state.range(0)));
  auto t = transform::cached(builtin::profile(builtin::Builtin::Srgb), to, {Intent::RelativeColorimetric, true, true});
  if (!t) {
    state.SkipWithError("no transform");
    return;
  }
  const Surface& s = source().layers[0].content.get<LayerContent::Raster>();
  const std::size_t out_channels = (*t)->outputs + 1;
  for (auto _ : state) {
    std::vector<TileRef> made;
    std::vector<transform::Transform::ByteJob> jobs;
    for (const auto& [c, tile] : s.tiles) {
      auto fresh = TileRef::try_uninitialized(65536 * out_channels);
      if (!fresh) {
        state.SkipWithError("out of memory");
        return;
      }
      jobs.emplace_back(tile.data(), fresh->make_mut());
      made.push_back(std::move(*fresh));
    }
    (*t)->convert_bytes_many(0, std::move(jobs), 4, out_channels, true);
    benchmark::DoNotOptimize(made.data());
  }
}
BENCHMARK(BM_EngineIntoNewTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: destination, and 1 for the rows shared out over the pool (0: one call on this thread).
void BM_LcmsOptimised8Bit(benchmark::State& state) {
  const auto a = *builtin::profile(builtin::Builtin::Srgb).to_bytes();
  const auto b = *builtin::profile(destination(state.range(0))).to_bytes();
  cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
  cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
  const bool cmyk = state.range(0) == 0;
  cmsHTRANSFORM t = cmsCreateTransform(pa, TYPE_RGBA_8, pb, cmyk ? TYPE_CMYKA_8 : TYPE_RGBA_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
  const std::vector<float> px = source().layers[0].content.get<LayerContent::Raster>().read_region(Rect{0, 0, kW, kH});
  std::vector<std::uint8_t> in(px.size()), out(std::size_t(kW) * kH * (cmyk ? 5 : 4));
  for (std::size_t i = 0; i < px.size(); ++i) in[i] = static_cast<std::uint8_t>(px[i] * 255.0f + 0.5f);
  const std::size_t out_px = cmyk ? 5 : 4;
  const bool shared = state.range(1) != 0;
  for (auto _ : state) {
    if (shared) {
      parallel::for_ranges(std::size_t(kH), 16, [&](std::size_t y0, std::size_t y1) {
        cmsDoTransform(t, in.data() + y0 * std::size_t(kW) * 4, out.data() + y0 * std::size_t(kW) * out_px,
                       cmsUInt32Number((y1 - y0) * std::size_t(kW)));
      });
    } else {
      cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(kW * kH));
    }
    benchmark::DoNotOptimize(out.data());
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
}
BENCHMARK(BM_LcmsOptimised8Bit)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void summarise(const bench::RatioReporter& r) {
  for (const char* arg : {"0", "1"}) {
    const double dispatch = r.time(std::string("BM_ConvertThroughDispatch/") + arg);
    const double engine = r.time(std::string("BM_EngineBufferConversion/") + arg);
    const double lcms = r.time(std::string("BM_LcmsOptimised8Bit/") + arg + "/0");
    const double lcms_pool = r.time(std::string("BM_LcmsOptimised8Bit/") + arg + "/1");
    const double fresh = r.time(std::string("BM_EngineIntoNewTiles/") + arg);
    if (dispatch <= 0 || engine <= 0 || lcms <= 0) continue;
    std::printf("sRGB -> %s: dispatch / engine buffer conversion = %.3f, dispatch / lcms2 8-bit = %.3f",
                arg[0] == '0' ? "coated CMYK" : "Display P3", dispatch / engine, dispatch / lcms);
    if (lcms_pool > 0) std::printf(", dispatch / lcms2 8-bit on every thread = %.3f", dispatch / lcms_pool);
    if (fresh > 0) std::printf(", dispatch / engine into new tiles = %.3f", dispatch / fresh);
    std::printf("\n");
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
