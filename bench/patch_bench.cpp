// The content-aware Patch: "paint.patch" with "contentAware" on a 300 x 300 selection of a
// 1200 x 900 periodic texture, dragged by whole periods onto untouched texture, inline as a
// blocking caller runs it; beside it OpenCV's cv::inpaint (TELEA and NS, radius 3) filling
// the same hole. Each reports its PSNR over the hole against the hidden truth as a counter.
// Beside them the peer editor's patch-based fill of the same hole through `gimp-console`, the
// batch less the batch that only loads and saves the picture (bench/peer_batch.hpp), with
// its PSNR; the ratio of ours over it prints after the run, and without `gimp-console` the
// peer's case says so and skips. Nothing asserts on timings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "peer_batch.hpp"
#include "ratio_reporter.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

constexpr std::int32_t kW = 1200, kH = 900;
constexpr Rect kHole{450, 300, 750, 600};
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// The texture (periods 16 by 12 and a diagonal of 8), RGB 0..255.
std::vector<std::uint8_t> truth() {
  std::vector<std::uint8_t> v(std::size_t(kW) * kH * 3);
  const double tau = 2.0 * std::numbers::pi;
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x)
      for (std::int32_t c = 0; c < 3; ++c) {
        const double f = 0.5 + 0.2 * std::sin(tau * x / 16.0 + c) + 0.15 * std::cos(tau * y / 12.0) +
                         ((x + y / 2) % 8 < 4 ? 0.1 : -0.1);
        v[(std::size_t(y) * kW + std::size_t(x)) * 3 + std::size_t(c)] =
            std::uint8_t(std::lround(std::clamp(f, 0.0, 1.0) * 255.0));
      }
  return v;
}

bool in_hole(std::int32_t x, std::int32_t y) { return x >= kHole.x0 && x < kHole.x1 && y >= kHole.y0 && y < kHole.y1; }

// The PSNR over the hole of an RGB 0..255 image against the truth.
double psnr(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
  double se = 0.0;
  std::size_t n = 0;
  for (std::int32_t y = kHole.y0; y < kHole.y1; ++y)
    for (std::int32_t x = kHole.x0; x < kHole.x1; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 3 + c;
        const double d = double(got[i]) - double(want[i]);
        se += d * d;
        ++n;
      }
  return se == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

// A session holding the texture with the hole blanked to grey and selected.
std::unique_ptr<Session> patched_session(const std::vector<std::uint8_t>& want) {
  auto s = std::make_unique<Session>();
  Document d = Document::create("patch", kW, kH, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  std::vector<float> px(std::size_t(kW) * kH * 4);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const std::size_t i = std::size_t(y) * kW + std::size_t(x);
      for (std::size_t c = 0; c < 3; ++c) px[i * 4 + c] = in_hole(x, y) ? 0.5f : float(want[i * 3 + c]) / 255.0f;
      px[i * 4 + 3] = 1.0f;
    }
  d.layers.back().content.get<LayerContent::Raster>().write_region(Rect{0, 0, kW, kH}, px);
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(kHole, std::array{1.0f});
  d.selection = std::move(sel);
  const LayerId id = d.layers.back().id;
  s->add_document(std::move(d));
  (void)s->select_layer(id);
  return s;
}

std::vector<std::uint8_t> rgb_of(const Session& s) {
  const std::vector<float> px = s.active_state()->doc->layers.back().surface()->read_region(Rect{0, 0, kW, kH});
  std::vector<std::uint8_t> out(std::size_t(kW) * kH * 3);
  for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i)
    for (std::size_t c = 0; c < 3; ++c) out[i * 3 + c] = std::uint8_t(std::lround(std::clamp(px[i * 4 + c], 0.0f, 1.0f) * 255.0f));
  return out;
}

void BM_ContentAwarePatch(benchmark::State& state) {
  const std::vector<std::uint8_t> want = truth();
  // Dragged by 336 x 0: a whole number of every period, onto texture the hole never touches.
  const json::Value params(json::Object{{"offset", json::Value(json::Array{json::Value(336), json::Value(0)})},
                                        {"contentAware", json::Value(true)}});
  std::vector<std::uint8_t> got;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Session> s = patched_session(want);
    state.ResumeTiming();
    auto r = s->execute("paint.patch", params);
    if (!r) state.SkipWithError(r.error().message().c_str());
    state.PauseTiming();
    got = rgb_of(*s);
    state.ResumeTiming();
  }
  state.counters["psnr_db"] = psnr(got, want);
}
BENCHMARK(BM_ContentAwarePatch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CvInpaint(benchmark::State& state) {
  const std::vector<std::uint8_t> want = truth();
  std::vector<std::uint8_t> blanked = want;
  cv::Mat mask(kH, kW, CV_8UC1, cv::Scalar(0));
  for (std::int32_t y = kHole.y0; y < kHole.y1; ++y)
    for (std::int32_t x = kHole.x0; x < kHole.x1; ++x) {
      mask.at<std::uint8_t>(y, x) = 255;
      for (std::size_t c = 0; c < 3; ++c) blanked[(std::size_t(y) * kW + std::size_t(x)) * 3 + c] = 128;
    }
  const cv::Mat image(kH, kW, CV_8UC3, blanked.data());
  cv::Mat out;
  const int method = state.range(0) == 0 ? cv::INPAINT_TELEA : cv::INPAINT_NS;
  for (auto _ : state) {
    cv::inpaint(image, mask, out, 3.0, method);
    benchmark::DoNotOptimize(out.data);
  }
  std::vector<std::uint8_t> got(out.data, out.data + std::size_t(kW) * kH * 3);
  state.counters["psnr_db"] = psnr(got, want);
  state.SetLabel(state.range(0) == 0 ? "TELEA" : "NS");
}
BENCHMARK(BM_CvInpaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer's patch-based fill of the same hole.
void BM_BatchInpaint(benchmark::State& state) {
  const std::vector<std::uint8_t> want = truth();
  std::vector<std::uint8_t> mask(std::size_t(kW) * kH, 0);
  for (std::int32_t y = kHole.y0; y < kHole.y1; ++y)
    for (std::int32_t x = kHole.x0; x < kHole.x1; ++x) mask[std::size_t(y) * kW + std::size_t(x)] = 1;
  std::vector<std::uint8_t> got;
  for (auto _ : state) {
    const std::optional<bench::peer_batch::PeerFill> f =
        bench::peer_batch::fill_iteration(state, kW, kH, want, mask);
    if (!f) return;
    got = f->rgb;
  }
  state.counters["psnr_db"] = psnr(got, want);
}
BENCHMARK(BM_BatchInpaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_ContentAwarePatch/", "BM_BatchInpaint/",
        "content-aware Patch of 300 x 300 over the peer's patch-based fill through gimp-console"}});
}
