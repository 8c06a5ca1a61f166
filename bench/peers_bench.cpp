// The compositor and the effects' blur against two image libraries doing the same work, in
// one process: libvips (vips_composite, vips_gaussblur) and GraphicsMagick (CompositeImage).
//
// Compositing: the 4000 x 3000 RGB 8-bit document of ten layers of compose_bench and
// floor_bench, flattened; against the same layers, as 8-bit straight RGBA, composited in
// turn over a transparent canvas of the document's size by vips_composite (its result
// written to memory, since vips computes nothing until its pixels are asked for) and by
// GraphicsMagick's CompositeImage onto a fresh transparent canvas. Each layer's opacity is
// folded into its alpha once, before the clock starts, as neither peer takes one per layer.
// The blend modes map by name:
//   Normal -> vips OVER, GM Over;        Multiply, Screen, Overlay, SoftLight, Difference,
//   ColorDodge -> the modes of the same names in both;
//   LinearDodge -> vips ADD (vips has no Linear Dodge; its ADD sums the premultiplied
//   colours, which is Linear Dodge over an opaque backdrop short of clipping), GM
//   LinearDodge;
//   Hue -> vips OVER (vips has no non-separable mode; OVER is the nearest in cost and
//   in taking the layer's colour), GM Hue (GraphicsMagick's hue, taken in HSL).
// The peers work in their own arithmetic (vips in float, GraphicsMagick in 16-bit
// quanta) and write 8-bit (vips) and 16-bit (GM) results, flatten writes float pixels.
// Before the run, the Normal layers alone, then the Normal and Multiply layers, are
// composited by all three and the largest difference in 8-bit levels over a grid of pixels
// is printed, so it is seen that the peers compute the same picture. Where a Multiply
// layer and its backdrop are both partly transparent, vips (8.14) differs by tens of
// levels: it applies the blend function to premultiplied colours and then weights the
// product by both alphas again, where the separable-mode formula takes straight colours.
//
// Blur: the tent blur of the 4000 x 3000 float map of floor_bench (the alpha of the
// fourth layer) against vips_gaussblur of the same map with approximate precision (vips'
// box-based Gaussian; the default minimum amplitude 0.2). The tent is two box passes of
// the blur width w, each of variance w^2 / 12, so a Gaussian of sigma s matches the
// width w = s * sqrt(6); the cases run at sigma 5, 20 and 100 (widths 12.2, 49, 245).
//
// Each case runs on one thread and on every thread the process may use (its affinity
// mask): tbb::global_control for Brevanto, vips_concurrency_set for vips and the threads
// resource limit (OpenMP underneath) for GraphicsMagick. Rounds can be interleaved and
// repeated with the library's flags, e.g.
//   taskset -c 2-7 build/bench/brevanto_bench_peers --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
// After the run a summary gives Brevanto's time over each peer's for the same work (below 1:
// Brevanto is faster), from the medians when repetitions were asked for and from the single
// runs otherwise.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "compose/core/renderer.hpp"
#include "compose/effects/tent_blur.hpp"
#include "doc/model/document.hpp"
#include "compose_stack.hpp"
#include "ratio_reporter.hpp"
#include "vips_pixels.hpp"

// The peers' C headers last: GraphicsMagick's define many macros.
#include <vips/vips.h>

#include <sys/types.h>
#include <magick/api.h>

