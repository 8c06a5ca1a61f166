// Image Size of a 4000 x 3000 8-bit RGBA document (one pixel layer) to 50 % and 200 %
// through Session::dispatch with "resample": "automatic" (bicubic sharper when reducing,
// preserve details when enlarging: Lanczos, then Unsharp Mask 30 % at 0.6 times the factor,
// a pass vips_resize does not make), set beside resample::resize called directly with the
// same method and the canvas as edge rectangle (no sharpening), and beside vips_resize (its default Lanczos-3 kernel) on the same pixels,
// written to memory since vips computes nothing until its pixels are asked for. All run on
// every thread the process may use; the dispatch case undoes its step outside the timing.
// Bicubic to 25 % (1000 x 750): resample::resize with Bicubic beside vips_resize with its
// cubic kernel (VIPS_KERNEL_CUBIC), both on every thread.
// The picture has an alpha ramp, and our resampling weights colour by alpha (premultiplied,
// divided back after); vips_resize of RGBA bytes does not, so each vips case is also run
// as the same work: vips_premultiply, the resize, vips_unpremultiply and the cast back to
// 8 bits ("premultiplied" in the summary).
// After the run a summary gives the ratios at each factor. Rounds can be repeated with the
// library's flags, e.g.
//   build/bench/brevanto_bench_resample --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "bench_scale.hpp"
#include "algo/resample/resample.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"
#include "vips_pixels.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);

struct Data {
  std::vector<std::uint8_t> rgba;
  Surface surface{PixelFormat{ColorMode::Rgb, SampleType::U8, true}};
  VipsImage* vips = nullptr;
};

// A smooth picture with some detail and an alpha ramp, as a photo layer looks.
const Data& data() {
  static const Data d = [] {
    Data d;
    d.rgba.resize(std::size_t(kW) * kH * 4);
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        std::uint8_t* p = &d.rgba[(std::size_t(y) * kW + x) * 4];
        p[0] = static_cast<std::uint8_t>(127.5 + 127.0 * std::sin(x * 0.013) * std::cos(y * 0.007));
        p[1] = static_cast<std::uint8_t>((x ^ y) & 255);
        p[2] = static_cast<std::uint8_t>(x * 255 / kW);
        p[3] = static_cast<std::uint8_t>(128 + y * 127 / kH);
      }
    d.surface.write_interleaved({0, 0, kW, kH}, d.rgba);
    d.vips = vips_image_new_from_memory(d.rgba.data(), d.rgba.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
    if (!d.vips) vips_error_exit("vips_image_new_from_memory");
    return d;
  }();
  return d;
}

double factor(const benchmark::State& state) { return double(state.range(0)) / 100.0; }

// The method "automatic" picks in Image Size for a factor.
resample::ResampleMethod automatic(double s) {
  return s > 1.0 ? resample::ResampleMethod::PreserveDetails : resample::ResampleMethod::BicubicSharper;
}

void BM_ResizeDirect(benchmark::State& state) {
  const Data& d = data();
  const double s = factor(state);
  for (auto _ : state) {
    Surface out = resample::resize(d.surface, automatic(s), Rect{0, 0, kW, kH}, s, s);
    benchmark::DoNotOptimize(out.tiles.size());
  }
}

void BM_ImageSizeDispatch(benchmark::State& state) {
  const Data& d = data();
  const double s = factor(state);
  Session session;
  Document doc = Document::create("bench", kW, kH, ColorMode::Rgb, SampleType::U8);
  Layer layer = Layer::raster("Layer 1", d.surface.format);
  layer.content.get<Surface>() = d.surface;
  doc.layers.push_back(std::move(layer));
  session.add_document(std::move(doc));
  json::Object params{{"width", json::Value(static_cast<unsigned>(kW * s))},
                      {"height", json::Value(static_cast<unsigned>(kH * s))},
                      {"resample", json::Value("automatic")}};
  for (auto _ : state) {
    auto r = session.dispatch("image.imageSize", json::Value(params), false);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
    state.PauseTiming();
    session.undo();
    state.ResumeTiming();
  }
}

