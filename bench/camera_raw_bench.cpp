// The Riveza Voz plane filters and print trapping beside libvips on the same pixels, one
// 24-megapixel float plane (6000 x 4000) and one 4000 x 3000 CMYK float image:
//   - box_mean at radius 1 and 32 beside vips_convsep with a flat mask of 2r + 1 (float
//     precision, scale 2r + 1), edges: vips extends by copying the edge as we do;
//   - gauss at sigma 4 beside vips_gaussblur with the same sigma (float precision);
//   - trap at width 10 beside vips_rank taking the maximum of a 21 x 21 window, per band.
// vips computes nothing until its pixels are asked for, so every peer writes its result to
// memory (bench/vips_pixels.hpp), with its operation cache off so that every run does the
// work. Where OpenCV is found, its filters stand beside vips as the faster peer for the
// same work, on as many threads as ours (bands of rows, bench/cv_bands.hpp: its filter engine
// has no threads of its own) and a fresh output each run: cv::boxFilter of the same square
// (edges replicated), the same three box means gauss runs (its radii for sigma 4,
// cv::boxFilter three times), and cv::dilate of the four-band image with the 21 x 21 square
// (edges replicated).
#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <vips/vips.h>

#include <random>
#include <vector>

#if BREVANTO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cv_bands.hpp"
#endif

#include "bench_scale.hpp"
#include "algo/camera_raw/filters.hpp"
#include "algo/trap/trap.hpp"
#include "ratio_reporter.hpp"
#include "vips_pixels.hpp"

