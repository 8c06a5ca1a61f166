// Type commands beside the text engine they end in: one "type.edit" replacing one
// character of a 5,000-character paragraph layer against TextEngine::render of that
// layer called directly, and a paragraph sheet edit that restyles 200 type layers against
// 200 direct renders of them, and the same sheet edit when it changes no layer (the
// restyling and the transaction alone). Then the spelling and find commands: "edit.
// checkSpelling" listing the misspellings of 20,000 words on 100 type layers against
// Hunspell (with Debian's en_US dictionary, where it is installed) checking the same
// words; "edit.findAndReplaceText" Change All over 100 layers against the same
// `replace_text` and `refresh` loop called directly; "type.createSelection" of a layer
// against rendering that layer. The ratios are printed after the run (goals: 1.15, 1.2,
// 1, 1.1 and 1.2). Change All is timed from a new document and with the undo history full
// (every round then drops the oldest state). The Change All cases count the minor page
// faults of their rounds: the command keeps each round's document before it for undo, so
// until the history is full its new renderings cannot reuse the blocks of the old ones as
// the direct loop's can, and take pages the reserve of zeroed pages made ahead on its own
// thread (counted in "minor_faults", not in "caller_faults"). Every case runs with the
// blocks kept for reuse as the program keeps them at its default memory preference.
#include <benchmark/benchmark.h>

#if BREVANTO_BENCH_HUNSPELL
#include <hunspell.hxx>
#endif

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/session.hpp"
#include "program_memory.hpp"
#include "ratio_reporter.hpp"
#include "text/engine.hpp"
#include "text/spell/spell.hpp"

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

// ---- spelling over 20,000 words ----------------------------------------------------------

constexpr int kSpellLayers = 100, kWordsPerLayer = 200;

// 20,000 words of the stored English list, one in twenty misspelled by one letter changed,
// from a fixed seed; the layers hold them 200 to a layer.
const std::vector<std::string>& spell_words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> listed;
    for (const auto& [w, tier] : text::spell::Dictionary::english().word_table())
      if (w.size() >= 3 && std::all_of(w.begin(), w.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
        listed.push_back(w);
    std::sort(listed.begin(), listed.end());
    std::mt19937 rng(118);
    std::vector<std::string> out;
    for (int i = 0; i < kSpellLayers * kWordsPerLayer; ++i) {
      std::string w = listed[rng() % listed.size()];
      if (rng() % 20 == 0) w[rng() % w.size()] = static_cast<char>('a' + rng() % 26);
      out.push_back(std::move(w));
    }
    return out;
  }();
  return words;
}

TextLayer words_layer(std::size_t first, int i) {
  TextLayer t;
  const std::vector<std::string>& words = spell_words();
  for (std::size_t k = first; k < first + kWordsPerLayer; ++k) t.text += words[k] + (k + 1 < first + kWordsPerLayer ? " " : "");
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 12.0f;
  t.runs = {{t.text.size(), c}};
  t.transform = Affine::translate(20, 20 + i * 16);
  t.sync_summary();
  return t;
}

void BM_SpellListCommand(benchmark::State& state) {
  Session s;
  Document d = document(800, 1700);
  for (int i = 0; i < kSpellLayers; ++i)
    d.layers.push_back(Layer::create("Words " + std::to_string(i),
                                     LayerContent(words_layer(std::size_t(i) * kWordsPerLayer, i))));
  s.add_document(std::move(d));
  (void)text::spell::Dictionary::english();
  for (auto _ : state) {
    auto r = s.dispatch("edit.checkSpelling",
                        json::Value(json::Object{{"action", json::Value("list")}, {"suggestions", json::Value(0)}}),
                        false);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * spell_words().size()));
}
BENCHMARK(BM_SpellListCommand)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

