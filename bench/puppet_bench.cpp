// Puppet Warp: one 40-iteration solve of a mesh of about 2000 vertices with the band factor
// and with conjugate gradients (the fallback forced), and one puppet_warp of a 4000 x 3000
// RGBA8 layer (mesh, solve and bicubic drawing) beside OpenCV's cv::remap (INTER_CUBIC) of
// the same 8-bit image through the dense map of the same deformed mesh. The peer's clock holds
// the deformation's solve and the rasterising of its dense map as well as the remap, as ours
// holds its mesh, solve and drawing. Nothing asserts a speed; the ratios are read from the runs.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_scale.hpp"
#include "algo/puppet/puppet.hpp"

namespace brevanto {
namespace {

using puppet::PuppetParams;
using puppet::PuppetPin;
using puppet::Vec2;

const int kW = brevanto::bench_scale::scaled<int>(4000), kH = brevanto::bench_scale::scaled<int>(3000);

// An opaque block of w x h.
Surface block(int w, int h) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.fill_rect(Rect{0, 0, w, h}, std::vector<float>{0.5f, 0.5f, 0.5f, 1});
  return s;
}

PuppetParams pins(int w, int h) {
  PuppetParams p;
  p.pins = {PuppetPin{{w * 0.1, h * 0.5}, {w * 0.1, h * 0.5}, std::nullopt, 0},
            PuppetPin{{w * 0.9, h * 0.5}, {w * 0.95, h * 0.65}, std::nullopt, 0},
            PuppetPin{{w * 0.5, h * 0.2}, {w * 0.45, h * 0.15}, std::nullopt, 0}};
  return p;
}

void solve_bench(benchmark::State& state, std::uint64_t band_limit) {
  // 1000 x 1000 at "more" (32 divisions) grown by 200 px: P = 31.25 over 1414 px, about
  // 2000 vertices (reported as a counter).
  const Surface s = block(1000, 1000);
  const puppet::PuppetMesh mesh = puppet::build_mesh(s, Rect{0, 0, 1000, 1000}, puppet::PuppetDensity::more, 200);
  const PuppetParams p = pins(1000, 1000);
  std::vector<Vec2> src, dst;
  for (const PuppetPin& q : p.pins) src.push_back(q.src), dst.push_back(q.dst);
  const std::unique_ptr<bool[]> fixed(new bool[src.size()]());
  const std::vector<std::optional<double>> rot(src.size());
  const puppet::PuppetSolver solver =
      puppet::PuppetSolver::create(mesh, src, std::span<const bool>(fixed.get(), src.size()), band_limit);
  for (auto _ : state) {
    auto x = solver.solve(dst, rot, puppet::PuppetMode::normal, 40);
    benchmark::DoNotOptimize(x);
  }
  state.counters["vertices"] = double(mesh.vertices.size());
  state.counters["factored"] = solver.factored() ? 1 : 0;
}

void BM_PuppetSolveCholesky(benchmark::State& state) { solve_bench(state, puppet::kMaxBandValues); }
BENCHMARK(BM_PuppetSolveCholesky)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PuppetSolveConjugateGradients(benchmark::State& state) { solve_bench(state, 0); }
BENCHMARK(BM_PuppetSolveConjugateGradients)->Unit(benchmark::kMillisecond)->Iterations(3);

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

Surface layer() {
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  src.write_interleaved(Rect{0, 0, kW, kH}, picture());
  return src;
}

void BM_PuppetWarp4000x3000(benchmark::State& state) {
  const Surface src = layer();
  const PuppetParams p = pins(kW, kH);
  for (auto _ : state) {
    auto out = puppet::puppet_warp(src, Rect{0, 0, kW, kH}, p, transform::Interp::Bicubic);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PuppetWarp4000x3000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The dense inverse map of the same deformation: every destination pixel centre inside a
// deformed triangle (later ones in draw order winning) maps to its rest position.
void dense_map(const Surface& src, cv::Mat& mx, cv::Mat& my) {
  const puppet::Deformation d = puppet::deform(src, Rect{0, 0, kW, kH}, pins(kW, kH), 40);
  const auto& rest = d.solver.mesh().vertices;
  mx = cv::Mat(kH, kW, CV_32F, cv::Scalar(-10.0f));
  my = cv::Mat(kH, kW, CV_32F, cv::Scalar(-10.0f));
  for (const std::size_t t : d.order) {
    const auto& q = d.solver.mesh().triangles[t];
    const Vec2 pa = d.positions[q[0]], pb = d.positions[q[1]], pc = d.positions[q[2]];
    const double det = (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pc[0] - pa[0]) * (pb[1] - pa[1]);
    if (std::fabs(det) < 1e-12) continue;
    const int x0 = std::max(0, int(std::floor(std::min({pa[0], pb[0], pc[0]}))));
    const int x1 = std::min(kW, int(std::ceil(std::max({pa[0], pb[0], pc[0]}))) + 1);
    const int y0 = std::max(0, int(std::floor(std::min({pa[1], pb[1], pc[1]}))));
    const int y1 = std::min(kH, int(std::ceil(std::max({pa[1], pb[1], pc[1]}))) + 1);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        const double b1 = ((cx - pa[0]) * (pc[1] - pa[1]) - (cy - pa[1]) * (pc[0] - pa[0])) / det;
        const double b2 = ((cy - pa[1]) * (pb[0] - pa[0]) - (cx - pa[0]) * (pb[1] - pa[1])) / det;
        const double b0 = 1 - b1 - b2;
        if (b0 < -1e-9 || b1 < -1e-9 || b2 < -1e-9) continue;
        mx.at<float>(y, x) = float(b0 * rest[q[0]][0] + b1 * rest[q[1]][0] + b2 * rest[q[2]][0] - 0.5);
        my.at<float>(y, x) = float(b0 * rest[q[0]][1] + b1 * rest[q[1]][1] + b2 * rest[q[2]][1] - 0.5);
      }
  }
}

void BM_CvRemapCubicSameMesh(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = picture();
  const cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(bytes.data()));
  const Surface layer_src = layer();
  cv::Mat mx, my, out;
  for (auto _ : state) {
    dense_map(layer_src, mx, my);
    cv::remap(src, out, mx, my, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CvRemapCubicSameMesh)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brevanto
