// Dispatch overhead: a no-op command and a one-tile pixel edit with undo recording,
// through Session::dispatch and as direct calls of the same work. Repaint damage: what
// undo works out after a one-tile pixel edit in a large layered document, beside the
// render-equivalence test of two identical trees and the copy of one tile's bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/layer/layer_pixels.hpp"
#include "engine/commands/registry.hpp"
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
