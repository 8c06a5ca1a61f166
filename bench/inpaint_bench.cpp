// Content-aware fill: content_aware::fill_with on a 2000 x 1500 periodic texture with a
// 200 x 200 hole, on one thread and on eight, with the fill's PSNR over the hole against
// the hidden truth as a counter (the membrane's beside it). Beside it the fill of a
// 1200 x 1200 window with the same hole, centred, on one thread and on six, and OpenCV's
// cv::inpaint TELEA (radius 3, one thread: it has no parallel path) of the same window
// quantised to 8 bits, its conversion outside the clock. Each side of the window case runs
// once before its clock starts and then once timed, three repetitions whose median the
// ratio takes, so that neither is timed on the heap the case before it left (a single cold
// call of TELEA took 16 to 25 ms by what ran before it) nor as a mean that one slow call
// moves. The methods differ (TELEA is a fast-marching diffusion, ours a patch
// search), so the figure is time only; the PSNRs are counters. After the run the ratios
// print, ours over TELEA's. The window case runs once more with the memory kept for reuse
// that the program sets by default (the plain case, as any code outside the program, keeps
// no large blocks), its ratios printed beside.
// Beside the 2000 x 1500 fill, OpenCV's cv::inpaint TELEA and NS of the same hole in the
// 8-bit picture, and the peer editor's patch-based fill of it through `gimp-console`, the
// batch less the batch that only loads and saves the picture (bench/peer_batch.hpp), each
// with its PSNR over the hole; the ratios of ours on one thread and on eight over the peer
// print after the run. Without `gimp-console` the peer's case says so and skips.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "algo/content_aware/fill.hpp"
#include "algo/inpaint/membrane.hpp"
#include "bench_scale.hpp"
#include "peer_batch.hpp"
#include "ratio_reporter.hpp"
#include "raster/tile.hpp"

#ifdef BREVANTO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#endif

namespace brevanto {
namespace {

constexpr std::size_t kW = 2000, kH = 1500, kC = 3;

// The window case's side and hole: a 1200 x 1200 window (at the bench scale) with a
// 200 x 200 hole at its centre.
const std::size_t kWindow = bench_scale::scaled<std::size_t>(1200, 64);
const std::size_t kWindowHole = bench_scale::scaled<std::size_t>(200, 8);

std::vector<float> truth() {
  std::vector<float> v(kW * kH * kC);
  const float tau = 2.0f * std::numbers::pi_v<float>;
  for (std::size_t y = 0; y < kH; ++y)
    for (std::size_t x = 0; x < kW; ++x)
      for (std::size_t c = 0; c < kC; ++c)
        v[(y * kW + x) * kC + c] = 0.5f + 0.2f * std::sin(tau * static_cast<float>(x) / 16.0f + static_cast<float>(c)) +
                                   0.15f * std::cos(tau * static_cast<float>(y) / 12.0f) +
                                   ((x + y / 2) % 8 < 4 ? 0.1f : -0.1f);
  return v;
}

std::vector<std::uint8_t> hole() {
  std::vector<std::uint8_t> m(kW * kH, 0);
  for (std::size_t y = 650; y < 850; ++y)
    for (std::size_t x = 900; x < 1100; ++x) m[y * kW + x] = 1;
  return m;
}

double psnr(std::span<const float> got, const std::vector<float>& want, const std::vector<std::uint8_t>& mask) {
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

void BM_FillWith(benchmark::State& state) {
  const std::vector<float> want = truth();
  const std::vector<std::uint8_t> mask = hole();
  std::vector<float> image = want;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < kC; ++c) image[i * kC + c] = 0.0f;
  const std::vector<std::uint8_t> sample(kW * kH, 1);
  content_aware::FillSettings settings;
  settings.color = content_aware::color_level("default");
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  UninitVector<float> out;
  for (auto _ : state) {
    arena.execute([&] { out = *content_aware::fill_with(kW, kH, kC, image, mask, sample, settings, interrupt::never()); });
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = double(state.range(0));
  state.counters["psnr_db"] = psnr(out, want, mask);
  state.counters["membrane_psnr_db"] = psnr(poisson::membrane_fill(kW, kH, kC, image, mask), want, mask);
}
BENCHMARK(BM_FillWith)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// The holed 2000 x 1500 picture quantised to 8 bits, and an 8-bit result read back as floats.
std::vector<std::uint8_t> bytes_of(const std::vector<float>& v) {
  std::vector<std::uint8_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v[i], 0.0f, 1.0f) * 255.0f));
  return out;
}

