// Lens Correction, Adaptive Wide Angle and the HDR merge on 4000 x 3000 pictures, one run
// each, beside their peers in the same run:
//   BM_LensCorrection   lens::correct with distortion 40 and red/cyan 30 on RGBA8
//   BM_CvRemapUndistort the peer: cv::remap INTER_CUBIC of the same bytes through maps made
//                       by cv::initUndistortRectifyMap (K = [[R,0,cx],[0,R,cy],[0,0,1]] and
//                       the model's k1) outside the timing
//   BM_WideAngleRender  wideangle::apply of one horizontal constraint (solve and render)
//   BM_WideAngleSolve   the mesh solve alone (its grid has 48 cells along the longer side
//                       whatever the picture's size: the workspace's preview pays the same)
//   BM_WideAngleWarp    the render alone: warp_triangles of the mesh solved outside the
//                       timing, as the peer's dense map is made outside it
//   BM_CvRemapMesh      the peer: cv::remap INTER_CUBIC over the mesh's dense map (made from
//                       the solved mesh outside the timing)
//   BM_HdrMerge         hdr::merge of three exposures with given response curves
//   BM_CvMergeDebevec   the peer: cv::MergeDebevec of the same 8-bit exposures and response
// Every figure but the solve's and the HDR merge's starts from its own pool's threads all
// running (see warm): the first loop of a process otherwise pays for starting them.
// The formulas differ (premultiplied Catmull-Rom and per-channel positions against OpenCV's
// bicubic of straight bytes): the figures are the cost of one whole-picture inverse mapping.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_scale.hpp"
#include "algo/exposure_merge/hdr.hpp"
#include "algo/lens/lens.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "algo/wideangle/wideangle.hpp"
#include "base/parallel.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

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

// Runs `loop` (which runs n tasks on a pool) until each of a pool's `threads` threads has
// run one of its tasks (or a second has passed), outside the timing: a pool starts its
// threads with its first loop, one by one. Each side's figures start from its own pool
// running: ours and OpenCV's (TBB) are apart, and neither warms the other.
template <class Loop>
void warm(std::size_t threads, const Loop& loop) {
  static std::atomic<std::size_t> joined{0};
  static thread_local bool counted = false;
  const auto task = [] {
    if (!counted) counted = true, joined.fetch_add(1);
    // Long enough a task for the threads still starting to find work left.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
    }
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (joined.load() < threads && std::chrono::steady_clock::now() < give_up) loop(4 * threads, task);
}

void warm_pool() {
  warm(parallel::concurrency(), [](std::size_t n, const auto& task) {
    parallel::for_ranges(n, 1, [&](std::size_t, std::size_t) { task(); });
  });
}

void warm_cv_pool() {
  warm(static_cast<std::size_t>(std::max(1, cv::getNumThreads())), [](std::size_t n, const auto& task) {
    cv::parallel_for_(cv::Range(0, static_cast<int>(n)), [&](const cv::Range& r) {
      for (int i = r.start; i < r.end; ++i) task();
    });
  });
}

lens::LensSettings lens_settings() {
  lens::LensSettings st;
  st.distortion = 40;
  st.red_cyan = 30;
  st.edge = lens::LensEdge::extension();
  return st;
}

