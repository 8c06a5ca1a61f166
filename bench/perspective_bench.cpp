// Perspective Warp: perspective_surface of a 4000 x 3000 RGBA8 layer through two planes that
// share an edge (bicubic), beside OpenCV's cv::warpPerspective (INTER_CUBIC) of the same 8-bit
// image once per plane through that plane's own homography, each into its own bounding box of
// one fresh transparent canvas (so the peer computes about the box ours computes, does no
// seam blending and no compositing; the homography is turned into coordinates inside its
// clock, as ours is). Dudivavoz Ezada: the paste of a 1000 x 1000 picture onto a tilted
// plane beside MagickCore's DistortImage Perspective of the same picture onto the same quad
// (in the MagickCore program, vanishing_peers). Nothing asserts a speed; the ratios are read
// from the runs.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

#include "bench_scale.hpp"
#include "algo/perspective/perspective.hpp"
#include "engine/commands/distort/distort_cmds.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

const int kW = brevanto::bench_scale::scaled<int>(4000), kH = brevanto::bench_scale::scaled<int>(3000);

std::vector<std::uint8_t> picture() {
  std::vector<std::uint8_t> v(std::size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = v.data() + (std::size_t(y) * kW + std::size_t(x)) * 4;
      p[0] = std::uint8_t((x * 7 + y * 3) & 255), p[1] = std::uint8_t((x ^ y) & 255), p[2] = std::uint8_t(y & 255);
      p[3] = 255;
    }
  return v;
}

// A left and a right plane meeting at x = 2000, the right one turned away.
std::vector<perspective::Plane> planes() {
  return {perspective::Plane{Quad{{{0, 0}, {2000, 0}, {2000, 3000}, {0, 3000}}},
                             Quad{{{100, 80}, {2050, 150}, {2050, 2850}, {60, 2950}}}},
          perspective::Plane{Quad{{{2000, 0}, {4000, 0}, {4000, 3000}, {2000, 3000}}},
                             Quad{{{2050, 150}, {3800, 400}, {3850, 2600}, {2050, 2850}}}}};
}

void BM_PerspectiveWarpTwoPlanes(benchmark::State& state) {
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  src.write_interleaved(Rect{0, 0, kW, kH}, picture());
  const auto p = planes();
  for (auto _ : state) {
    auto out = distort_cmds::perspective_surface(src, p, transform::Interp::Bicubic);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PerspectiveWarpTwoPlanes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CvWarpPerspectiveEachPlane(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = picture();
  const cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(bytes.data()));
  std::vector<cv::Mat> h;
  std::vector<cv::Rect> boxes;
  for (const perspective::Plane& p : planes()) {
    cv::Point2f s[4], d[4];
    for (int k = 0; k < 4; ++k) {
      s[k] = cv::Point2f(float(p.src[k][0]), float(p.src[k][1]));
      d[k] = cv::Point2f(float(p.dst[k][0]), float(p.dst[k][1]));
    }
    // The plane's box on the canvas, and its homography moved to the box's origin.
    const cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(d, d + 4)) & cv::Rect(0, 0, kW, kH);
    const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
    h.push_back(shift * cv::getPerspectiveTransform(s, d));
    boxes.push_back(box);
  }
  for (auto _ : state) {
    cv::Mat out = cv::Mat::zeros(kH, kW, CV_8UC4);
    for (std::size_t i = 0; i < h.size(); ++i) {
      if (boxes[i].empty()) continue;  // a plane off a canvas shrunk for a smoke run
      cv::Mat roi = out(boxes[i]);
      cv::warpPerspective(src, roi, h[i], roi.size(), cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
    }
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CvWarpPerspectiveEachPlane)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brevanto
