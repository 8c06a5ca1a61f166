// Liquify's costs on a 4000 x 3000 picture, one run each:
//   BM_Stroke          a 50-point Forward Warp stroke at size 500 replayed on a fresh field
//                      over the picture (step 4), then its final render (apply_liquify)
//   BM_ApplyFull       apply_liquify of a field displaced everywhere, on RGBA8
//   BM_CvRemapCubic    the peer: the same field expanded to a per-pixel map (bilinear between
//                      nodes, the expansion included, on OpenCV's threads) and cv::remap
//                      INTER_CUBIC on the same RGBA8 bytes, edges replicated
//   The ratios after the run: BM_ApplyFull over BM_CvRemapCubic, on one thread (argument 1:
//   our pool and OpenCV's limited to one) and on every usable thread (argument 0), each the
//   median of five runs.
//   BM_ProxyDab        the live preview's work for one dab: the dab and the proxy render of
//                      its dirty rectangle (1600-pixel proxy), set against the 16.7 ms of an
//                      empty 60 Hz frame in the summary
// GEGL's gegl:warp is no peer here: initialising GEGL loads every module of its module
// folder, its GPL3 operations among them, which must not be loaded into a process of ours.
// The formulas differ from the peer's (Catmull-Rom of the nodes and of premultiplied pixels
// against OpenCV's bicubic of straight bytes): the figures are the cost of one whole-picture
// inverse mapping each.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_scale.hpp"
#include "algo/liquify/field.hpp"
#include "raster/surface.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace {

using liquify::LiquifyField;
using liquify::LiquifyStroke;
using liquify::LiquifyTool;

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
const Rect kRect{0, 0, kW, kH};

const std::vector<std::uint8_t>& bytes() {
  static const std::vector<std::uint8_t> b = [] {
    std::vector<std::uint8_t> out(std::size_t(kW) * kH * 4);
    std::uint32_t s = 12345;
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        s = s * 1664525u + 1013904223u;
        std::uint8_t* p = &out[(std::size_t(y) * kW + std::size_t(x)) * 4];
        p[0] = static_cast<std::uint8_t>((x * 255) / kW);
        p[1] = static_cast<std::uint8_t>((y * 255) / kH);
        p[2] = static_cast<std::uint8_t>(128 + ((s >> 24) & 31));
        p[3] = 255;
      }
    return out;
  }();
  return b;
}

const Surface& picture() {
  static const Surface s = [] {
    Surface out(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    out.write_interleaved(kRect, bytes());
    return out;
  }();
  return s;
}

LiquifyStroke warp_stroke() {
  LiquifyStroke s;
  s.tool = LiquifyTool::forwardWarp;
  s.size = 500;
  for (int i = 0; i < 50; ++i) s.points.push_back({800.0 + i * 48.0, 1500.0 + 400.0 * std::sin(i / 8.0)});
  return s;
}

// A field displaced everywhere by a smooth swirl of up to 12 pixels.
const LiquifyField& full_field() {
  static const LiquifyField f = [] {
    LiquifyField out = LiquifyField::create(kRect, 4).value();
    for (std::uint32_t j = 0; j < out.rows; ++j)
      for (std::uint32_t i = 0; i < out.cols; ++i)
        out.displacement[std::size_t{j} * out.cols + i] = {static_cast<float>(12 * std::sin(j / 40.0)),
                                                           static_cast<float>(12 * std::cos(i / 50.0))};
    return out;
  }();
  return f;
}

void BM_Stroke(benchmark::State& state) {
  const LiquifyStroke s = warp_stroke();
  for (auto _ : state) {
    LiquifyField f = LiquifyField::create(kRect, 4).value();
    f.apply_stroke(s);
    benchmark::DoNotOptimize(liquify::apply_liquify(picture(), f));
  }
}
BENCHMARK(BM_Stroke)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The thread count of a case's argument: 0 for every usable one.
int threads_of(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<int>(state.range(0)) : tbb::info::default_concurrency();
}

void BM_ApplyFull(benchmark::State& state) {
  picture(), full_field();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads_of(state)));
  for (auto _ : state) benchmark::DoNotOptimize(liquify::apply_liquify(picture(), full_field()));
}
BENCHMARK(BM_ApplyFull)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

void BM_CvRemapCubic(benchmark::State& state) {
  const LiquifyField& f = full_field();
  cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(bytes().data()));
  const int previous = cv::getNumThreads();
  cv::setNumThreads(threads_of(state));
  for (auto _ : state) {
    cv::Mat mx(kH, kW, CV_32FC1), my(kH, kW, CV_32FC1);
    // The expansion runs on OpenCV's threads, as cv::remap does and as our render's does
    // on ours: on one thread it would stand for a slower peer than OpenCV allows.
    cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& rows) {
      for (std::int32_t y = rows.start; y < rows.end; ++y) {
        float* rx = mx.ptr<float>(y);
        float* ry = my.ptr<float>(y);
        for (std::int32_t x = 0; x < kW; ++x) {
          const auto d = liquify::bilinear(f.displacement, f.cols, f.rows, x / f.step, y / f.step);
          rx[x] = static_cast<float>(x + d[0]);
          ry[x] = static_cast<float>(y + d[1]);
        }
      }
    });
    cv::Mat dst;
    cv::remap(src, dst, mx, my, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
  cv::setNumThreads(previous);
}
BENCHMARK(BM_CvRemapCubic)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

void BM_ProxyDab(benchmark::State& state) {
  const liquify::ProxyImage proxy = liquify::ProxyImage::create(picture(), kRect, 1600).value();
  std::vector<std::array<std::uint8_t, 4>> out(std::size_t{proxy.width} * proxy.height);
  LiquifyField f = LiquifyField::create(kRect, 4).value();
  LiquifyStroke s;
  s.tool = LiquifyTool::bloat;
  s.size = 300;
  double x = 1000;
  for (auto _ : state) {
    const Rect dirty = f.dab(s, x, 1500, 0, 0, 1);
    x += 3;
    const double sc = proxy.scale;
    proxy.render(f, static_cast<std::uint32_t>(dirty.x0 / sc), static_cast<std::uint32_t>(dirty.y0 / sc),
                 static_cast<std::uint32_t>(std::ceil(dirty.x1 / sc)) + 1, static_cast<std::uint32_t>(std::ceil(dirty.y1 / sc)) + 1,
                 out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["share_of_60Hz_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 16.667e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProxyDab)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(argc, argv,
                                     {{"BM_ApplyFull/1", "BM_CvRemapCubic/1", "apply_liquify / cv::remap, 1 thread"},
                                      {"BM_ApplyFull/0", "BM_CvRemapCubic/0", "apply_liquify / cv::remap, every thread"}});
}