void BM_VipsResize(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_resize(d.vips, &out, factor(state), nullptr) || !bench::compute_and_drop(out)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
}

// vips_resize of the picture weighted by alpha, as ours is: premultiplied, resized,
// unpremultiplied and cast back to bytes, computed into memory. `kernel` is the vips kernel
// (-1 for its default, Lanczos-3).
bool vips_resize_premultiplied(VipsImage* in, double factor, int kernel) {
  VipsImage *pre = nullptr, *sized = nullptr, *un = nullptr, *out = nullptr;
  bool ok = vips_premultiply(in, &pre, nullptr) == 0;
  ok = ok && (kernel < 0 ? vips_resize(pre, &sized, factor, nullptr)
                         : vips_resize(pre, &sized, factor, "kernel", VipsKernel(kernel), nullptr)) == 0;
  ok = ok && vips_unpremultiply(sized, &un, nullptr) == 0;
  ok = ok && vips_cast(un, &out, VIPS_FORMAT_UCHAR, nullptr) == 0;
  for (VipsImage* i : {pre, sized, un})
    if (i) g_object_unref(i);
  return ok && bench::compute_and_drop(out);
}

void BM_VipsResizePremultiplied(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state)
    if (!vips_resize_premultiplied(d.vips, factor(state), -1)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
}

void BM_VipsBicubicPremultiplied(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state)
    if (!vips_resize_premultiplied(d.vips, factor(state), VIPS_KERNEL_CUBIC)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
}

void BM_BicubicDirect(benchmark::State& state) {
  const Data& d = data();
  const double s = factor(state);
  for (auto _ : state) {
    Surface out = resample::resize(d.surface, resample::ResampleMethod::Bicubic, Rect{0, 0, kW, kH}, s, s);
    benchmark::DoNotOptimize(out.tiles.size());
  }
}

void BM_VipsBicubic(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_resize(d.vips, &out, factor(state), "kernel", VIPS_KERNEL_CUBIC, nullptr) || !bench::compute_and_drop(out)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
}

BENCHMARK(BM_BicubicDirect)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsBicubic)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ImageSizeDispatch)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ResizeDirect)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsResize)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsBicubicPremultiplied)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsResizePremultiplied)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void summarise(const bench::RatioReporter& r) {
  std::printf("Image Size of a 4000 x 3000 RGBA document, \"automatic\":\n");
  for (const char* f : {"50", "200"}) {
    const double dispatch = r.time(std::string("BM_ImageSizeDispatch/") + f);
    const double direct = r.time(std::string("BM_ResizeDirect/") + f);
    const double vips = r.time(std::string("BM_VipsResize/") + f);
    if (dispatch <= 0.0 || direct <= 0.0 || vips <= 0.0) continue;
    std::printf("%s %%: dispatch %.1f ms, resample::resize %.1f ms, vips %.1f ms; "
                "dispatch/resize %.2fx, dispatch/vips %.2fx, resize/vips %.2fx\n",
                f, dispatch, direct, vips, dispatch / direct, dispatch / vips, direct / vips);
    if (const double pre = r.time(std::string("BM_VipsResizePremultiplied/") + f); pre > 0.0)
      std::printf("%s %%: vips premultiplied %.1f ms; dispatch/vips %.2fx, resize/vips %.2fx\n", f, pre,
                  dispatch / pre, direct / pre);
  }
  const double bicubic = r.time("BM_BicubicDirect/25"), vips_cubic = r.time("BM_VipsBicubic/25");
  if (bicubic > 0.0 && vips_cubic > 0.0)
    std::printf("Bicubic to 1000 x 750: resample::resize %.1f ms, vips (cubic) %.1f ms; resize/vips %.2fx\n", bicubic,
                vips_cubic, bicubic / vips_cubic);
  if (const double pre = r.time("BM_VipsBicubicPremultiplied/25"); bicubic > 0.0 && pre > 0.0)
    std::printf("Bicubic to 1000 x 750: vips (cubic) premultiplied %.1f ms; resize/vips %.2fx\n", pre, bicubic / pre);
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit("vips_init");
  vips_cache_set_max(0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
