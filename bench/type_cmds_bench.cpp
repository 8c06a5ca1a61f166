// Type commands beside the text engine they end in: one "type.edit" replacing one
// character of a 5,000-character paragraph layer against TextEngine::render of that
// layer called directly, and a paragraph sheet edit that restyles 200 type layers against
// 200 direct renders of them, and the same sheet edit when it changes no layer (the
// restyling and the transaction alone). The ratios are printed after the run (goals: 1.15
// and 1.2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"
#include "text/engine.hpp"

namespace brevanto {
namespace {

constexpr float kResolution = 72.0f;

TextLayer box_layer(std::size_t chars) {
  TextLayer t;
  const std::string words = "The quick brown fox jumps over the lazy dog. ";
  while (t.text.size() < chars) t.text += words;
  t.text.resize(chars);
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 12.0f;
  t.runs = {{t.text.size(), c}};
  t.paragraphs = {{t.text.size(), text::ParagraphStyle{}}};
  t.shape.shape = text::TextShape::Box{0, 0, 1200, 1600};
  t.transform = Affine::translate(20, 20);
  t.sync_summary();
  return t;
}

Document document(std::uint32_t w, std::uint32_t h) {
  Document d = Document::create("Bench", w, h, ColorMode::Rgb, SampleType::U8);
  d.resolution = kResolution;
  return d;
}

void render_direct(const TextLayer& layer) {
  text::SharedEngine& shared = text::shared();
  const std::lock_guard lock(shared.mutex);
  auto r = shared.engine.render(layer, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, kResolution);
  benchmark::DoNotOptimize(r);
}

// ---- one edit of a long paragraph ----------------------------------------------------------

void BM_RenderLongBox(benchmark::State& state) {
  const TextLayer layer = box_layer(5000);
  for (auto _ : state) render_direct(layer);
}
BENCHMARK(BM_RenderLongBox)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EditOneCharacterOfLongBox(benchmark::State& state) {
  Session s;
  Document d = document(1300, 1700);
  Layer l = Layer::create("Long", LayerContent(box_layer(5000)));
  type_cmds::refresh_layer(d, l);
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  (void)s.select_layer(id);
  std::uint64_t at = 0;
  for (auto _ : state) {
    const std::string letter = at % 2 == 0 ? "x" : "y";
    json::Value params(json::Object{{"replace", json::Value(json::Object{{"start", json::Value(2500)},
                                                                         {"end", json::Value(2501)},
                                                                         {"text", json::Value(letter)}})}});
    auto r = s.dispatch("type.edit", std::move(params), false);
    if (!r) state.SkipWithError(r.error().message().c_str());
    ++at;
  }
}
BENCHMARK(BM_EditOneCharacterOfLongBox)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- a sheet edit restyling many layers --------------------------------------------------

constexpr int kLayers = 200;

TextLayer small_layer(int i, std::optional<std::uint32_t> sheet) {
  TextLayer t;
  t.text = "Layer " + std::to_string(i);
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 12.0f;
  text::ParagraphStyle p;
  p.style_sheet = sheet;
  t.runs = {{t.text.size(), c}};
  t.paragraphs = {{t.text.size(), p}};
  t.transform = Affine::translate(20 + (i % 10) * 150, 30 + (i / 10) * 40);
  t.sync_summary();
  return t;
}

void BM_RenderManyLayers(benchmark::State& state) {
  std::vector<TextLayer> layers;
  for (int i = 0; i < kLayers; ++i) layers.push_back(small_layer(i, 1));
  for (auto _ : state)
    for (const TextLayer& l : layers) render_direct(l);
}
BENCHMARK(BM_RenderManyLayers)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SheetEditRestylesManyLayers(benchmark::State& state) {
  Session s;
  Document d = document(1600, 900);
  d.text_styles.paragraph = {{1, "Body", {}, {}}};
  for (int i = 0; i < kLayers; ++i) {
    Layer l = Layer::create("Layer " + std::to_string(i), LayerContent(small_layer(i, 1)));
    type_cmds::refresh_layer(d, l);
    d.layers.push_back(std::move(l));
  }
  s.add_document(std::move(d));
  std::uint64_t at = 0;
  for (auto _ : state) {
    // Alternate sizes so that every layer changes and re-renders each time.
    const double size = at % 2 == 0 ? 13.0 : 12.0;
    json::Value params(json::Object{{"id", json::Value(1)},
                                    {"attrs", json::Value(json::Object{{"size", json::Value(size)}})}});
    auto r = s.dispatch("type.paragraphStyle.set", std::move(params), false);
    if (!r) state.SkipWithError(r.error().message().c_str());
    ++at;
  }
}
BENCHMARK(BM_SheetEditRestylesManyLayers)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same edit that changes no layer: the restyling and the transaction alone.
void BM_SheetEditChangingNothing(benchmark::State& state) {
  Session s;
  Document d = document(1600, 900);
  d.text_styles.paragraph = {{1, "Body", {}, {}}};
  for (int i = 0; i < kLayers; ++i) {
    Layer l = Layer::create("Layer " + std::to_string(i), LayerContent(small_layer(i, 1)));
    type_cmds::refresh_layer(d, l);
    d.layers.push_back(std::move(l));
  }
  s.add_document(std::move(d));
  for (auto _ : state) {
    auto r = s.dispatch("type.paragraphStyle.set", json::Value(json::Object{{"id", json::Value(1)}}), false);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
}
BENCHMARK(BM_SheetEditChangingNothing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* what, const char* ours, const char* reference, double goal) {
    const double a = reporter.time(ours), b = reporter.time(reference);
    if (a > 0 && b > 0) std::printf("%s: %.3fx the direct renders (goal <= %.2fx)\n", what, a / b, goal);
  };
  ratio("type.edit of one character", "BM_EditOneCharacterOfLongBox/", "BM_RenderLongBox/", 1.15);
  ratio("sheet edit over 200 layers", "BM_SheetEditRestylesManyLayers/", "BM_RenderManyLayers/", 1.2);
  benchmark::Shutdown();
  return 0;
}