namespace brevanto {
namespace {

using bench_stack::kH;
using bench_stack::kW;

[[noreturn]] void die(const char* what, const char* detail) {
  std::fprintf(stderr, "peers_bench: %s: %s\n", what, detail ? detail : "");
  std::exit(1);
}

// A layer's blend mode as each peer names it.
struct PeerMode {
  VipsBlendMode vips;
  CompositeOperator gm;
};

PeerMode peer_mode(BlendMode m) {
  switch (m) {
    case BlendMode::Normal: return {VIPS_BLEND_MODE_OVER, OverCompositeOp};
    case BlendMode::Multiply: return {VIPS_BLEND_MODE_MULTIPLY, MultiplyCompositeOp};
    case BlendMode::Screen: return {VIPS_BLEND_MODE_SCREEN, ScreenCompositeOp};
    case BlendMode::Overlay: return {VIPS_BLEND_MODE_OVERLAY, OverlayCompositeOp};
    case BlendMode::SoftLight: return {VIPS_BLEND_MODE_SOFT_LIGHT, SoftLightCompositeOp};
    case BlendMode::Difference: return {VIPS_BLEND_MODE_DIFFERENCE, DifferenceCompositeOp};
    case BlendMode::ColorDodge: return {VIPS_BLEND_MODE_COLOUR_DODGE, ColorDodgeCompositeOp};
    case BlendMode::LinearDodge: return {VIPS_BLEND_MODE_ADD, LinearDodgeCompositeOp};
    case BlendMode::Hue: return {VIPS_BLEND_MODE_OVER, HueCompositeOp};
    default: die("no peer mode for a layer's blend mode", nullptr);
  }
}

// One layer as the peers take it: 8-bit straight RGBA over its content rectangle, the
// layer's opacity folded into alpha.
struct PeerLayer {
  std::vector<std::uint8_t> rgba;
  Rect rect;
  PeerMode mode{};
};

PeerLayer peer_layer(const Layer& l) {
  const Surface& s = std::get<LayerContent::Raster>(l.content.value);
  PeerLayer p;
  p.rect = s.content_bounds();
  p.mode = peer_mode(l.blend);
  const std::size_t n = static_cast<std::size_t>(p.rect.width()) * p.rect.height();
  std::vector<std::array<std::uint8_t, 4>> px(n);
  s.read_rgba8_into(p.rect, px);
  p.rgba.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    p.rgba[4 * i] = px[i][0];
    p.rgba[4 * i + 1] = px[i][1];
    p.rgba[4 * i + 2] = px[i][2];
    p.rgba[4 * i + 3] = static_cast<std::uint8_t>(float(px[i][3]) * l.opacity + 0.5f);
  }
  return p;
}

// A stack of layers ready for each compositor: Brevanto's document, vips images over the
// layers' bytes with the transparent base first, GraphicsMagick images and its canvas.
struct Stack {
  std::shared_ptr<const Document> doc;
  std::vector<PeerLayer> layers;
  std::vector<VipsImage*> vips_in;  // base, then the layers
  std::vector<int> vips_modes, vips_x, vips_y;
  Image* gm_canvas = nullptr;
  std::vector<Image*> gm_layers;
};

VipsImage* vips_srgb(VipsImage* in) {
  VipsImage* out = nullptr;
  if (vips_copy(in, &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr))
    die("vips_copy", vips_error_buffer());
  g_object_unref(in);
  return out;
}

Image* gm_image(const std::uint8_t* rgba, const Rect& r) {
  ExceptionInfo e;
  GetExceptionInfo(&e);
  Image* img = ConstituteImage(static_cast<unsigned long>(r.width()),
                               static_cast<unsigned long>(r.height()), "RGBA", CharPixel, rgba,
                               &e);
  if (!img) die("ConstituteImage", e.reason);
  DestroyExceptionInfo(&e);
  return img;
}

std::unique_ptr<Stack> make_stack(std::shared_ptr<const Document> doc) {
  auto s = std::make_unique<Stack>();
  s->doc = doc;
  for (const Layer& l : doc->layers) s->layers.push_back(peer_layer(l));
  VipsImage* base = nullptr;
  if (vips_black(&base, kW, kH, "bands", 4, nullptr)) die("vips_black", vips_error_buffer());
  s->vips_in.push_back(vips_srgb(base));
  for (const PeerLayer& p : s->layers) {
    VipsImage* img = vips_image_new_from_memory(p.rgba.data(), p.rgba.size(), p.rect.width(),
                                                p.rect.height(), 4, VIPS_FORMAT_UCHAR);
    if (!img) die("vips_image_new_from_memory", vips_error_buffer());
    s->vips_in.push_back(vips_srgb(img));
    s->vips_modes.push_back(p.mode.vips);
    s->vips_x.push_back(p.rect.x0);
    s->vips_y.push_back(p.rect.y0);
    s->gm_layers.push_back(gm_image(p.rgba.data(), p.rect));
  }
  const std::vector<std::uint8_t> clear(std::size_t(kW) * kH * 4, 0);
  s->gm_canvas = gm_image(clear.data(), Rect{0, 0, kW, kH});
  return s;
}

void release(Stack& s) {
  for (VipsImage* i : s.vips_in) g_object_unref(i);
  for (Image* i : s.gm_layers) DestroyImage(i);
  if (s.gm_canvas) DestroyImage(s.gm_canvas);
  s = Stack{};
}

// The composite by vips, computed into a fresh buffer. Fills `out` when given.
bool vips_flatten(const Stack& s, std::vector<std::uint8_t>* out) {
  const int n = static_cast<int>(s.vips_in.size());
  VipsArrayInt* x = vips_array_int_new(s.vips_x.data(), n - 1);
  VipsArrayInt* y = vips_array_int_new(s.vips_y.data(), n - 1);
  std::vector<VipsImage*> in = s.vips_in;
  std::vector<int> modes = s.vips_modes;
  VipsImage* img = nullptr;
  const int failed =
      vips_composite(in.data(), &img, n, modes.data(), "x", x, "y", y, nullptr);
  vips_area_unref(VIPS_AREA(x));
  vips_area_unref(VIPS_AREA(y));
  if (failed) return false;
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(img, &size);
  const bool ok = mem != nullptr && img->Bands == 4 && img->BandFmt == VIPS_FORMAT_UCHAR;
  if (ok && out) out->assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + size);
  g_free(mem);
  g_object_unref(img);
  return ok;
}