void BM_LensCorrection(benchmark::State& state) {
  const Surface& src = picture();
  warm_pool();
  for (auto _ : state) benchmark::DoNotOptimize(lens::correct(src, kRect, lens_settings()));
}
BENCHMARK(BM_LensCorrection)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CvRemapUndistort(benchmark::State& state) {
  cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(bytes().data()));
  const lens::LensMap map(lens_settings(), kRect);
  const cv::Mat K = (cv::Mat_<double>(3, 3) << map.radius, 0, map.cx - 0.5, 0, map.radius, map.cy - 0.5, 0, 0, 1);
  const cv::Mat d = (cv::Mat_<double>(1, 4) << map.k1, map.k2, map.p1, map.p2);
  cv::Mat mx, my;
  cv::initUndistortRectifyMap(K, d, cv::Mat(), K, cv::Size(kW, kH), CV_32FC1, mx, my);
  warm_cv_pool();
  for (auto _ : state) {
    cv::Mat dst;
    cv::remap(src, dst, mx, my, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
}
BENCHMARK(BM_CvRemapUndistort)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

wideangle::WideAngle wide_settings() {
  wideangle::WideAngle w;
  w.model = wideangle::WideModel::Fisheye;
  w.focal_length = 12;
  w.constraints.push_back({{400, 600}, {3600, 600}, wideangle::Orientation::Horizontal});
  return w;
}

void BM_WideAngleRender(benchmark::State& state) {
  const Surface& src = picture();
  warm_pool();
  for (auto _ : state) benchmark::DoNotOptimize(wideangle::apply(src, kRect, wide_settings(), warp::Interp::Bicubic));
}
BENCHMARK(BM_WideAngleRender)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WideAngleSolve(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(wideangle::solve(wide_settings(), kRect));
}
BENCHMARK(BM_WideAngleSolve)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WideAngleWarp(benchmark::State& state) {
  const Surface& src = picture();
  const wideangle::WideMesh mesh = wideangle::solve(wide_settings(), kRect);
  const auto tris = mesh.triangles();
  warm_pool();
  for (auto _ : state)
    benchmark::DoNotOptimize(warp::warp_triangles(src, kRect, mesh.vertices, tris, warp::Interp::Bicubic));
}
BENCHMARK(BM_WideAngleWarp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CvRemapMesh(benchmark::State& state) {
  cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(bytes().data()));
  // The dense map: each destination pixel's source position, to first order the pixel
  // moved back by the mesh's displacement there (the destinations stay near the sources).
  const wideangle::WideMesh mesh = wideangle::solve(wide_settings(), kRect);
  cv::Mat mx(kH, kW, CV_32FC1), my(kH, kW, CV_32FC1);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const Point p = mesh.map(kRect, Point{x + 0.5, y + 0.5});
      // First-order inverse: source = 2·q − mesh(q).
      mx.at<float>(y, x) = static_cast<float>(2 * (x + 0.5) - p.x - 0.5);
      my.at<float>(y, x) = static_cast<float>(2 * (y + 0.5) - p.y - 0.5);
    }
  warm_cv_pool();
  for (auto _ : state) {
    cv::Mat dst;
    cv::remap(src, dst, mx, my, cv::INTER_CUBIC, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(dst.data);
  }
}
BENCHMARK(BM_CvRemapMesh)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

struct Bracket {
  std::vector<std::vector<float>> floats;
  std::vector<cv::Mat> mats;
  std::vector<float> times{0.25f, 1.0f, 4.0f};
  std::array<hdr::Curve, 3> curves;
};

const Bracket& bracket() {
  static const Bracket b = [] {
    Bracket out;
    const std::vector<std::uint8_t>& px = bytes();
    for (const float t : out.times) {
      std::vector<float> f(px.size());
      cv::Mat m(kH, kW, CV_8UC3);
      for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i) {
        for (int c = 0; c < 3; ++c) {
          const double e = std::pow(px[i * 4 + std::size_t(c)] / 255.0, 2.2) * t;
          const float v = static_cast<float>(std::min(std::pow(e, 1 / 2.2), 1.0));
          f[i * 4 + std::size_t(c)] = std::round(v * 255) / 255;
          m.data[i * 3 + std::size_t(2 - c)] = static_cast<std::uint8_t>(std::lround(v * 255));
        }
        f[i * 4 + 3] = 1;
      }
      out.floats.push_back(std::move(f));
      out.mats.push_back(m);
    }
    for (auto& g : out.curves)
      for (int z = 0; z < 256; ++z) g[std::size_t(z)] = 2.2 * std::log(std::max(z, 1) / 128.0);
    return out;
  }();
  return b;
}

void BM_HdrMerge(benchmark::State& state) {
  const Bracket& b = bracket();
  std::vector<std::span<const float>> views(b.floats.begin(), b.floats.end());
  hdr::MergeOptions opt;
  opt.exposures = {0.25, 1.0, 4.0};
  opt.response_curves = b.curves;
  for (auto _ : state) benchmark::DoNotOptimize(hdr::merge(kW, kH, views, opt));
}
BENCHMARK(BM_HdrMerge)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CvMergeDebevec(benchmark::State& state) {
  const Bracket& b = bracket();
  cv::Mat response(256, 1, CV_32FC3);
  for (int z = 0; z < 256; ++z)
    for (int c = 0; c < 3; ++c) response.at<cv::Vec3f>(z, 0)[c] = static_cast<float>(std::exp(b.curves[0][std::size_t(z)]));
  auto merge = cv::createMergeDebevec();
  for (auto _ : state) {
    cv::Mat hdr;
    merge->process(b.mats, hdr, b.times, response);
    benchmark::DoNotOptimize(hdr.data);
  }
}
BENCHMARK(BM_CvMergeDebevec)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace brevanto
