// Feathering a selection (selection::feather, the exact Gaussian of reach ceil(3 sigma))
// against vips' exact Gaussian of the same reach, in one process.
//
// The map is a 4000 x 3000 8-bit coverage mask: an anti-aliased ellipse over most of the
// canvas, as a marquee selection makes it, read as float coverage (v / 255) by both. vips
// blurs the same float map with vips_gaussblur at float precision (an exact separable
// convolution); its minimum amplitude is set between the weights of offsets r and r + 1,
// r = ceil(3 sigma), so its kernel reaches exactly as far as ours. Its result is written
// to memory, since vips computes nothing until its pixels are asked for. Where OpenCV is
// found, cv::sepFilter2D of the same float map with the same 2r + 1 Gaussian taps
// (cv::getGaussianKernel, zero outside the map as ours counts it) stands beside vips as the
// faster peer for the exact Gaussian, into a fresh output each run, in bands of rows on as
// many threads (bench/cv_bands.hpp: OpenCV's filter engine has no threads of its own). All run on every thread
// the process may use; the cases run at sigma 5, 20 and 100. Rounds can be
// interleaved and repeated with the library's flags, e.g.
//   build/bench/brevanto_bench_feather --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
// After the run a summary gives Brevanto's time over vips' for each sigma, from the
// medians when repetitions were asked for and from the single runs otherwise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <tbb/info.h>
#include <vips/vips.h>

#if BREVANTO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cv_bands.hpp"
#endif

#include "bench_scale.hpp"
#include "algo/selection/feather.hpp"
#include "algo/selection/marquee.hpp"
#include "algo/selection/mask.hpp"
#include "ratio_reporter.hpp"
#include "vips_pixels.hpp"

namespace brevanto {
namespace {

const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(4000), kH = brevanto::bench_scale::scaled<std::uint32_t>(3000);

struct Data {
  std::vector<float> map;   // the coverage as floats, v / 255
  VipsImage* vips_map = nullptr;
};

const Data& data() {
  static const Data d = [] {
    Data d;
    const Rect canvas{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)};
    const Surface s = selection::marquee::ellipse_surface(Rect{300, 200, 3700, 2800}, canvas, true);
    d.map = selection::mask_from_surface(&s, canvas);
    // Quantised to 8 bits, as a coverage map is stored.
    for (float& v : d.map) v = std::nearbyint(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
    d.vips_map = vips_image_new_from_memory(d.map.data(), d.map.size() * sizeof(float),
                                            static_cast<int>(kW), static_cast<int>(kH), 1,
                                            VIPS_FORMAT_FLOAT);
    if (!d.vips_map) vips_error_exit("vips_image_new_from_memory");
    return d;
  }();
  return d;
}

std::uint32_t reach(double sigma) { return static_cast<std::uint32_t>(std::ceil(3.0 * sigma)); }

void BM_Feather(benchmark::State& state) {
  const Data& d = data();
  const float sigma = static_cast<float>(state.range(0));
  for (auto _ : state) {
    const auto out = selection::feather(d.map, kW, kH, sigma);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["reach"] = reach(sigma);
}

void BM_VipsExactGauss(benchmark::State& state) {
  const Data& d = data();
  const double sigma = double(state.range(0));
  // vips keeps offsets whose weight exp(-x^2 / 2 sigma^2) is at least the minimum
  // amplitude: half-way between offsets r and r + 1 keeps exactly 0..r.
  const double r = reach(sigma) + 0.5;
  const double min_ampl = std::exp(-(r * r) / (2.0 * sigma * sigma));
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_gaussblur(d.vips_map, &out, sigma, "precision", VIPS_PRECISION_FLOAT, "min_ampl",
                       min_ampl, nullptr) ||
        !bench::compute_and_drop(out)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
  state.counters["reach"] = reach(sigma);
}

#if BREVANTO_BENCH_OPENCV
void BM_CvSepFilterGauss(benchmark::State& state) {
  const Data& d = data();
  const double sigma = double(state.range(0));
  const cv::Mat in(static_cast<int>(kH), static_cast<int>(kW), CV_32FC1, const_cast<float*>(d.map.data()));
  const cv::Mat k = cv::getGaussianKernel(2 * static_cast<int>(reach(sigma)) + 1, sigma, CV_32F);
  for (auto _ : state) {
    cv::Mat out;
    bench::cv_bands(in, out, CV_32F, tbb::info::default_concurrency(), [&](const cv::Mat& a, cv::Mat& b) {
      cv::sepFilter2D(a, b, CV_32F, k, k, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
    });
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["reach"] = reach(sigma);
}
BENCHMARK(BM_CvSepFilterGauss)->Arg(5)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
#endif

BENCHMARK(BM_Feather)->Arg(5)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsExactGauss)->Arg(5)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// Checks that vips' kernel has the expected width 2r + 1 and prints it.
void check_kernel() {
  for (double sigma : {5.0, 20.0, 100.0}) {
    const double r = reach(sigma) + 0.5;
    VipsImage* mask = nullptr;
    if (vips_gaussmat(&mask, sigma, std::exp(-(r * r) / (2.0 * sigma * sigma)), "separable",
                      TRUE, "precision", VIPS_PRECISION_FLOAT, nullptr))
      vips_error_exit("vips_gaussmat");
    std::printf("check: sigma %.0f: vips kernel %d taps, ours %u\n", sigma, mask->Xsize,
                2 * reach(sigma) + 1);
    g_object_unref(mask);
  }
}

void summarise(const bench::RatioReporter& r) {
  std::printf("Brevanto's feather over vips' exact Gaussian of the same reach:\n");
  for (const char* sigma : {"5", "20", "100"}) {
    const double ours = r.time(std::string("BM_Feather/") + sigma);
    const double theirs = r.time(std::string("BM_VipsExactGauss/") + sigma);
    if (ours <= 0.0 || theirs <= 0.0) continue;
    std::printf("sigma %s: feather %.1f ms, vips %.1f ms, %.2fx\n", sigma, ours, theirs,
                ours / theirs);
    if (const double cv = r.time(std::string("BM_CvSepFilterGauss/") + sigma); cv > 0.0)
      std::printf("sigma %s: feather %.1f ms, cv::sepFilter2D %.1f ms, %.2fx\n", sigma, ours, cv, ours / cv);
  }
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit("vips_init");
  // Every run computes its pixels: vips would otherwise hand back a cached operation.
  vips_cache_set_max(0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::check_kernel();
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
