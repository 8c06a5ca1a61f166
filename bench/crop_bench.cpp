// The crop commands on a 4000 x 3000 8-bit RGBA document (one pixel layer) through
// Session::dispatch, each beside a libvips peer on the same pixels, written to memory since
// vips computes nothing until its pixels are asked for:
//   - Perspective Crop of a skewed quad onto 3600 x 2700 with bilinear interpolation, beside
//     vips_mapim with the same interpolation over a coordinate map that vips builds inside the
//     timing from the same homography (vips_xyz, vips_recomb, vips_divide), as our command
//     computes its mapping inside its own;
//   - a crop turned by 10 degrees, beside vips_rotate with the bicubic interpolator (our turn's
//     default) followed by vips_crop (it needs the arbitrary canvas rotation; without it the
//     case reports the refusal and is skipped).
// Where OpenCV is found, its warps stand beside vips as the faster peer for the same work, on
// the same bytes and as many threads as ours, into a fresh output each run:
// cv::warpPerspective of the same output-to-source homography with bilinear interpolation
// (OpenCV interpolates 8-bit pixels in fixed point, at 1/32 of a pixel), and cv::warpAffine of
// the same turn about the centre with bicubic interpolation straight into the cropped window.
// The dispatch cases undo their step outside the timing. After the run a summary gives the
// ratios. Rounds can be repeated with the library's flags, e.g.
//   build/bench/brevanto_bench_crop --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <tbb/info.h>
#include <vips/vips.h>

#if BREVANTO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "geom/homography.hpp"
#include "ratio_reporter.hpp"
#include "vips_pixels.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
constexpr int kOutW = 3600, kOutH = 2700;
const Quad kQuad{{{180.0, 120.0}, {3850.0, 260.0}, {3720.0, 2900.0}, {90.0, 2780.0}}};

struct Data {
  std::vector<std::uint8_t> rgba;
  Surface surface{PixelFormat{ColorMode::Rgb, SampleType::U8, true}};
  VipsImage* vips = nullptr;
  // The output-to-source mapping for vips_mapim, which samples at the map's coordinates with
  // pixel centres at whole numbers: our mapping of centres (x + 0.5, y + 0.5), less 0.5.
  Homography to_source;
};

// The source point of every output pixel as a lazy vips image: [x, y, 1] through the
// matrix, then divided by its third band.
VipsImage* perspective_map(const Homography& h) {
  VipsImage *xy = nullptr, *xy1 = nullptr, *uvw = nullptr, *uv = nullptr, *w = nullptr, *map = nullptr;
  VipsImage* matrix = vips_image_new_matrix_from_array(3, 3, h.m.data(), 9);
  const bool ok = matrix && !vips_xyz(&xy, kOutW, kOutH, nullptr) && !vips_bandjoin_const1(xy, &xy1, 1.0, nullptr) &&
                  !vips_recomb(xy1, &uvw, matrix, nullptr) && !vips_extract_band(uvw, &uv, 0, "n", 2, nullptr) &&
                  !vips_extract_band(uvw, &w, 2, nullptr) && !vips_divide(uv, w, &map, nullptr);
  for (VipsImage* i : {matrix, xy, xy1, uvw, uv, w})
    if (i) g_object_unref(i);
  return ok ? map : nullptr;
}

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
        p[3] = 255;
      }
    d.surface.write_interleaved({0, 0, kW, kH}, d.rgba);
    d.vips = vips_image_new_from_memory(d.rgba.data(), d.rgba.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
    if (!d.vips) vips_error_exit("vips_image_new_from_memory");
    const auto to_source = Homography::rect_to_quad(0.0, 0.0, kOutW, kOutH, kQuad);
    Homography half, back;
    half.m[2] = half.m[5] = 0.5;
    back.m[2] = back.m[5] = -0.5;
    d.to_source = Homography::mul(back, Homography::mul(*to_source, half));
    // The vips-built map agrees with the per-pixel mapping (a check on the benchmark itself).
    VipsImage* map = perspective_map(d.to_source);
    std::size_t size = 0;
    float* coords = map ? static_cast<float*>(vips_image_write_to_memory(map, &size)) : nullptr;
    if (!coords || size != std::size_t{kOutW} * kOutH * 2 * sizeof(float)) vips_error_exit("perspective map");
    for (const auto& [x, y] : {std::array{0, 0}, std::array{kOutW - 1, 0}, std::array{kOutW / 2, kOutH / 2},
                               std::array{0, kOutH - 1}, std::array{kOutW - 1, kOutH - 1}}) {
      const auto s = to_source->map(x + 0.5, y + 0.5);
      const float* c = coords + (std::size_t(y) * kOutW + x) * 2;
      if (std::fabs(c[0] - (s[0] - 0.5)) > 0.01 || std::fabs(c[1] - (s[1] - 0.5)) > 0.01)
        vips_error_exit("perspective map differs at %d, %d", x, y);
    }
    g_free(coords);
    g_object_unref(map);
    return d;
  }();
  return d;
}

Session& session() {
  static Session* s = [] {
    auto* s = new Session;
    Document doc = Document::create("bench", kW, kH, ColorMode::Rgb, SampleType::U8);
    Layer layer = Layer::raster("Layer 1", data().surface.format);
    layer.content.get<Surface>() = data().surface;
    doc.layers.push_back(std::move(layer));
    s->add_document(std::move(doc));
    return s;
  }();
  return *s;
}

void run_and_undo(benchmark::State& state, std::string_view id, const json::Value& params) {
  Session& s = session();
  for (auto _ : state) {
    auto r = s.dispatch(id, params, false);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
    state.PauseTiming();
    s.undo();
    state.ResumeTiming();
  }
}

