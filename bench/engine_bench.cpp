// Dispatch overhead: a no-op command and a one-tile pixel edit with undo recording,
// through Session::dispatch and as direct calls of the same work; Merge Down of two large
// textured layers through dispatch beside the composite it runs, called directly; a
// whole-image Curves adjustment through dispatch (copy on write, undo recording) beside
// the same adjustment applied to a copy of the layer's pixels directly; and repaint
// damage: what undo works out after a one-tile pixel edit in a large layered document,
// beside the render-equivalence test of two identical trees and the copy of one tile's
// bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/commands/registry.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

std::optional<std::string> always(const Session&) { return std::nullopt; }
CommandResult noop(Session&, const json::Value&) { return json::Value(); }

CommandResult paint_pixel(Session& s, const json::Value&) {
  return s.edit("Paint", [](Document& d, std::optional<LayerId>& active)
                             -> std::expected<json::Value, EngineError> {
    const std::array<float, 4> px{0.5f, 0.5f, 0.5f, 1.0f};
    d.layer_mut(*active)->content.get<LayerContent::Raster>().write_pixel(3, 3, px);
    return json::Value();
  });
}

std::vector<CommandSpec> bench_specs() {
  return {{"bench.noop", "No-op", {}, "{}", always, noop, std::nullopt, false},
          {"bench.paint", "Paint", {}, "{}", always, paint_pixel, std::nullopt, false}};
}
const commands::CommandFamily kBenchFamily(1000, bench_specs);