// The composite by GraphicsMagick on a fresh transparent canvas; the caller destroys it.
Image* gm_flatten(const Stack& s) {
  ExceptionInfo e;
  GetExceptionInfo(&e);
  Image* canvas = CloneImage(s.gm_canvas, 0, 0, 1, &e);
  DestroyExceptionInfo(&e);
  if (!canvas) return nullptr;
  for (std::size_t i = 0; i < s.gm_layers.size(); ++i)
    if (CompositeImage(canvas, s.layers[i].mode.gm, s.gm_layers[i], s.layers[i].rect.x0,
                       s.layers[i].rect.y0) != MagickPass) {
      DestroyImage(canvas);
      return nullptr;
    }
  return canvas;
}

// Everything the cases read, built once.
struct Data {
  std::unique_ptr<Stack> stack;
  std::vector<float> map;  // the blur input
  VipsImage* vips_map = nullptr;
};

std::unique_ptr<Data>& data_slot() {
  static std::unique_ptr<Data> d;
  return d;
}

const Data& data() {
  auto& d = data_slot();
  if (!d) {
    d = std::make_unique<Data>();
    d->stack = make_stack(bench_stack::document());
    const Layer& fourth = d->stack->doc->layers[3];
    std::vector<std::array<float, 4>> px(std::size_t(kW) * kH);
    std::get<LayerContent::Raster>(fourth.content.value).read_rgba_into(Rect{0, 0, kW, kH}, px);
    d->map.resize(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) d->map[i] = px[i][3];
    d->vips_map = vips_image_new_from_memory(d->map.data(), d->map.size() * sizeof(float), kW,
                                             kH, 1, VIPS_FORMAT_FLOAT);
    if (!d->vips_map) die("vips_image_new_from_memory", vips_error_buffer());
  }
  return *d;
}

void release_data() {
  auto& d = data_slot();
  if (!d) return;
  release(*d->stack);
  g_object_unref(d->vips_map);
  d.reset();
}

// Thread count of a case from its argument, 0 meaning every thread of the process.
int threads_of(std::int64_t arg) {
  return arg == 0 ? tbb::info::default_concurrency() : static_cast<int>(arg);
}

void BM_Flatten(benchmark::State& state) {
  const Data& d = data();
  const int threads = threads_of(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(threads));
  for (auto _ : state) {
    auto out = flatten(d.stack->doc);
    benchmark::DoNotOptimize(out);
  }
  state.counters["threads"] = threads;
}

void BM_VipsComposite(benchmark::State& state) {
  const Data& d = data();
  const int threads = threads_of(state.range(0));
  vips_concurrency_set(threads);
  for (auto _ : state)
    if (!vips_flatten(*d.stack, nullptr)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  state.counters["threads"] = vips_concurrency_get();
}

void BM_GmComposite(benchmark::State& state) {
  const Data& d = data();
  const int threads = threads_of(state.range(0));
  SetMagickResourceLimit(ThreadsResource, threads);
  for (auto _ : state) {
    Image* out = gm_flatten(*d.stack);
    if (!out) {
      state.SkipWithError("CompositeImage failed");
      break;
    }
    DestroyImage(out);
  }
  state.counters["threads"] = double(GetMagickResourceLimit(ThreadsResource));
}

// The tent width that matches a Gaussian's sigma (see the top of the file).
float tent_width(double sigma) { return static_cast<float>(sigma * std::sqrt(6.0)); }

void BM_TentBlur(benchmark::State& state) {
  const Data& d = data();
  const double sigma = double(state.range(0));
  const int threads = threads_of(state.range(1));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(threads));
  // The blur works in place; the input is copied back before each run, off the clock.
  effects::Map m{FloatVector(d.map.begin(), d.map.end()), std::size_t(kW), std::size_t(kH)};
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(d.map.begin(), d.map.end(), m.values.begin());
    state.ResumeTiming();
    effects::tent(m, tent_width(sigma));
    benchmark::DoNotOptimize(m.values.data());
  }
  state.counters["threads"] = threads;
  state.counters["width"] = tent_width(sigma);
}

void BM_VipsGaussBlur(benchmark::State& state) {
  const Data& d = data();
  const double sigma = double(state.range(0));
  vips_concurrency_set(threads_of(state.range(1)));
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_gaussblur(d.vips_map, &out, sigma, "precision", VIPS_PRECISION_APPROXIMATE,
                       nullptr) ||
        !bench::compute_and_drop(out)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
  state.counters["threads"] = vips_concurrency_get();
}