void BM_PerspectiveCropDispatch(benchmark::State& state) {
  json::Array corners;
  for (const auto& c : kQuad) {
    // Built element by element (g++ 12 misreads a two-element initialiser list here).
    json::Array pt;
    pt.emplace_back(c[0]);
    pt.emplace_back(c[1]);
    corners.emplace_back(std::move(pt));
  }
  run_and_undo(state, "image.perspectiveCrop",
               json::Value(json::Object{{"corners", json::Value(std::move(corners))},
                                        {"width", json::Value(kOutW)},
                                        {"height", json::Value(kOutH)},
                                        {"interpolation", json::Value("bilinear")}}));
}

void BM_VipsMapim(benchmark::State& state) {
  const Data& d = data();
  VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
  for (auto _ : state) {
    VipsImage* map = perspective_map(d.to_source);
    VipsImage* out = nullptr;
    const bool mapped = map && !vips_mapim(d.vips, &out, map, "interpolate", bilinear, nullptr);
    if (map) g_object_unref(map);
    if (!mapped || !bench::compute_and_drop(out)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
  g_object_unref(bilinear);
}

void BM_TurnedCropDispatch(benchmark::State& state) {
  run_and_undo(state, "image.crop",
               json::Value(json::Object{{"x", json::Value(400)},
                                        {"y", json::Value(300)},
                                        {"width", json::Value(3200)},
                                        {"height", json::Value(2400)},
                                        {"angle", json::Value(10.0)}}));
}

// The turn with the bicubic interpolator, the turned crop's own (it turns the document as
// the arbitrary rotation does, bicubic by default); vips' default would be bilinear.
void BM_VipsRotateCrop(benchmark::State& state) {
  const Data& d = data();
  VipsInterpolate* bicubic = vips_interpolate_new("bicubic");
  for (auto _ : state) {
    VipsImage* turned = nullptr;
    if (vips_rotate(d.vips, &turned, -10.0, "interpolate", bicubic, nullptr)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    const int left = (turned->Xsize - 3200) / 2, top = (turned->Ysize - 2400) / 2;
    VipsImage* out = nullptr;
    const bool ok = vips_crop(turned, &out, left, top, 3200, 2400, nullptr) == 0;
    g_object_unref(turned);
    if (!ok || !bench::compute_and_drop(out)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
  g_object_unref(bicubic);
}

#if BREVANTO_BENCH_OPENCV
// OpenCV on as many threads as our pool has.
struct CvThreads {
  int before = cv::getNumThreads();
  CvThreads() { cv::setNumThreads(tbb::info::default_concurrency()); }
  ~CvThreads() { cv::setNumThreads(before); }
};

void BM_CvWarpPerspective(benchmark::State& state) {
  const Data& d = data();
  const CvThreads threads;
  const cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(d.rgba.data()));
  cv::Matx33d m;
  for (int i = 0; i < 9; ++i) m.val[i] = d.to_source.m[i];
  for (auto _ : state) {
    cv::Mat out;
    cv::warpPerspective(src, out, m, cv::Size(kOutW, kOutH), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(out.data);
  }
}

// The document turned by 10 degrees about its centre, the 3200 x 2400 window about the centre
// kept: the turn's matrix moved so that the source's centre lands on the window's.
void BM_CvWarpAffineCrop(benchmark::State& state) {
  const Data& d = data();
  const CvThreads threads;
  const cv::Mat src(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(d.rgba.data()));
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kW / 2.0f - 0.5f, kH / 2.0f - 0.5f), 10.0, 1.0);
  m.at<double>(0, 2) += (3200 - kW) / 2.0;
  m.at<double>(1, 2) += (2400 - kH) / 2.0;
  for (auto _ : state) {
    cv::Mat out;
    cv::warpAffine(src, out, m, cv::Size(3200, 2400), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(out.data);
  }
}
#endif

BENCHMARK(BM_PerspectiveCropDispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsMapim)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TurnedCropDispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsRotateCrop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
#if BREVANTO_BENCH_OPENCV
BENCHMARK(BM_CvWarpPerspective)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_CvWarpAffineCrop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
#endif

void summarise(const bench::RatioReporter& r) {
  const double pc = r.time("BM_PerspectiveCropDispatch/"), mapim = r.time("BM_VipsMapim/");
  if (pc > 0.0 && mapim > 0.0)
    std::printf("Perspective Crop 4000 x 3000 -> 3600 x 2700: %.1f ms, vips_mapim %.1f ms, ratio %.2fx\n", pc, mapim,
                pc / mapim);
  if (const double cv = r.time("BM_CvWarpPerspective/"); pc > 0.0 && cv > 0.0)
    std::printf("Perspective Crop 4000 x 3000 -> 3600 x 2700: %.1f ms, cv::warpPerspective %.1f ms, ratio %.2fx\n", pc,
                cv, pc / cv);
  const double turned = r.time("BM_TurnedCropDispatch/"), rotate = r.time("BM_VipsRotateCrop/");
  if (turned > 0.0 && rotate > 0.0)
    std::printf("Crop turned by 10 degrees: %.1f ms, vips_rotate + vips_crop %.1f ms, ratio %.2fx\n", turned, rotate,
                turned / rotate);
  if (const double cv = r.time("BM_CvWarpAffineCrop/"); turned > 0.0 && cv > 0.0)
    std::printf("Crop turned by 10 degrees: %.1f ms, cv::warpAffine into the window %.1f ms, ratio %.2fx\n", turned, cv,
                turned / cv);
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