namespace brevanto {
namespace {

const int kW = brevanto::bench_scale::scaled<int>(6000), kH = brevanto::bench_scale::scaled<int>(4000);
const int kTW = brevanto::bench_scale::scaled<int>(4000), kTH = brevanto::bench_scale::scaled<int>(3000);

const std::vector<float>& plane() {
  static const std::vector<float> p = [] {
    std::vector<float> v(std::size_t(kW) * kH);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& x : v) x = u(rng);
    return v;
  }();
  return p;
}

const std::vector<float>& cmyk() {
  static const std::vector<float> p = [] {
    std::vector<float> v(std::size_t(kTW) * kTH * 4, 0.0f);
    for (int y = 0; y < kTH; ++y)
      for (int x = 0; x < kTW; ++x) {
        float* px = &v[(std::size_t(y) * kTW + x) * 4];
        px[(x / 97 + y / 89) % 4] = 0.3f + 0.7f * float((x * 7 + y * 3) % 13) / 12.0f;
      }
    return v;
  }();
  return p;
}

VipsImage* vips_plane(const std::vector<float>& p, int w, int h, int bands) {
  VipsImage* im = vips_image_new_from_memory(p.data(), p.size() * 4, w, h, bands, VIPS_FORMAT_FLOAT);
  if (!im) vips_error_exit("vips_image_new_from_memory");
  return im;
}

void BM_BoxMean(benchmark::State& state) {
  const auto r = std::size_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(camera_raw::box_mean(plane(), kW, kH, r));
}
BENCHMARK(BM_BoxMean)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsConvsep(benchmark::State& state) {
  const int r = int(state.range(0));
  VipsImage* in = vips_plane(plane(), kW, kH, 1);
  VipsImage* mask = vips_image_new_matrix(2 * r + 1, 1);
  for (int i = 0; i < 2 * r + 1; ++i) *VIPS_MATRIX(mask, i, 0) = 1.0;
  vips_image_set_double(mask, "scale", 2 * r + 1);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_convsep(in, &out, mask, "precision", VIPS_PRECISION_FLOAT, nullptr)) vips_error_exit("vips_convsep");
    if (!bench::compute_and_drop(out)) vips_error_exit("write");
  }
  g_object_unref(mask);
  g_object_unref(in);
}
BENCHMARK(BM_VipsConvsep)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gauss(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(camera_raw::gauss(plane(), kW, kH, 4.0f));
}
BENCHMARK(BM_Gauss)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsGaussblur(benchmark::State& state) {
  VipsImage* in = vips_plane(plane(), kW, kH, 1);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_gaussblur(in, &out, 4.0, "precision", VIPS_PRECISION_FLOAT, nullptr)) vips_error_exit("vips_gaussblur");
    if (!bench::compute_and_drop(out)) vips_error_exit("write");
  }
  g_object_unref(in);
}
BENCHMARK(BM_VipsGaussblur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Trap10(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> s = cmyk();
    state.ResumeTiming();
    trap::trap(s, kTW, kTH, 4, 10);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Trap10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsRankMax21(benchmark::State& state) {
  VipsImage* in = vips_plane(cmyk(), kTW, kTH, 4);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    // The window maximum: rank index 21 x 21 - 1.
    if (vips_rank(in, &out, 21, 21, 21 * 21 - 1, nullptr)) vips_error_exit("vips_rank");
    if (!bench::compute_and_drop(out)) vips_error_exit("write");
  }
  g_object_unref(in);
}
BENCHMARK(BM_VipsRankMax21)->Unit(benchmark::kMillisecond)->UseRealTime();

#if BREVANTO_BENCH_OPENCV
// The box mean of radius r by cv::boxFilter over bands of rows on every thread of our pool.
void cv_box(const cv::Mat& in, cv::Mat& out, int r) {
  bench::cv_bands(in, out, CV_32F, tbb::info::default_concurrency(), [&](const cv::Mat& a, cv::Mat& b) {
    cv::boxFilter(a, b, CV_32F, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
  });
}

void BM_CvBoxFilter(benchmark::State& state) {
  const int r = int(state.range(0));
  const cv::Mat in(kH, kW, CV_32FC1, const_cast<float*>(plane().data()));
  for (auto _ : state) {
    cv::Mat out;
    cv_box(in, out, r);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CvBoxFilter)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three box means of gauss at sigma 4, one after another.
void BM_CvThreeBoxes(benchmark::State& state) {
  const auto radii = camera_raw::gauss_radii(4.0f);
  const cv::Mat in(kH, kW, CV_32FC1, const_cast<float*>(plane().data()));
  for (auto _ : state) {
    cv::Mat a, b;
    const cv::Mat* from = &in;
    cv::Mat* to = &a;
    for (const std::size_t r : radii) {
      cv_box(*from, *to, int(r));
      from = to;
      to = to == &a ? &b : &a;
    }
    benchmark::DoNotOptimize(from->data);
  }
}
BENCHMARK(BM_CvThreeBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvDilate21(benchmark::State& state) {
  const cv::Mat in(kTH, kTW, CV_32FC4, const_cast<float*>(cmyk().data()));
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(21, 21));
  for (auto _ : state) {
    cv::Mat out;
    bench::cv_bands(in, out, CV_32FC4, tbb::info::default_concurrency(), [&](const cv::Mat& a, cv::Mat& b) {
      cv::dilate(a, b, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    });
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CvDilate21)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit("vips_init");
  // Every run computes its pixels: vips would otherwise hand back a cached operation.
  vips_cache_set_max(0);
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_BoxMean/1", "BM_VipsConvsep/1", "box_mean r=1 / vips_convsep (goal <= 1x)"},
       {"BM_BoxMean/32", "BM_VipsConvsep/32", "box_mean r=32 / vips_convsep (goal <= 1x)"},
       {"BM_Gauss/", "BM_VipsGaussblur/", "gauss sigma 4 / vips_gaussblur (goal <= 1x)"},
       {"BM_Trap10/", "BM_VipsRankMax21/", "trap width 10 / vips_rank max 21x21 (goal <= 1x)"},
       {"BM_BoxMean/1", "BM_CvBoxFilter/1", "box_mean r=1 / cv::boxFilter"},
       {"BM_BoxMean/32", "BM_CvBoxFilter/32", "box_mean r=32 / cv::boxFilter"},
       {"BM_Gauss/", "BM_CvThreeBoxes/", "gauss sigma 4 / the same three cv::boxFilter passes"},
       {"BM_Trap10/", "BM_CvDilate21/", "trap width 10 / cv::dilate 21x21"}});
}