#if BREVANTO_BENCH_HUNSPELL
void BM_SpellHunspell(benchmark::State& state) {
  static Hunspell h("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  const std::vector<std::string>& words = spell_words();
  for (auto _ : state) {
    std::size_t accepted = 0;
    for (const std::string& w : words) accepted += h.spell(w);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_SpellHunspell)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

// ---- Change All over 100 layers ------------------------------------------------------------

constexpr int kFindLayers = 100;

TextLayer find_layer(int i) {
  TextLayer t;
  t.text = "the cat on layer " + std::to_string(i);
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 12.0f;
  t.runs = {{t.text.size(), c}};
  t.transform = Affine::translate(20 + (i % 10) * 150, 30 + (i / 10) * 40);
  t.sync_summary();
  return t;
}

Document find_document() {
  Document d = document(1600, 500);
  for (int i = 0; i < kFindLayers; ++i) {
    Layer l = Layer::create("Find " + std::to_string(i), LayerContent(find_layer(i)));
    type_cmds::refresh_layer(d, l);
    d.layers.push_back(std::move(l));
  }
  return d;
}

// The minor page faults of the timed loop, per round, as the counters "minor_faults" (the
// whole process's, the reserve of zeroed pages' filler thread included) and
// "caller_faults" (the timing thread's alone): made just before the loop, they count until
// the end of the benchmark's body (its set-up and the teardown of what the body made are
// left out).
struct FaultCount {
  explicit FaultCount(benchmark::State& s) : state(s) {
    getrusage(RUSAGE_SELF, &start);
    getrusage(RUSAGE_THREAD, &start_thread);
  }
  ~FaultCount() {
    rusage end{}, end_thread{};
    getrusage(RUSAGE_SELF, &end);
    getrusage(RUSAGE_THREAD, &end_thread);
    const double rounds = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["minor_faults"] = double(end.ru_minflt - start.ru_minflt) / rounds;
    state.counters["caller_faults"] = double(end_thread.ru_minflt - start_thread.ru_minflt) / rounds;
  }
  benchmark::State& state;
  rusage start{}, start_thread{};
};

// One Change All round: "cat" and "dog" in turn, so that every round replaces one word in
// each layer.
bool change_all_round(Session& s, std::uint64_t& at, std::string* error) {
  const bool even = at++ % 2 == 0;
  json::Value params(json::Object{{"find", json::Value(even ? "cat" : "dog")},
                                  {"replace", json::Value(even ? "dog" : "cat")},
                                  {"action", json::Value("changeAll")}});
  auto r = s.dispatch("edit.findAndReplaceText", std::move(params), false);
  if (!r && error != nullptr) *error = r.error().message();
  return r.has_value();
}

// From a new document: the rounds fill the undo history as the first edits of a session do,
// each keeping new renderings beside the old ones.
void BM_ChangeAllCommand(benchmark::State& state) {
  Session s;
  s.add_document(find_document());
  std::uint64_t at = 0;
  std::string error;
  const FaultCount faults(state);
  for (auto _ : state)
    if (!change_all_round(s, at, &error)) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_ChangeAllCommand)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// With the undo history full (its states made before the clock starts): every round drops
// the oldest state, whose renderings' blocks the next round's renderings reuse, as every
// edit does once a session has made as many as the history keeps.
void BM_ChangeAllCommandHistoryFull(benchmark::State& state) {
  Session s;
  s.add_document(find_document());
  std::uint64_t at = 0;
  std::string error;
  const std::uint64_t states = s.active_state()->history.max_states;
  for (std::uint64_t k = 0; k <= states; ++k)
    if (!change_all_round(s, at, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  const FaultCount faults(state);
  for (auto _ : state)
    if (!change_all_round(s, at, &error)) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_ChangeAllCommandHistoryFull)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ChangeAllDirect(benchmark::State& state) {
  const Document d = find_document();
  std::vector<TextLayer> layers;
  for (int i = 0; i < kFindLayers; ++i) layers.push_back(find_layer(i));
  std::uint64_t at = 0;
  const FaultCount faults(state);
  for (auto _ : state) {
    const bool even = at++ % 2 == 0;
    const std::string from = even ? "cat" : "dog", to = even ? "dog" : "cat";
    for (TextLayer& t : layers) {
      const std::size_t p = t.text.find(from);
      type_cmds::replace_text(t, p, p + from.size(), to);
      type_cmds::refresh(d, t);
    }
    benchmark::DoNotOptimize(layers.data());
  }
}
BENCHMARK(BM_ChangeAllDirect)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- a selection from a type layer --------------------------------------------------------

TextLayer mask_layer() {
  TextLayer t;
  t.text = "Selected glyphs";
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 96.0f;
  t.runs = {{t.text.size(), c}};
  t.transform = Affine::translate(20, 120);
  t.sync_summary();
  return t;
}

void BM_RenderMaskLayer(benchmark::State& state) {
  const TextLayer layer = mask_layer();
  for (auto _ : state) render_direct(layer);
}
BENCHMARK(BM_RenderMaskLayer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CreateSelectionCommand(benchmark::State& state) {
  Session s;
  Document d = document(900, 200);
  Layer l = Layer::create("Mask", LayerContent(mask_layer()));
  type_cmds::refresh_layer(d, l);
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  for (auto _ : state) {
    auto r = s.dispatch("type.createSelection", json::Value(json::Object{{"layer", json::Value(id.value)}}), false);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
}
BENCHMARK(BM_CreateSelectionCommand)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
  auto beside = [&](const char* what, const char* ours, const char* reference, const char* name, double goal) {
    const double a = reporter.time(ours), b = reporter.time(reference);
    if (a > 0 && b > 0) std::printf("%s: %.3fx %s (goal <= %.2fx)\n", what, a / b, name, goal);
  };
#if BREVANTO_BENCH_HUNSPELL
  beside("spell check list of 20,000 words", "BM_SpellListCommand/", "BM_SpellHunspell/", "Hunspell checking them", 1.0);
#else
  std::printf("spell check list: Hunspell (libhunspell-dev) is not installed, no reference\n");
#endif
  beside("Change All over 100 layers", "BM_ChangeAllCommand/", "BM_ChangeAllDirect/",
         "the replace_text and refresh loop", 1.1);
  beside("Change All over 100 layers, undo history full", "BM_ChangeAllCommandHistoryFull/", "BM_ChangeAllDirect/",
         "the replace_text and refresh loop", 1.1);
  beside("type.createSelection", "BM_CreateSelectionCommand/", "BM_RenderMaskLayer/", "rendering the layer", 1.2);
  benchmark::Shutdown();
  return 0;
}