void add_doc(Session& s) {
  Document d = Document::create("bench", 1024, 1024, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  s.add_document(std::move(d));
}

void BM_DispatchNoop(benchmark::State& state) {
  Session s;
  add_doc(s);
  for (auto _ : state) {
    auto r = s.dispatch("bench.noop", json::Value(), false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DispatchNoop);

void BM_DirectNoop(benchmark::State& state) {
  Session s;
  add_doc(s);
  const json::Value params;
  for (auto _ : state) {
    auto r = noop(s, params);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DirectNoop);

void BM_DispatchPaint(benchmark::State& state) {
  Session s;
  add_doc(s);
  for (auto _ : state) {
    auto r = s.dispatch("bench.paint", json::Value(), false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DispatchPaint);

void BM_DirectPaint(benchmark::State& state) {
  Session s;
  add_doc(s);
  const json::Value params;
  for (auto _ : state) {
    auto r = paint_pixel(s, params);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DirectPaint);

// ---- Merge Down ----------------------------------------------------------------------

// A small deterministic noise value in -16..15.
int noise(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
  std::uint32_t h = x * 0x9e3779b1u ^ y * 0x85ebca77u ^ salt * 0xc2b2ae3du;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return static_cast<int>(h & 31u) - 16;
}

std::uint8_t clamp_byte(int v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A w x h layer of gradients with noise. The upper layer is transparent in a checker of
// 300-pixel squares, opaque in another and graded in alpha elsewhere.
Layer textured_layer(const char* name, std::int32_t w, std::int32_t h, bool upper) {
  Layer l = Layer::raster(name, kRgba8);
  Surface& surface = l.content.get<LayerContent::Raster>();
  constexpr std::int32_t kBand = 256;
  std::vector<std::uint8_t> row_bytes;
  for (std::int32_t y0 = 0; y0 < h; y0 += kBand) {
    const std::int32_t y1 = std::min(h, y0 + kBand);
    row_bytes.resize(static_cast<std::size_t>(w) * (y1 - y0) * 4);
    std::size_t k = 0;
    for (std::int32_t y = y0; y < y1; ++y)
      for (std::int32_t x = 0; x < w; ++x, k += 4) {
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        const int gx = static_cast<int>(std::int64_t{x} * 255 / std::max(1, w - 1));
        const int gy = static_cast<int>(std::int64_t{y} * 255 / std::max(1, h - 1));
        const int salt = upper ? 2 : 1;
        row_bytes[k + 0] = clamp_byte((upper ? gy : gx) + noise(ux, uy, salt));
        row_bytes[k + 1] = clamp_byte((upper ? 255 - gx : gy) + noise(ux, uy, salt + 10));
        row_bytes[k + 2] = clamp_byte((gx + gy) / 2 + noise(ux, uy, salt + 20));
        int alpha = 255;
        if (upper) {
          const int cell = (x / 300 + y / 300) % 3;
          alpha = cell == 0 ? 0 : cell == 1 ? 255 : clamp_byte(gx + noise(ux, uy, 30));
        }
        row_bytes[k + 3] = static_cast<std::uint8_t>(alpha);
      }
    surface.write_interleaved(Rect{0, y0, w, y1}, row_bytes);
  }
  return l;
}

Document merge_document(std::int32_t w, std::int32_t h) {
  Document d = Document::create("merge bench", static_cast<std::uint32_t>(w),
                                static_cast<std::uint32_t>(h), ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(textured_layer("lower", w, h, false));
  d.layers.push_back(textured_layer("upper", w, h, true));
  return d;
}

// The whole command: dispatch, the edit transaction, the composite and the undo step. The
// document, its history and the previous result are set back outside the timing.
void BM_MergeDownDispatch(benchmark::State& state) {
  const Document source = merge_document(static_cast<std::int32_t>(state.range(0)),
                                         static_cast<std::int32_t>(state.range(1)));
  Session s;
  s.add_document(Document(source));
  for (auto _ : state) {
    state.PauseTiming();
    s.docs[0] = DocState::create(Document(source), std::nullopt);  // the upper layer active
    state.ResumeTiming();
    auto r = s.dispatch("layer.mergeDown", json::Value(), false);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MergeDownDispatch)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// The composite Merge Down runs: the two layers rendered into a surface of their format.
void BM_MergeDownDirect(benchmark::State& state) {
  const Document source = merge_document(static_cast<std::int32_t>(state.range(0)),
                                         static_cast<std::int32_t>(state.range(1)));
  const PixelFormat format = layer_pixel_format(source);
  std::optional<Surface> result;
  for (auto _ : state) {
    state.PauseTiming();
    result.reset();
    state.ResumeTiming();
    Document pair =
        Document::create("merge", source.width, source.height, format.mode, format.sample);
    pair.layers = {source.layers[0], source.layers[1]};
    auto surface = pixels::composite_layers(pair, format, CompositeOptions{});
    if (!surface)
      state.SkipWithError(surface.error().message().c_str());
    else
      result = std::move(*surface);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_MergeDownDirect)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Curves --------------------------------------------------------------------------

// The opaque textured layer of the Merge Down document, built once per size.
const Surface& textured(std::int32_t width, std::int32_t height) {
  static std::map<std::pair<std::int32_t, std::int32_t>, Surface> built;
  auto it = built.find({width, height});
  if (it == built.end())
    it = built
             .emplace(std::pair{width, height},
                      textured_layer("Layer 1", width, height, false)
                          .content.get<LayerContent::Raster>())
             .first;
  return it->second;
}

void add_textured_doc(Session& s, std::int32_t width, std::int32_t height) {
  Document d = Document::create("bench", static_cast<std::uint32_t>(width),
                                static_cast<std::uint32_t>(height), ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Layer 1", kRgba8);
  l.content.get<LayerContent::Raster>() = textured(width, height);
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}

void set_megapixels(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.range(1)) / 1e6 *
          static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// "image.adjustments.curves" through dispatch. Each step is undone outside the timing, so
// the history holds one state however many iterations run.
void BM_DispatchCurves(benchmark::State& state) {
  Session s;
  add_textured_doc(s, static_cast<std::int32_t>(state.range(0)),
                   static_cast<std::int32_t>(state.range(1)));
  for (auto _ : state) {
    auto r = s.dispatch("image.adjustments.curves", json::Value(json::Object{}), false);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    if (!r) state.SkipWithError(r.error().message().c_str());
    s.undo();
    state.ResumeTiming();
  }
  set_megapixels(state);
}
BENCHMARK(BM_DispatchCurves)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same settings applied to a copy of the layer's pixels with the routine the
// destructive adjustment uses.
void BM_DirectCurves(benchmark::State& state) {
  const Surface& source = textured(static_cast<std::int32_t>(state.range(0)),
                                   static_cast<std::int32_t>(state.range(1)));
  const auto curves =
      adjust_params::from_params("curves", json::Value(json::Object{}), std::nullopt, ColorMode::Rgb);
  if (!curves) {
    state.SkipWithError(curves.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    Surface copy = source;  // shares the tiles, as the edit's copy of the document does
    pixels::adjust_surface(copy, *curves, nullptr, static_cast<std::uint32_t>(ColorMode::Rgb));
    benchmark::DoNotOptimize(copy.tiles);
  }
  set_megapixels(state);
}
BENCHMARK(BM_DirectCurves)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Repaint damage -------------------------------------------------------------------

// A width x height document of 20 pixel layers. With `full` every layer covers the canvas
// (every tile stored, the tiles of one layer sharing one solid block so that the largest
// document fits in memory); otherwise each holds a 1024 x 768 patch, the same in any
// document size.
Document damage_document(std::int32_t width, std::int32_t height, bool full) {
  Document d = Document::create("damage", static_cast<std::uint32_t>(width),
                                static_cast<std::uint32_t>(height), ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 20; ++i) {
    Layer l = Layer::raster("L", kRgba8);
    const Rect r = full ? Rect{0, 0, width, height} : Rect{64 * i, 32 * i, 64 * i + 1024, 32 * i + 768};
    const std::array<float, 4> c{0.05f * static_cast<float>(i), 0.5f, 0.2f, 0.6f};
    l.content.get<LayerContent::Raster>().fill_rect(r, c);
    d.layers.push_back(std::move(l));
  }
  return d;
}

// The same document after one pixel of layer 10 was written: one tile copied.
std::shared_ptr<const Document> after_one_tile_edit(const Document& before) {
  Document after = before;
  const std::array<float, 4> px{1.0f, 0.0f, 0.0f, 1.0f};
  after.layers[10].content.get<LayerContent::Raster>().write_pixel(700, 500, px);
  return std::make_shared<const Document>(std::move(after));
}

void damage_args(benchmark::internal::Benchmark* b) {
  for (const int full : {1, 0}) {
    b->Args({4000, 3000, full});
    b->Args({8000, 6000, full});
  }
  b->ArgNames({"width", "height", "full"});
}

// What undo reports after the edit: layers paired by id, the changed one bounded by its
// composite bounds before and after.
void BM_DamageOfOneTileEdit(benchmark::State& state) {
  const Document before = damage_document(static_cast<std::int32_t>(state.range(0)),
                                          static_cast<std::int32_t>(state.range(1)), state.range(2) != 0);
  const auto after = after_one_tile_edit(before);
  for (auto _ : state) {
    auto d = layer_multi_cmds::damage_between(before, *after, false);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DamageOfOneTileEdit)->Apply(damage_args)->Unit(benchmark::kMicrosecond);

// What a command moving or changing that one layer notes.
void BM_LayersDamageOfOneLayer(benchmark::State& state) {
  const Document before = damage_document(static_cast<std::int32_t>(state.range(0)),
                                          static_cast<std::int32_t>(state.range(1)), state.range(2) != 0);
  const auto after = after_one_tile_edit(before);
  const std::vector<LayerId> ids{before.layers[10].id};
  for (auto _ : state) {
    auto d = layer_multi_cmds::layers_damage(before, *after, ids);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_LayersDamageOfOneLayer)->Apply(damage_args)->Unit(benchmark::kMicrosecond);

// Reference: the edit transaction's test of two identical trees (every tile compared by
// identity, nothing bounded).
void BM_SamePixelsOfIdenticalTrees(benchmark::State& state) {
  const Document a = damage_document(static_cast<std::int32_t>(state.range(0)),
                                     static_cast<std::int32_t>(state.range(1)), state.range(2) != 0);
  const Document b = a;
  for (auto _ : state) {
    bool same = layer_multi_cmds::same_pixels(a, b);
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_SamePixelsOfIdenticalTrees)->Apply(damage_args)->Unit(benchmark::kMicrosecond);

// Reference: copying the bytes of one 8-bit RGBA tile (what the edit itself costs at least).
void BM_CopyOneTile(benchmark::State& state) {
  std::vector<std::uint8_t> from(kTilePixels * 4, 7), to(kTilePixels * 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyOneTile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brevanto
