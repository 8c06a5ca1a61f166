// The mode family's hot paths beside references, one run at 4000 x 3000:
//   palette mapping to 256 colours through the nearest-colour tree against the same
//     mapping by a linear scan of the palette (both one row per task on the pool; goal ≥ 5×);
//   Image › Mode › Indexed Color (selective palette, diffusion) through dispatch against
//     GraphicsMagick QuantizeImage with 256 colours and dither (goal ≤ 1×);
//   Image Rotation › Arbitrary by 30° bicubic through dispatch against vips_rotate with a
//     bicubic interpolator (goal ≤ 1×) and, where OpenCV is found, against cv::warpAffine of
//     the same turn with bicubic interpolation into the turned picture's bounding box, on as
//     many threads as ours (the faster peer for the same work).
// Every case makes one untimed run before its timed ones. Times are printed as ratios after
// the run; nothing asserts on them.
#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <vips/vips.h>

// OpenCV's headers before GraphicsMagick's, whose macros would otherwise reach into them.
#if BREVANTO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#include <magick/api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench_scale.hpp"
#include "algo/quantize/nearest.hpp"
#include "algo/quantize/palette.hpp"
#include "algo/quantize/quantize.hpp"
#include "base/parallel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"
#include "vips_pixels.hpp"

namespace brevanto {
namespace {

const int kW = brevanto::bench_scale::scaled<int>(4000), kH = brevanto::bench_scale::scaled<int>(3000);

[[noreturn]] void die(const char* what, const char* why) {
  std::fprintf(stderr, "%s: %s\n", what, why ? why : "");
  std::exit(1);
}

// A smooth photo-like picture with some noise, as RGBA floats and bytes.
struct Picture {
  std::vector<float> floats;
  std::vector<std::uint8_t> bytes;
  quantize::Palette palette;
  Document doc;
};

const Picture& picture() {
  static const Picture p = [] {
    Picture q;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-0.04f, 0.04f);
    q.floats.resize(std::size_t(kW) * kH * 4);
    q.bytes.resize(q.floats.size());
    for (std::size_t i = 0; i < q.floats.size(); i += 4) {
      const std::size_t px = i / 4, x = px % kW, y = px / kW;
      q.floats[i] = std::clamp(0.5f + 0.4f * std::sin(float(x) * 0.004f) + u(rng), 0.0f, 1.0f);
      q.floats[i + 1] = std::clamp(0.5f + 0.4f * std::cos(float(y) * 0.005f + float(x) * 0.001f) + u(rng), 0.0f, 1.0f);
      q.floats[i + 2] = std::clamp(0.5f + 0.4f * std::sin(float(x + y) * 0.003f) + u(rng), 0.0f, 1.0f);
      q.floats[i + 3] = 1.0f;
      for (int k = 0; k < 4; ++k) q.bytes[i + k] = quantize::unit_to_byte(q.floats[i + k]);
    }
    auto pal = quantize::build_palette(q.floats, quantize::PaletteKind::Adaptive, 256, quantize::ForcedColors::None);
    if (!pal) die("build_palette", pal.error().c_str());
    q.palette = std::move(*pal);
    q.doc = Document::create("bench", kW, kH, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("Layer 1", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    l.content.get<Surface>().write_interleaved({0, 0, kW, kH}, q.bytes);
    q.doc.layers.push_back(std::move(l));
    return q;
  }();
  return p;
}

void BM_MapTree256(benchmark::State& state) {
  const Picture& p = picture();
  {
    std::vector<float> px = p.floats;  // untimed, as every side's first run
    benchmark::DoNotOptimize(quantize::quantize(px, kW, p.palette, quantize::DitherKind::None, std::nullopt, 0.0f));
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> px = p.floats;
    state.ResumeTiming();
    auto r = quantize::quantize(px, kW, p.palette, quantize::DitherKind::None, std::nullopt, 0.0f);
    benchmark::DoNotOptimize(r);
  }
}

// The same mapping with the palette scanned for every pixel.
void BM_MapScan256(benchmark::State& state) {
  const Picture& p = picture();
  std::vector<quantize::nearest::Entry> entries(p.palette.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = {i, 0, {float(p.palette[i][0]), float(p.palette[i][1]), float(p.palette[i][2])}};
  std::vector<float> px;
  std::vector<std::uint8_t> out;
  const auto scan_all = [&] {
    parallel::for_each_index(kH, 1, [&](std::size_t y) {
      for (std::size_t x = 0; x < std::size_t(kW); ++x) {
        float* c = &px[(y * kW + x) * 4];
        quantize::nearest::Best best;
        quantize::nearest::scan(entries, {c[0] * 255.0f, c[1] * 255.0f, c[2] * 255.0f}, best);
        out[y * kW + x] = static_cast<std::uint8_t>(best.index);
        const auto& col = p.palette[best.index];
        c[0] = col[0] / 255.0f, c[1] = col[1] / 255.0f, c[2] = col[2] / 255.0f;
      }
    });
  };
  px = p.floats, out.assign(std::size_t(kW) * kH, 0);
  scan_all();  // untimed, as every side's first run
  for (auto _ : state) {
    state.PauseTiming();
    px = p.floats;
    out.assign(std::size_t(kW) * kH, 0);
    state.ResumeTiming();
    scan_all();
    benchmark::DoNotOptimize(out.data());
  }
}

void run_on_copy(benchmark::State& state, const char* id, json::Value params) {
  const Picture& p = picture();
  {
    // One untimed run first, as every side gets one.
    Session warm;
    warm.add_document(p.doc);
    if (auto r = warm.execute(id, params); !r) die(id, r.error().message().c_str());
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Session>();
    s->add_document(p.doc);
    state.ResumeTiming();
    auto r = s->execute(id, params);
    if (!r) die(id, r.error().message().c_str());
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

void BM_IndexedColorSelectiveDiffusion(benchmark::State& state) {
  run_on_copy(state, "image.mode.indexedColor",
              json::Value(json::Object{{"palette", json::Value("selective")}, {"dither", json::Value("diffusion")}}));
}

// One quantization of a fresh image of the picture: the image made outside the clock when
// `state` is given (the clock paused around it), else wholly untimed.
void gm_quantize_once(benchmark::State* state) {
  const Picture& p = picture();
  if (state) state->PauseTiming();
  ExceptionInfo e;
  GetExceptionInfo(&e);
  Image* img = ConstituteImage(kW, kH, "RGBA", CharPixel, p.bytes.data(), &e);
  if (!img) die("ConstituteImage", e.reason);
  DestroyExceptionInfo(&e);
  QuantizeInfo info;
  GetQuantizeInfo(&info);
  info.number_colors = 256;
  info.dither = MagickTrue;
  if (state) state->ResumeTiming();
  if (!QuantizeImage(&info, img)) die("QuantizeImage", img->exception.reason);
  if (state) state->PauseTiming();
  DestroyImage(img);
  if (state) state->ResumeTiming();
}

void BM_GmQuantize256Dither(benchmark::State& state) {
  gm_quantize_once(nullptr);  // untimed, as every side's first run
  for (auto _ : state) gm_quantize_once(&state);
}

void BM_Rotate30Bicubic(benchmark::State& state) {
  run_on_copy(state, "image.rotation.arbitrary",
              json::Value(json::Object{{"angle", json::Value(30)}, {"interpolation", json::Value("bicubic")}}));
}

void BM_VipsRotate30Bicubic(benchmark::State& state) {
  const Picture& p = picture();
  VipsImage* in = vips_image_new_from_memory(p.bytes.data(), p.bytes.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
  if (!in) die("vips_image_new_from_memory", vips_error_buffer());
  VipsInterpolate* bicubic = vips_interpolate_new("bicubic");
  const auto pass = [&] {
    VipsImage* out = nullptr;
    if (vips_rotate(in, &out, 30.0, "interpolate", bicubic, nullptr)) die("vips_rotate", vips_error_buffer());
    if (!bench::compute_and_drop(out)) die("vips compute", vips_error_buffer());
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) pass();
  g_object_unref(bicubic);
  g_object_unref(in);
}

#if BREVANTO_BENCH_OPENCV
void BM_CvWarpAffine30Bicubic(benchmark::State& state) {
  const Picture& p = picture();
  const int before = cv::getNumThreads();
  cv::setNumThreads(tbb::info::default_concurrency());
  const cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(p.bytes.data()));
  // The turn about the picture's centre, moved so that the whole turned picture lands in its
  // bounding box, as the canvas rotation makes it.
  const double a = 30.0 * M_PI / 180.0;
  const int w = int(std::ceil(kW * std::fabs(std::cos(a)) + kH * std::fabs(std::sin(a))));
  const int h = int(std::ceil(kW * std::fabs(std::sin(a)) + kH * std::fabs(std::cos(a))));
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kW / 2.0f - 0.5f, kH / 2.0f - 0.5f), -30.0, 1.0);
  m.at<double>(0, 2) += (w - kW) / 2.0;
  m.at<double>(1, 2) += (h - kH) / 2.0;
  const auto pass = [&] {
    cv::Mat out;
    cv::warpAffine(src, out, m, cv::Size(w, h), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(out.data);
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) pass();
  cv::setNumThreads(before);
}
BENCHMARK(BM_CvWarpAffine30Bicubic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

BENCHMARK(BM_MapTree256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MapScan256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IndexedColorSelectiveDiffusion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GmQuantize256Dither)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Rotate30Bicubic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VipsRotate30Bicubic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void summarise(const bench::RatioReporter& r) {
  const double tree = r.time("BM_MapTree256/"), scan = r.time("BM_MapScan256/");
  const double indexed = r.time("BM_IndexedColorSelectiveDiffusion/"), gm = r.time("BM_GmQuantize256Dither/");
  const double rotate = r.time("BM_Rotate30Bicubic/"), vips = r.time("BM_VipsRotate30Bicubic/");
  // A ratio only where both of its cases ran (a filtered run leaves some out).
  if (tree > 0.0 && scan > 0.0)
    std::printf("4000 x 3000: map 256 colours tree %.1f ms, scan %.1f ms (scan/tree %.2fx, goal >= 5x)\n", tree, scan,
                scan / tree);
  if (indexed > 0.0 && gm > 0.0)
    std::printf("Indexed Color selective+diffusion %.1f ms, GraphicsMagick QuantizeImage 256+dither %.1f ms "
                "(ours/gm %.2fx, goal <= 1x)\n",
                indexed, gm, indexed / gm);
  if (rotate > 0.0 && vips > 0.0)
    std::printf("rotate 30 deg bicubic %.1f ms, vips_rotate bicubic %.1f ms (ours/vips %.2fx, goal <= 1x)\n", rotate,
                vips, rotate / vips);
  if (const double cv = r.time("BM_CvWarpAffine30Bicubic/"); rotate > 0.0 && cv > 0.0)
    std::printf("rotate 30 deg bicubic %.1f ms, cv::warpAffine bicubic %.1f ms (ours/cv %.2fx)\n", rotate, cv,
                rotate / cv);
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit("vips_init");
  InitializeMagick(argv[0]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
