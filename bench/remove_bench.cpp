// The Remove fill: remove::remove_with of a 512 x 512 hole in a 2000 x 2000 periodic
// texture, beside OpenCV's cv::inpaint (TELEA and Navier-Stokes, radius 3) of the same
// hole in the 8-bit image; each run reports the PSNR over the hole against the hidden truth
// as a counter. Beside them the peer editor's patch-based fill of the same hole through
// `gimp-console`, the batch less the batch that only loads and saves the picture
// (bench/peer_batch.hpp), with its PSNR; the ratio of ours over it prints after the run, and
// without `gimp-console` the peer's case says so and skips. Nothing asserts a speed.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "algo/remove/fill.hpp"
#include "peer_batch.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace {

constexpr int kW = 2000, kH = 2000, kC = 3, kHole = 512;
constexpr int kX0 = (kW - kHole) / 2, kY0 = (kH - kHole) / 2;

std::vector<float> truth() {
  std::vector<float> v(std::size_t(kW) * kH * kC);
  const float tau = 2.0f * std::numbers::pi_v<float>;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < kC; ++c)
        v[(std::size_t(y) * kW + std::size_t(x)) * kC + std::size_t(c)] =
            0.5f + 0.2f * std::sin(tau * float(x) / 16.0f + float(c)) + 0.15f * std::cos(tau * float(y) / 12.0f) +
            ((x + y / 2) % 8 < 4 ? 0.1f : -0.1f);
  return v;
}

std::vector<std::uint8_t> hole() {
  std::vector<std::uint8_t> m(std::size_t(kW) * kH, 0);
  for (int y = kY0; y < kY0 + kHole; ++y)
    for (int x = kX0; x < kX0 + kHole; ++x) m[std::size_t(y) * kW + std::size_t(x)] = 1;
  return m;
}

double psnr(const std::vector<float>& got, const std::vector<float>& want, const std::vector<std::uint8_t>& mask) {
  double se = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < kC; ++c) {
        const double d = double(got[i * kC + c]) - double(want[i * kC + c]);
        se += d * d;
        ++n;
      }
  return se == 0.0 ? 99.0 : 10.0 * std::log10(double(n) / se);
}

std::vector<float> holed(const std::vector<float>& want, const std::vector<std::uint8_t>& mask) {
  std::vector<float> image = want;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < kC; ++c) image[i * kC + c] = 0.0f;
  return image;
}

void BM_RemoveFill(benchmark::State& state) {
  const std::vector<float> want = truth();
  const std::vector<std::uint8_t> mask = hole();
  const std::vector<float> image = holed(want, mask);
  std::vector<float> out;
  for (auto _ : state) {
    out = *remove::remove_with(kW, kH, kC, image, mask, remove::kRemoveSeed, interrupt::never());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["psnr_db"] = psnr(out, want, mask);
}
BENCHMARK(BM_RemoveFill)->Unit(benchmark::kMillisecond)->Iterations(1);

// cv::inpaint of the image quantised to 8 bits; arg 0 TELEA, 1 NS.
void BM_CvInpaint(benchmark::State& state) {
  const std::vector<float> want = truth();
  const std::vector<std::uint8_t> mask = hole();
  const std::vector<float> image = holed(want, mask);
  cv::Mat src(kH, kW, CV_8UC3), m(kH, kW, CV_8UC1), dst;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = std::size_t(y) * kW + std::size_t(x);
      for (int c = 0; c < kC; ++c)
        src.at<cv::Vec3b>(y, x)[c] =
            cv::saturate_cast<std::uint8_t>(std::lround(std::clamp(image[i * kC + std::size_t(c)], 0.0f, 1.0f) * 255.0f));
      m.at<std::uint8_t>(y, x) = mask[i] ? 255 : 0;
    }
  const int flag = state.range(0) == 0 ? cv::INPAINT_TELEA : cv::INPAINT_NS;
  for (auto _ : state) {
    cv::inpaint(src, m, dst, 3.0, flag);
    benchmark::DoNotOptimize(dst.data);
  }
  std::vector<float> out(image.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < kC; ++c)
        out[(std::size_t(y) * kW + std::size_t(x)) * kC + std::size_t(c)] = float(dst.at<cv::Vec3b>(y, x)[c]) / 255.0f;
  state.counters["psnr_db"] = psnr(out, want, mask);
}
BENCHMARK(BM_CvInpaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer's patch-based fill of the same hole in the 8-bit picture.
void BM_BatchInpaint(benchmark::State& state) {
  const std::vector<float> want = truth();
  const std::vector<std::uint8_t> mask = hole();
  const std::vector<float> image = holed(want, mask);
  std::vector<std::uint8_t> rgb(image.size());
  for (std::size_t i = 0; i < image.size(); ++i)
    rgb[i] = static_cast<std::uint8_t>(std::lround(std::clamp(image[i], 0.0f, 1.0f) * 255.0f));
  std::vector<float> out(image.size());
  for (auto _ : state) {
    const std::optional<bench::peer_batch::PeerFill> f =
        bench::peer_batch::fill_iteration(state, kW, kH, rgb, mask);
    if (!f) return;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float(f->rgb[i]) / 255.0f;
  }
  state.counters["psnr_db"] = psnr(out, want, mask);
}
BENCHMARK(BM_BatchInpaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_RemoveFill/", "BM_BatchInpaint/",
        "Remove fill of 512 x 512 in 2000 x 2000 over the peer's patch-based fill through gimp-console"}});
}
