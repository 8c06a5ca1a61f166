// Refine Edge matting and the mask morphology beside their peers: refine_mask_with at radius
// 10 along the edge of a 4000 x 3000 selection against cv::ximgproc::guidedFilter over the
// band's bounding box; morph at radius 64 on a 1024 x 1024 mask, its tiled, dense and direct
// strategies against cv::dilate with the same octagon as kernel. Nothing asserts on the
// times: compare the ratios.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "algo/matting/morphology.hpp"
#include "algo/matting/refine.hpp"
#include "algo/segment/sampler.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

float noise(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ salt;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

constexpr std::int32_t kW = 4000, kH = 3000, kDisc = 1100;

// A light disc on a textured ground, and the disc as a hard selection.
const Surface& picture() {
  static const Surface s = [] {
    Surface out(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
    std::vector<float> row(static_cast<std::size_t>(kW) * 3);
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        const double d = std::hypot(x - kW / 2.0, y - kH / 2.0);
        const float base = d < kDisc ? 0.8f : 0.25f;
        for (int c = 0; c < 3; ++c)
          row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] =
              base + 0.15f * (noise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), c) - 0.5f);
      }
      out.write_region(Rect{0, y, kW, y + 1}, row);
    }
    return out;
  }();
  return s;
}

const selection::Region& disc() {
  static const selection::Region r = [] {
    const Rect box{kW / 2 - kDisc, kH / 2 - kDisc, kW / 2 + kDisc, kH / 2 + kDisc};
    selection::Region out{std::vector<std::uint8_t>(static_cast<std::size_t>(box.width() * box.height()), 0), box};
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        if (std::hypot(x - kW / 2.0, y - kH / 2.0) < kDisc)
          out.coverage[static_cast<std::size_t>((y - box.y0) * box.width() + (x - box.x0))] = 255;
    return out;
  }();
  return r;
}

void BM_RefineMaskWith(benchmark::State& state) {
  segment::SurfaceSampler sampler(picture());
  const matting::RefineParams p{10, 0, 0, 0, 0, false};
  for (auto _ : state) {
    auto r = matting::refine_mask_with(sampler, matting::region_reader(disc()), disc().bounds, Rect{0, 0, kW, kH}, p,
                                       nullptr);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RefineMaskWith)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one guided filter of the same radius over the band's box (the disc's box grown
// by the band), colour guide, eps 1e-4.
void BM_OpenCvGuidedFilterOverTheBand(benchmark::State& state) {
  const Rect box{disc().bounds.x0 - 12, disc().bounds.y0 - 12, disc().bounds.x1 + 12, disc().bounds.y1 + 12};
  segment::SurfaceSampler sampler(picture());
  const segment::RgbImage img = *sampler.rgb(box);
  const int w = static_cast<int>(box.width()), h = static_cast<int>(box.height());
  cv::Mat guide(h, w, CV_32FC3), src(h, w, CV_32FC1, 0.0f);
  const std::vector<float> m = matting::region_reader(disc())(box);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    for (int c = 0; c < 3; ++c) guide.ptr<float>(0)[i * 3 + static_cast<std::size_t>(c)] = img.pixels[i][static_cast<std::size_t>(c)];
    src.ptr<float>(0)[i] = m[i];
  }
  for (auto _ : state) {
    cv::Mat dst;
    cv::ximgproc::guidedFilter(guide, src, dst, 10, 0.0001);
    benchmark::DoNotOptimize(dst.data);
  }
}
BENCHMARK(BM_OpenCvGuidedFilterOverTheBand)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t kSide = 1024, kRadius = 64;

// Constant areas with a few blobs of noise, as masks are.
const std::vector<float>& mask() {
  static const std::vector<float> m = [] {
    std::vector<float> out(kSide * kSide, 0.0f);
    for (std::size_t y = 0; y < kSide; ++y)
      for (std::size_t x = 0; x < kSide; ++x) {
        const double d = std::hypot(double(x) - 400.0, double(y) - 500.0);
        out[y * kSide + x] = d < 250 ? 1.0f : (d < 300 ? noise(std::uint32_t(x), std::uint32_t(y), 9) : 0.0f);
      }
    return out;
  }();
  return m;
}

void BM_MorphTiled(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(matting::morphology::tiled(mask(), kSide, kSide, kRadius, true));
}
BENCHMARK(BM_MorphTiled)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MorphDense(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(matting::morphology::dense(mask(), kSide, kSide, kRadius, true));
}
BENCHMARK(BM_MorphDense)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MorphDirect(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(matting::morphology::direct(mask(), kSide, kSide, kRadius, true));
}
BENCHMARK(BM_MorphDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The peer: cv::dilate with the octagon of radius 64 as its kernel, the border padded with
// the minimum so that it is ignored.
void BM_OpenCvDilateOctagon(benchmark::State& state) {
  const int r = static_cast<int>(kRadius), a = (r + 1) / 2, b = r / 2;
  cv::Mat kernel(2 * r + 1, 2 * r + 1, CV_8U, cv::Scalar(0));
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (std::max(0, std::abs(dx) - a) + std::max(0, std::abs(dy) - a) <= b) kernel.at<std::uint8_t>(dy + r, dx + r) = 1;
  cv::Mat src(static_cast<int>(kSide), static_cast<int>(kSide), CV_32FC1, const_cast<float*>(mask().data()));
  for (auto _ : state) {
    cv::Mat dst;
    cv::dilate(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(-1e30));
    benchmark::DoNotOptimize(dst.data);
  }
}
BENCHMARK(BM_OpenCvDilateOctagon)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace brevanto