BENCHMARK(BM_Flatten)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsComposite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_GmComposite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TentBlur)
    ->ArgsProduct({{5, 20, 100}, {1, 0}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_VipsGaussBlur)
    ->ArgsProduct({{5, 20, 100}, {1, 0}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// The layers in the given modes alone, composited by all three; prints the largest
// difference from Brevanto's result, in 8-bit levels, over a grid of pixels (colour
// compared where Brevanto's alpha is not 0).
void compare_results(std::span<const BlendMode> modes, const char* label) {
  auto sub = std::make_shared<Document>(*bench_stack::document());
  erase_if(sub->layers, [&](const Layer& l) {
    return std::find(modes.begin(), modes.end(), l.blend) == modes.end();
  });
  const std::size_t kept = sub->layers.size();
  auto s = make_stack(std::shared_ptr<const Document>(std::move(sub)));
  auto ours = flatten(s->doc);
  if (!ours) die("flatten", ours.error().message().c_str());
  const Buffer::Rgba8 mine = ours->to_rgba8();
  std::vector<std::uint8_t> theirs;
  if (!vips_flatten(*s, &theirs)) die("vips_composite", vips_error_buffer());
  Image* gm = gm_flatten(*s);
  if (!gm) die("CompositeImage", nullptr);
  std::vector<std::uint8_t> gm_px(std::size_t(kW) * kH * 4);
  ExceptionInfo e;
  GetExceptionInfo(&e);
  if (DispatchImage(gm, 0, 0, kW, kH, "RGBA", CharPixel, gm_px.data(), &e) != MagickPass)
    die("DispatchImage", e.reason);
  DestroyExceptionInfo(&e);
  DestroyImage(gm);
  int vips_max = 0, gm_max = 0;
  std::size_t samples = 0;
  for (std::int32_t y = 0; y < kH; y += 37)
    for (std::int32_t x = 0; x < kW; x += 41) {
      const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 4;
      const int channels = mine.bytes[i + 3] == 0 ? 1 : 4;
      for (int c = 0; c < channels; ++c) {
        const std::size_t k = channels == 1 ? i + 3 : i + std::size_t(c);
        vips_max = std::max(vips_max, std::abs(int(mine.bytes[k]) - int(theirs[k])));
        gm_max = std::max(gm_max, std::abs(int(mine.bytes[k]) - int(gm_px[k])));
      }
      ++samples;
    }
  std::printf("check: %zu %s layers, %zu pixels: largest difference from Brevanto's "
              "composite %d levels (vips), %d levels (GraphicsMagick)\n",
              kept, label, samples, vips_max, gm_max);
  release(*s);
}

using bench::RatioReporter;

// "; peer X ms, R x" (R: Brevanto's time over the peer's) for a peer case that ran, else
// nothing.
std::string against(const char* peer, double t, double ours) {
  if (t <= 0.0) return "";
  char s[96];
  std::snprintf(s, sizeof s, "; %s %.1f ms, %.2fx", peer, t, ours / t);
  return s;
}

void summarise(const RatioReporter& r) {
  const std::string all = std::to_string(tbb::info::default_concurrency());
  std::printf("Brevanto's time over each peer's (below 1: Brevanto is faster):\n");
  for (const char* arg : {"1", "0"}) {
    const double ours = r.time(std::string("BM_Flatten/") + arg);
    if (ours <= 0.0) continue;
    std::printf("flatten, %s thread(s): Brevanto %.1f ms%s%s\n",
                arg[0] == '0' ? all.c_str() : arg, ours,
                against("vips_composite", r.time(std::string("BM_VipsComposite/") + arg), ours).c_str(),
                against("GraphicsMagick", r.time(std::string("BM_GmComposite/") + arg), ours).c_str());
  }
  for (const char* sigma : {"5", "20", "100"})
    for (const char* arg : {"1", "0"}) {
      const std::string args = std::string(sigma) + "/" + arg;
      const double ours = r.time("BM_TentBlur/" + args);
      if (ours <= 0.0) continue;
      std::printf("blur sigma %s (tent width %.1f), %s thread(s): tent %.1f ms%s\n", sigma,
                  double(tent_width(std::atof(sigma))), arg[0] == '0' ? all.c_str() : arg, ours,
                  against("vips_gaussblur", r.time("BM_VipsGaussBlur/" + args), ours).c_str());
    }
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit("vips_init");
  InitializeMagick(argv[0]);
  // Every run computes its pixels: vips would otherwise hand back a cached operation.
  vips_cache_set_max(0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  using brevanto::BlendMode;
  const BlendMode normal[] = {BlendMode::Normal};
  const BlendMode normal_multiply[] = {BlendMode::Normal, BlendMode::Multiply};
  brevanto::compare_results(normal, "Normal");
  brevanto::compare_results(normal_multiply, "Normal/Multiply");
  brevanto::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  brevanto::release_data();
  DestroyMagick();
  vips_shutdown();
  return 0;
}
