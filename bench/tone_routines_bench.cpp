// The tone routines on a 4000 x 3000 RGBA float picture, each beside a peer doing the
// comparable work on the same pixels in the same run, at the same thread count (1 and 6):
//   Match Color         - lcms2 converting the pixels sRGB -> Lab -> sRGB (float transforms,
//                         rows split over the same threads), the conversions Match Color
//                         makes around its per-pixel mapping;
//   Shadows/Highlights  - vips_gaussblur of the picture's luma plane at the same sigma (the
//                         blur that dominates the routine), plus its plain per-pixel loop;
//   HDR Toning          - the same vips blur of the log-luma plane.
// GEGL's gegl:shadows-highlights, fattal02 and reinhard05 are the closer peers, but GEGL is
// GPL-3 and is never loaded here. After the run the program prints each routine's time over
// its peer's. Nothing asserts on timings.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tbb/global_control.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "algo/tone/tone.hpp"
#include "base/parallel.hpp"
#include "ratio_reporter.hpp"
#include "vips_pixels.hpp"

namespace brevanto {
namespace {

const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(4000), kH = brevanto::bench_scale::scaled<std::uint32_t>(3000);

// Smooth light and dark regions with noise, opaque.
const std::vector<float>& picture() {
  static const std::vector<float> px = [] {
    std::vector<float> v(4 * std::size_t(kW) * kH);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.1f, 0.1f);
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        float* p = &v[4 * (std::size_t{y} * kW + x)];
        const float base = 0.5f + 0.4f * std::sin(0.003f * static_cast<float>(x)) * std::cos(0.004f * static_cast<float>(y));
        for (int k = 0; k < 3; ++k) p[k] = std::fmin(std::fmax(base + u(rng) + 0.05f * static_cast<float>(k), 0.0f), 1.0f);
        p[3] = 1.0f;
      }
    return v;
  }();
  return px;
}

std::vector<float> luma_plane(bool log) {
  const std::vector<float>& px = picture();
  std::vector<float> out(std::size_t(kW) * kH);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float y = 0.299f * px[4 * i] + 0.587f * px[4 * i + 1] + 0.114f * px[4 * i + 2];
    out[i] = log ? std::log(y + 0.0001f) : y;
  }
  return out;
}

void set_megapixels(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(double(kW) * kH / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MatchColor(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  const auto target = *tone::lab_stats(picture());
  const tone::LabStats source{60, 10, -5, 20, 15, 12};
  for (auto _ : state) {
    std::vector<float> px = picture();
    tone::match_color(px, target, &source, {});
    benchmark::DoNotOptimize(px.data());
  }
  set_megapixels(state);
}

void BM_Lcms2RoundTrip(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGBA_FLT, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
  cmsHTRANSFORM to_rgb = cmsCreateTransform(lab, TYPE_Lab_FLT, srgb, TYPE_RGBA_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_NOCACHE);
  for (auto _ : state) {
    std::vector<float> px = picture();
    parallel::for_ranges(kH, 16, [&](std::size_t b, std::size_t e) {
      std::vector<float> lab_row(3 * std::size_t(kW));
      for (std::size_t y = b; y != e; ++y) {
        float* row = px.data() + 4 * y * kW;
        cmsDoTransform(to_lab, row, lab_row.data(), kW);
        cmsDoTransform(to_rgb, lab_row.data(), row, kW);
      }
    });
    benchmark::DoNotOptimize(px.data());
  }
  cmsDeleteTransform(to_lab);
  cmsDeleteTransform(to_rgb);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  set_megapixels(state);
}

void BM_ShadowsHighlights(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  const tone::ShadowsHighlights settings{50, 50, 30, 30, 50, 30, 20, 10, 0.01f, 0.01f};
  for (auto _ : state) {
    std::vector<float> px = picture();
    tone::shadows_highlights(px, kW, kH, settings);
    benchmark::DoNotOptimize(px.data());
  }
  set_megapixels(state);
}

void BM_HdrToning(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  const tone::HdrToning settings{};
  for (auto _ : state) {
    std::vector<float> px = picture();
    tone::hdr_toning(px, kW, kH, settings);
    benchmark::DoNotOptimize(px.data());
  }
  set_megapixels(state);
}

// vips_gaussblur of a luma plane at sigma 15 (radius 30), computed into memory.
void BM_VipsBlur(benchmark::State& state) {
  vips_concurrency_set(int(state.range(0)));
  const std::vector<float> plane = luma_plane(state.range(1) != 0);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(plane.data(), plane.size() * 4, kW, kH, 1, VIPS_FORMAT_FLOAT);
    VipsImage* out = nullptr;
    if (in == nullptr || vips_gaussblur(in, &out, 15.0, "precision", VIPS_PRECISION_FLOAT, nullptr)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    g_object_unref(in);
    if (!bench::compute_and_drop(out)) state.SkipWithError(vips_error_buffer());
  }
  set_megapixels(state);
}

void threads_args(benchmark::internal::Benchmark* b) {
  for (int t : {1, 6}) b->Args({t});
  b->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
void vips_args(benchmark::internal::Benchmark* b) {
  for (int log : {0, 1})
    for (int t : {1, 6}) b->Args({t, log});
  b->ArgNames({"threads", "log"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_MatchColor)->Apply(threads_args);
BENCHMARK(BM_Lcms2RoundTrip)->Apply(threads_args);
BENCHMARK(BM_ShadowsHighlights)->Apply(threads_args);
BENCHMARK(BM_HdrToning)->Apply(threads_args);
BENCHMARK(BM_VipsBlur)->Apply(vips_args);

void summarise(const bench::RatioReporter& r) {
  std::printf("\nratio to the peer (below 1 = faster)\n");
  for (int t : {1, 6}) {
    const std::string th = "threads:" + std::to_string(t);
    const auto ratio = [&](const std::string& a, const std::string& b) {
      const double x = r.time(a), y = r.time(b);
      return x > 0 && y > 0 ? x / y : -1.0;
    };
    std::printf("%d thread(s): Match Color / lcms2 round trip %.2f, Shadows/Highlights / vips blur %.2f, "
                "HDR Toning / vips blur %.2f\n",
                t, ratio("BM_MatchColor/" + th, "BM_Lcms2RoundTrip/" + th),
                ratio("BM_ShadowsHighlights/" + th, "BM_VipsBlur/" + th + "/log:0"),
                ratio("BM_HdrToning/" + th, "BM_VipsBlur/" + th + "/log:1"));
  }
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