std::vector<float> floats_of(const std::uint8_t* bytes, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = float(bytes[i]) / 255.0f;
  return out;
}

std::vector<float> holed(const std::vector<float>& want, const std::vector<std::uint8_t>& mask) {
  std::vector<float> image = want;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < kC; ++c) image[i * kC + c] = 0.0f;
  return image;
}

// The peer's patch-based fill of the same hole, its time the batch less the batch that only
// loads and saves the picture.
void BM_BatchInpaint(benchmark::State& state) {
  const std::vector<float> want = truth();
  const std::vector<std::uint8_t> mask = hole();
  const std::vector<std::uint8_t> rgb = bytes_of(holed(want, mask));
  std::vector<float> out;
  for (auto _ : state) {
    const std::optional<bench::peer_batch::PeerFill> f =
        bench::peer_batch::fill_iteration(state, int(kW), int(kH), rgb, mask);
    if (!f) return;
    out = floats_of(f->rgb.data(), f->rgb.size());
  }
  state.counters["psnr_db"] = psnr(out, want, mask);
}
BENCHMARK(BM_BatchInpaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

#ifdef BREVANTO_BENCH_OPENCV
// cv::inpaint of the 2000 x 1500 hole in the 8-bit picture (radius 3); arg 0 TELEA, 1 NS.
void BM_CvInpaint(benchmark::State& state) {
  const std::vector<float> want = truth();
  const std::vector<std::uint8_t> mask = hole();
  std::vector<std::uint8_t> rgb = bytes_of(holed(want, mask));
  const cv::Mat src(int(kH), int(kW), CV_8UC3, rgb.data());
  cv::Mat m(int(kH), int(kW), CV_8UC1), dst;
  for (std::size_t i = 0; i < mask.size(); ++i) m.data[i] = mask[i] ? 255 : 0;
  const int flag = state.range(0) == 0 ? cv::INPAINT_TELEA : cv::INPAINT_NS;
  for (auto _ : state) {
    cv::inpaint(src, m, dst, 3.0, flag);
    benchmark::DoNotOptimize(dst.data);
  }
  state.counters["psnr_db"] = psnr(floats_of(dst.data, rgb.size()), want, mask);
  state.SetLabel(state.range(0) == 0 ? "TELEA" : "NS");
}
BENCHMARK(BM_CvInpaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// The window case's texture (the same formula) and its centred hole.
std::vector<float> window_truth() {
  std::vector<float> v(kWindow * kWindow * kC);
  const float tau = 2.0f * std::numbers::pi_v<float>;
  for (std::size_t y = 0; y < kWindow; ++y)
    for (std::size_t x = 0; x < kWindow; ++x)
      for (std::size_t c = 0; c < kC; ++c)
        v[(y * kWindow + x) * kC + c] =
            0.5f + 0.2f * std::sin(tau * static_cast<float>(x) / 16.0f + static_cast<float>(c)) +
            0.15f * std::cos(tau * static_cast<float>(y) / 12.0f) +
            ((x + y / 2) % 8 < 4 ? 0.1f : -0.1f);
  return v;
}

std::vector<std::uint8_t> window_hole() {
  std::vector<std::uint8_t> m(kWindow * kWindow, 0);
  const std::size_t o = (kWindow - kWindowHole) / 2;
  for (std::size_t y = o; y < o + kWindowHole; ++y)
    for (std::size_t x = o; x < o + kWindowHole; ++x) m[y * kWindow + x] = 1;
  return m;
}

double window_psnr(std::span<const float> got, const std::vector<float>& want,
                   const std::vector<std::uint8_t>& mask) {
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

// The window's fill; `kept` runs it with the memory kept for reuse that the program sets
// from its default memory preference (a sixteenth of 8192 MiB), where the plain case keeps
// none (the pools' defaults outside the program), so that the fills after the first draw on
// the blocks and heap memory the one before gave back.
void fill_window(benchmark::State& state, bool kept) {
  if (kept) set_kept_block_budgets(std::uint64_t{8192} * 1'048'576 / 16);
  const std::vector<float> want = window_truth();
  const std::vector<std::uint8_t> mask = window_hole();
  const std::vector<float> image = holed(want, mask);
  const std::vector<std::uint8_t> sample(kWindow * kWindow, 1);
  content_aware::FillSettings settings;
  settings.color = content_aware::color_level("default");
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  UninitVector<float> out;
  const auto fill = [&] {
    arena.execute([&] {
      out = *content_aware::fill_with(kWindow, kWindow, kC, image, mask, sample, settings,
                                      interrupt::never());
    });
  };
  fill();  // off the clock, as TELEA's first call below
  for (auto _ : state) {
    fill();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = double(state.range(0));
  state.counters["psnr_db"] = window_psnr(out, want, mask);
  state.counters["digest"] = bench::bits_digest(out);
  out = {};
  if (kept) {
    set_kept_block_budgets(0);
    set_tile_pool_budget(kDefaultTilePoolBytes);
  }
}

void BM_FillWindow(benchmark::State& state) { fill_window(state, false); }
BENCHMARK(BM_FillWindow)
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_FillWindowKept(benchmark::State& state) { fill_window(state, true); }
BENCHMARK(BM_FillWindowKept)
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

#ifdef BREVANTO_BENCH_OPENCV
void BM_CvInpaintTeleaWindow(benchmark::State& state) {
  const std::vector<float> want = window_truth();
  const std::vector<std::uint8_t> mask = window_hole();
  const std::vector<float> image = holed(want, mask);
  const int side = static_cast<int>(kWindow);
  cv::Mat src(side, side, CV_8UC3), m(side, side, CV_8UC1), dst;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const std::size_t i = std::size_t(y) * kWindow + std::size_t(x);
      for (std::size_t c = 0; c < kC; ++c)
        src.at<cv::Vec3b>(y, x)[int(c)] = cv::saturate_cast<std::uint8_t>(
            std::lround(std::clamp(image[i * kC + c], 0.0f, 1.0f) * 255.0f));
      m.at<std::uint8_t>(y, x) = mask[i] ? 255 : 0;
    }
  cv::inpaint(src, m, dst, 3.0, cv::INPAINT_TELEA);  // off the clock, as ours above
  for (auto _ : state) {
    cv::inpaint(src, m, dst, 3.0, cv::INPAINT_TELEA);
    benchmark::DoNotOptimize(dst.data);
  }
  std::vector<float> out(image.size());
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (std::size_t c = 0; c < kC; ++c)
        out[(std::size_t(y) * kWindow + std::size_t(x)) * kC + c] =
            dst.at<cv::Vec3b>(y, x)[int(c)] / 255.0f;
  state.counters["psnr_db"] = window_psnr(out, want, mask);
}
BENCHMARK(BM_CvInpaintTeleaWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
#endif

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_FillWith/1", "BM_BatchInpaint/",
        "fill of 2000 x 1500, 1 thread, over the peer's patch-based fill through gimp-console"},
       {"BM_FillWith/8", "BM_BatchInpaint/",
        "fill of 2000 x 1500, 8 threads, over the peer's patch-based fill through gimp-console"},
       {"BM_FillWith/8", "BM_FillWith/1", "fill of 2000 x 1500, 8 threads over 1"},
       {"BM_FillWindow/1", "BM_CvInpaintTeleaWindow/",
        "fill of the window (1200 x 1200 at full scale), 1 thread, over cv::inpaint TELEA"},
       {"BM_FillWindow/6", "BM_CvInpaintTeleaWindow/",
        "fill of the window (1200 x 1200 at full scale), 6 threads, over cv::inpaint TELEA"},
       {"BM_FillWindowKept/1", "BM_CvInpaintTeleaWindow/",
        "fill of the window, 1 thread, the program's default kept memory, over cv::inpaint TELEA"},
       {"BM_FillWindowKept/6", "BM_CvInpaintTeleaWindow/",
        "fill of the window, 6 threads, the program's default kept memory, over cv::inpaint TELEA"}});
}
