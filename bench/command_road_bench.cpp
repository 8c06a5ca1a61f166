// The command road: "select.all" (no parameters) and "image.adjustments.curves" (an
// adjustment with parameters) dispatched on a 4000 x 3000 document, from the registry
// lookup through the parameter reading at the door to the handler's undo step. Only the
// public dispatch is used, so the same source builds against an older tree: build it
// there in a second build directory and run the two programs back to back to compare the
// road of parameter records with the hand-read one. Where parameter records exist, two
// rows of the bench's own run the same Select All work through both roads in one program:
// a handler that takes the JSON and one that takes the record read at the door.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"
#if __has_include("engine/commands/params/param_record.hpp")
#include "engine/commands/params/param_record.hpp"
#define BREVANTO_BENCH_RECORDS 1
#endif

namespace brevanto {
namespace {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;

// A pixel layer with a diagonal gradient, so that Curves changes every pixel.
void add_gradient_doc(Session& s) {
  Document d = Document::create("bench", kWidth, kHeight, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Layer 1", kRgba8);
  Surface& surface = l.content.get<LayerContent::Raster>();
  constexpr std::int32_t kBand = 256;
  std::vector<std::uint8_t> bytes;
  for (std::int32_t y0 = 0; y0 < kHeight; y0 += kBand) {
    const std::int32_t y1 = std::min(kHeight, y0 + kBand);
    bytes.resize(static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(y1 - y0) * 4);
    std::size_t k = 0;
    for (std::int32_t y = y0; y < y1; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x, k += 4) {
        bytes[k + 0] = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
        bytes[k + 1] = static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
        bytes[k + 2] = static_cast<std::uint8_t>((x + y) % 256);
        bytes[k + 3] = 255;
      }
    surface.write_interleaved(Rect{0, y0, kWidth, y1}, bytes);
  }
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}

// One dispatch per iteration; the undo step is taken back outside the timing, so the
// history holds one state however many iterations run.
void run_command(benchmark::State& state, const char* id, const json::Value& params) {
  Session s;
  add_gradient_doc(s);
  for (auto _ : state) {
    auto r = s.dispatch(id, params, false);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    if (!r) state.SkipWithError(r.error().message().c_str());
    s.undo();
    state.ResumeTiming();
  }
}

#ifdef BREVANTO_BENCH_RECORDS
// Select All's work, as its handler does it.
CommandResult select_all_work(Session& s) {
  return s.edit("Select All", [](Document& d, std::optional<LayerId>&)
                                  -> std::expected<json::Value, EngineError> {
    Surface all = selection::empty_selection();
    all.fill_rect(Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)},
                  std::array<float, 1>{1.0f});
    d.selection = std::move(all);
    return json::Value();
  });
}
CommandResult select_all_by_hand(Session& s, const json::Value&) { return select_all_work(s); }
CommandResult select_all_typed(Session& s, const commands::NoParams&) { return select_all_work(s); }
std::optional<std::string> always(const Session&) { return std::nullopt; }

// Curves through both roads: the registered Curves handler given the JSON as dispatch hands
// it over (its settings read inside the handler), and a row with a parameter record whose
// points are read at the door and handed on to the same handler. The typed row does the
// hand-read row's work plus the reading at the door and the rewrapping, so its time is an
// upper bound on what the typed road adds.
CommandResult curves_by_hand(Session& s, const json::Value& p) {
  return find("image.adjustments.curves")->run(s, p);
}
struct CurvesBenchParams {
  json::Value points;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("points", self.points);
  }
};
CommandResult curves_typed(Session& s, const CurvesBenchParams& p) {
  return find("image.adjustments.curves")->run(s, json::Value(json::Object{{"points", p.points}}));
}

std::vector<CommandSpec> bench_rows() {
  std::vector<CommandSpec> out{
      {"bench.selectAllByHand", "All", {}, "{}", always, select_all_by_hand, std::nullopt, true},
      commands::command<commands::NoParams, select_all_typed>("bench.selectAllTyped", "All", {},
                                                              always),
      {"bench.curvesByHand", "Curves", {}, "{}", always, curves_by_hand, std::nullopt, true},
      commands::command<CurvesBenchParams, curves_typed>("bench.curvesTyped", "Curves", {},
                                                         always)};
  // Both Curves rows route the Curves kind to the shared adjustment handler.
  out[2].adjustment_kind = "curves";
  out[3].adjustment_kind = "curves";
  return out;
}
const commands::CommandFamily kRows(1001, bench_rows);

void BM_SelectAllByHand(benchmark::State& state) {
  run_command(state, "bench.selectAllByHand", json::Value());
}
BENCHMARK(BM_SelectAllByHand)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_SelectAllTyped(benchmark::State& state) {
  run_command(state, "bench.selectAllTyped", json::Value());
}
BENCHMARK(BM_SelectAllTyped)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

void BM_SelectAll(benchmark::State& state) { run_command(state, "select.all", json::Value()); }
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMicrosecond)->UseRealTime();

const json::Value& curves_params() {
  static const json::Value params =
      *json::parse(R"({"points": [[0, 0], [96, 140], [255, 255]]})");
  return params;
}

void BM_Curves(benchmark::State& state) {
  run_command(state, "image.adjustments.curves", curves_params());
}
BENCHMARK(BM_Curves)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BREVANTO_BENCH_RECORDS
void BM_CurvesByHand(benchmark::State& state) {
  run_command(state, "bench.curvesByHand", curves_params());
}
BENCHMARK(BM_CurvesByHand)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CurvesTyped(benchmark::State& state) {
  run_command(state, "bench.curvesTyped", curves_params());
}
BENCHMARK(BM_CurvesTyped)->Unit(benchmark::kMillisecond)->UseRealTime();

// The typed road over the hand-read one, per pair of rows of this run.
void summarise(const bench::RatioReporter& r) {
  std::printf("typed road over hand-read road (one run):\n");
  for (const char* pair : {"SelectAll", "Curves"}) {
    const double hand = r.time(std::string("BM_") + pair + "ByHand/");
    const double typed = r.time(std::string("BM_") + pair + "Typed/");
    if (hand <= 0.0 || typed <= 0.0) continue;
    std::printf("%s: hand-read %.4g, typed %.4g, %.3fx\n", pair, hand, typed, typed / hand);
  }
}
#endif

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef BREVANTO_BENCH_RECORDS
  brevanto::summarise(reporter);
#endif
  benchmark::Shutdown();
  return 0;
}
