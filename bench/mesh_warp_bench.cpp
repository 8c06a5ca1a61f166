// The mesh warp: warp_mesh_surface of an arc warp (bend 50) over a 4000 x 3000 RGBA8 layer
// with bicubic sampling, beside OpenCV's cv::remap (INTER_CUBIC) of the same 8-bit image
// through the dense map of that warp precomputed (our own map building, the grid of the mesh,
// is counted in ours). Nothing asserts a speed; the ratio is read from the two runs.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_scale.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "geom/warp.hpp"

namespace brevanto {
namespace {

const int kW = brevanto::bench_scale::scaled<int>(4000), kH = brevanto::bench_scale::scaled<int>(3000);

Warp arc() {
  Warp w;
  w.style = WarpStyle::Arc;
  w.bend = 50.0;
  w.bounds = {0, 0, double(kW), double(kH)};
  return w;
}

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

void BM_WarpMeshSurfaceArc(benchmark::State& state) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Surface src(rgba8);
  const std::vector<std::uint8_t> bytes = picture();
  src.write_interleaved(Rect{0, 0, kW, kH}, bytes);
  const Warp w = arc();
  for (auto _ : state) {
    auto out = warp::warp_mesh_surface(src, Rect{0, 0, kW, kH}, [&](double x, double y) { return w.map(x, y); },
                                       transform::Interp::Bicubic);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WarpMeshSurfaceArc)->Unit(benchmark::kMillisecond)->Iterations(3);

// The dense inverse map of the arc warp: for every destination pixel, the source position of
// the same piecewise-linear grid the mesh warp lays (cells of 4 px, at most 512 per axis),
// found by rasterising the grid's triangles, as the warp itself does.
void dense_map(cv::Mat& mx, cv::Mat& my) {
  const Warp w = arc();
  const int nx = 512, ny = 512;
  std::vector<Point> dst(std::size_t(nx + 1) * (ny + 1));
  for (int i = 0; i <= ny; ++i)
    for (int j = 0; j <= nx; ++j) dst[std::size_t(i) * (nx + 1) + j] = w.map(double(kW) * j / nx, double(kH) * i / ny);
  mx = cv::Mat(kH, kW, CV_32F, cv::Scalar(-10.0f));
  my = cv::Mat(kH, kW, CV_32F, cv::Scalar(-10.0f));
  auto triangle = [&](int a, int b, int c, const Point sa, const Point sb, const Point sc) {
    const Point pa = dst[std::size_t(a)], pb = dst[std::size_t(b)], pc = dst[std::size_t(c)];
    const double d = (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
    if (std::fabs(d) < 1e-12) return;
    const int x0 = std::max(0, int(std::floor(std::min({pa.x, pb.x, pc.x})))), x1 = std::min(kW, int(std::ceil(std::max({pa.x, pb.x, pc.x}))) + 1);
    const int y0 = std::max(0, int(std::floor(std::min({pa.y, pb.y, pc.y})))), y1 = std::min(kH, int(std::ceil(std::max({pa.y, pb.y, pc.y}))) + 1);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        const double b1 = ((cx - pa.x) * (pc.y - pa.y) - (cy - pa.y) * (pc.x - pa.x)) / d;
        const double b2 = ((cy - pa.y) * (pb.x - pa.x) - (cx - pa.x) * (pb.y - pa.y)) / d;
        const double b0 = 1 - b1 - b2;
        if (b0 < -1e-9 || b1 < -1e-9 || b2 < -1e-9) continue;
        mx.at<float>(y, x) = float(b0 * sa.x + b1 * sb.x + b2 * sc.x - 0.5);
        my.at<float>(y, x) = float(b0 * sa.y + b1 * sb.y + b2 * sc.y - 0.5);
      }
  };
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nx; ++j) {
      const int t = i * (nx + 1) + j;
      const Point s00{double(kW) * j / nx, double(kH) * i / ny}, s10{double(kW) * (j + 1) / nx, double(kH) * i / ny};
      const Point s01{double(kW) * j / nx, double(kH) * (i + 1) / ny}, s11{double(kW) * (j + 1) / nx, double(kH) * (i + 1) / ny};
      triangle(t, t + 1, t + nx + 2, s00, s10, s11);
      triangle(t, t + nx + 2, t + nx + 1, s00, s11, s01);
    }
}

void BM_CvRemapCubic(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = picture();
  const cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(bytes.data()));
  cv::Mat mx, my, out;
  dense_map(mx, my);
  for (auto _ : state) {
    cv::remap(src, out, mx, my, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CvRemapCubic)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brevanto
