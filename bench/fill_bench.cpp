// Edit > Fill on a 4000 x 3000 8-bit RGBA document (one pixel layer), through
// Session::dispatch, each beside its reference:
//  - an opaque fill of the whole canvas against a memset of the layer's bytes (the fill
//    stores one shared tile for every whole tile inside the canvas and writes only the
//    tiles the canvas edge cuts, so it should cost a small part of writing the bytes), on
//    one thread and on every thread the process may use (the memset is one thread's);
//  - a Normal colour fill through a soft selection against vips_ifthenelse with blend of
//    the same colour, mask and base;
//  - a pattern fill (Bricks, 100 %) through the same selection against vips_replicate of
//    the pattern cropped to the canvas plus the same blend.
// vips computes into memory (it is lazy otherwise). All run on every thread the process
// may use; the fills undo their step outside the timing. A summary gives the ratios, e.g.
//   build/bench/brevanto_bench_fill --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <vips/vips.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"
#include "vips_pixels.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

struct Data {
  std::vector<std::uint8_t> rgba, mask, colour, pattern;
  std::uint32_t pattern_w = 0, pattern_h = 0;
  Surface surface{kRgba8};
  Surface selection{PixelFormat{ColorMode::Grayscale, SampleType::U8, false}};
};

// A photo-like opaque base and a soft selection (a radial ramp), as a feathered selection is.
const Data& data() {
  static const Data d = [] {
    Data d;
    d.rgba.resize(std::size_t(kW) * kH * 4);
    d.mask.resize(std::size_t(kW) * kH);
    d.colour.resize(d.rgba.size());
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        const std::size_t i = std::size_t(y) * kW + x;
        std::uint8_t* p = &d.rgba[i * 4];
        p[0] = static_cast<std::uint8_t>(127.5 + 127.0 * std::sin(x * 0.013) * std::cos(y * 0.007));
        p[1] = static_cast<std::uint8_t>((x ^ y) & 255);
        p[2] = static_cast<std::uint8_t>(x * 255 / kW);
        p[3] = 255;
        const double r = std::hypot(x - kW / 2.0, y - kH / 2.0) / (kH / 2.0);
        d.mask[i] = static_cast<std::uint8_t>(std::clamp(1.0 - r, 0.0, 1.0) * 255.0 + 0.5);
        std::memcpy(&d.colour[i * 4], std::array<std::uint8_t, 4>{200, 40, 90, 255}.data(), 4);
      }
    d.surface.write_interleaved({0, 0, kW, kH}, d.rgba);
    d.selection.write_interleaved({0, 0, kW, kH}, d.mask);
    Session s;
    const auto p = pattern_cmds::resolve(s, "Bricks");
    d.pattern_w = p->width;
    d.pattern_h = p->height;
    std::vector<std::array<std::uint8_t, 4>> px(std::size_t{p->width} * p->height);
    p->surface.read_rgba8_into(Rect{0, 0, static_cast<std::int32_t>(p->width), static_cast<std::int32_t>(p->height)}, px);
    for (const auto& q : px) d.pattern.insert(d.pattern.end(), q.begin(), q.end());
    return d;
  }();
  return d;
}

void open(Session& session, bool selected) {
  const Data& d = data();
  Document doc = Document::create("bench", kW, kH, ColorMode::Rgb, SampleType::U8);
  Layer layer = Layer::raster("Layer 1", kRgba8);
  layer.content.get<Surface>() = d.surface;
  doc.layers.push_back(std::move(layer));
  if (selected) doc.selection = d.selection;
  session.add_document(std::move(doc));
  (void)session.select_layer(session.active_state()->doc->layers[0].id);
}

void run_fill(benchmark::State& state, bool selected, json::Value params) {
  Session session;
  open(session, selected);
  for (auto _ : state) {
    auto r = session.dispatch("edit.fill", params, false);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
    state.PauseTiming();
    session.undo();
    state.ResumeTiming();
  }
}

// Argument: the threads the fill may use, 0 for all.
void BM_FillOpaqueCanvas(benchmark::State& state) {
  std::optional<tbb::global_control> limit;
  if (state.range(0) > 0)
    limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
  run_fill(state, false, json::Value(json::Object{{"color", json::Value("#c8285a")}}));
}

void BM_MemsetCanvas(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(std::size_t(kW) * kH * 4);
  for (auto _ : state) {
    std::memset(bytes.data(), 0x5a, bytes.size());
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
}

void BM_FillSoftMask(benchmark::State& state) {
  run_fill(state, true, json::Value(json::Object{{"color", json::Value("#c8285a")}}));
}

VipsImage* from(const std::vector<std::uint8_t>& bytes, int w, int h, int bands) {
  return vips_image_new_from_memory(bytes.data(), bytes.size(), w, h, bands, VIPS_FORMAT_UCHAR);
}

void BM_VipsIfThenElseBlend(benchmark::State& state) {
  const Data& d = data();
  VipsImage* base = from(d.rgba, kW, kH, 4);
  VipsImage* mask = from(d.mask, kW, kH, 1);
  VipsImage* colour = from(d.colour, kW, kH, 4);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_ifthenelse(mask, colour, base, &out, "blend", TRUE, nullptr) || !bench::compute_and_drop(out)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
  g_object_unref(base);
  g_object_unref(mask);
  g_object_unref(colour);
}

void BM_FillPattern(benchmark::State& state) {
  run_fill(state, true,
           json::Value(json::Object{{"contents", json::Value("pattern")}, {"pattern", json::Value("Bricks")}}));
}

void BM_VipsReplicateBlend(benchmark::State& state) {
  const Data& d = data();
  VipsImage* base = from(d.rgba, kW, kH, 4);
  VipsImage* mask = from(d.mask, kW, kH, 1);
  VipsImage* tile = from(d.pattern, static_cast<int>(d.pattern_w), static_cast<int>(d.pattern_h), 4);
  const int across = static_cast<int>((kW + d.pattern_w - 1) / d.pattern_w);
  const int down = static_cast<int>((kH + d.pattern_h - 1) / d.pattern_h);
  for (auto _ : state) {
    VipsImage *wide = nullptr, *cut = nullptr, *out = nullptr;
    bool ok = vips_replicate(tile, &wide, across, down, nullptr) == 0 &&
              vips_crop(wide, &cut, 0, 0, kW, kH, nullptr) == 0 &&
              vips_ifthenelse(mask, cut, base, &out, "blend", TRUE, nullptr) == 0;
    if (wide) g_object_unref(wide);
    if (cut) g_object_unref(cut);
    if (!ok || !bench::compute_and_drop(out)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
  g_object_unref(base);
  g_object_unref(mask);
  g_object_unref(tile);
}

BENCHMARK(BM_FillOpaqueCanvas)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_MemsetCanvas)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_FillSoftMask)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsIfThenElseBlend)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_FillPattern)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsReplicateBlend)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void summarise(const bench::RatioReporter& r) {
  // Keys are the case's name, "/", and its arguments.
  const auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
    const double x = r.time(a), y = r.time(b);
    if (x > 0.0 && y > 0.0) std::printf("%s: %.2f ms against %.2f ms, %.3fx\n", what, x, y, x / y);
  };
  std::printf("Edit > Fill of a 4000 x 3000 RGBA document:\n");
  ratio("opaque canvas fill, 1 thread / memset of the bytes", "BM_FillOpaqueCanvas/1", "BM_MemsetCanvas/");
  ratio("opaque canvas fill, all threads / memset of the bytes", "BM_FillOpaqueCanvas/0", "BM_MemsetCanvas/");
  ratio("soft-mask Normal fill / vips_ifthenelse blend", "BM_FillSoftMask/", "BM_VipsIfThenElseBlend/");
  ratio("pattern fill / vips_replicate + blend", "BM_FillPattern/", "BM_VipsReplicateBlend/");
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
