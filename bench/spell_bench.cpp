// The spelling dictionary against Hunspell (with Debian's en_US dictionary) on one thread,
// in one process, over the same words:
//   - Check: `Dictionary::check` of every word of a 100,000-word text (words of the stored
//     English list, one in twenty misspelled by one random edit, some capitalised) against
//     `Hunspell::spell` of the same words; CheckText splits the text with `misspellings`;
//   - Suggest: `Dictionary::suggest` (5 proposals) for 200 misspellings against
//     `Hunspell::suggest` of the same words.
// The words are made from a fixed seed, so every run measures the same work. The English
// dictionary is built before timing (its first use), as Hunspell's files are loaded before
// timing.
//
// Rounds can be repeated with the library's flags, e.g.
//   taskset -c 4 build/bench/brevanto_bench_spell --benchmark_repetitions=3
// After the run a summary gives each of our cases' time over Hunspell's.
#include <benchmark/benchmark.h>

#include <hunspell.hxx>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "text/spell/spell.hpp"

namespace brevanto {
namespace {

using text::spell::Dictionary;

std::string misspell(std::string w, std::mt19937& rng) {
  const std::size_t at = rng() % w.size();
  const char letter = static_cast<char>('a' + rng() % 26);
  switch (rng() % 4) {
    case 0: w[at] = letter; break;
    case 1: w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), letter); break;
    case 2: if (w.size() > 2) w.erase(w.begin() + static_cast<std::ptrdiff_t>(at)); break;
    default: if (at + 1 < w.size()) std::swap(w[at], w[at + 1]);
  }
  return w;
}

struct Corpus {
  std::vector<std::string> words;        // the 100,000 words of the text
  std::string text;                      // the same words, separated by spaces
  std::vector<std::string> misspelled;   // 200 misspellings for the suggestions
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    std::vector<std::string> listed;
    for (const auto& [w, tier] : Dictionary::english().word_table())
      if (w.size() >= 3 && std::all_of(w.begin(), w.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
        listed.push_back(w);
    std::sort(listed.begin(), listed.end());
    std::mt19937 rng(108);
    for (int i = 0; i < 100000; ++i) {
      std::string w = listed[rng() % listed.size()];
      if (rng() % 20 == 0) w = misspell(w, rng);
      if (rng() % 10 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      c.text += w;
      c.text += ' ';
      c.words.push_back(std::move(w));
    }
    while (c.misspelled.size() < 200) {
      std::string w = misspell(listed[rng() % listed.size()], rng);
      if (!Dictionary::english().check(w)) c.misspelled.push_back(w);
    }
    return c;
  }();
  return c;
}

Hunspell& hunspell() {
  static Hunspell h("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  return h;
}

void BM_Check_Ours(benchmark::State& state) {
  const Corpus& c = corpus();
  const Dictionary& d = Dictionary::english();
  for (auto _ : state) {
    std::size_t accepted = 0;
    for (const std::string& w : c.words) accepted += d.check(w);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.words.size()));
}
BENCHMARK(BM_Check_Ours)->Unit(benchmark::kMillisecond);

void BM_CheckText_Ours(benchmark::State& state) {
  const Corpus& c = corpus();
  const Dictionary& d = Dictionary::english();
  for (auto _ : state) benchmark::DoNotOptimize(d.misspellings(c.text).size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.words.size()));
}
BENCHMARK(BM_CheckText_Ours)->Unit(benchmark::kMillisecond);

void BM_Check_Hunspell(benchmark::State& state) {
  const Corpus& c = corpus();
  Hunspell& h = hunspell();
  for (auto _ : state) {
    std::size_t accepted = 0;
    for (const std::string& w : c.words) accepted += h.spell(w);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.words.size()));
}
BENCHMARK(BM_Check_Hunspell)->Unit(benchmark::kMillisecond);

void BM_Suggest_Ours(benchmark::State& state) {
  const Corpus& c = corpus();
  const Dictionary& d = Dictionary::english();
  for (auto _ : state) {
    std::size_t proposals = 0;
    for (const std::string& w : c.misspelled) proposals += d.suggest(w, 5).size();
    benchmark::DoNotOptimize(proposals);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.misspelled.size()));
}
BENCHMARK(BM_Suggest_Ours)->Unit(benchmark::kMillisecond);

void BM_Suggest_Hunspell(benchmark::State& state) {
  const Corpus& c = corpus();
  Hunspell& h = hunspell();
  for (auto _ : state) {
    std::size_t proposals = 0;
    for (const std::string& w : c.misspelled) proposals += h.suggest(w).size();
    benchmark::DoNotOptimize(proposals);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.misspelled.size()));
}
BENCHMARK(BM_Suggest_Hunspell)->Unit(benchmark::kMillisecond);

void summarise(const bench::RatioReporter& r) {
  const auto ratio = [&](const char* ours, const char* peer, const char* what) {
    const double a = r.time(ours), b = r.time(peer);
    if (a > 0 && b > 0) std::printf("%-44s %.3fx of Hunspell\n", what, a / b);
  };
  std::printf("\nTime over Hunspell's (below 1: faster):\n");
  ratio("BM_Check_Ours/", "BM_Check_Hunspell/", "check, 100,000 words");
  ratio("BM_CheckText_Ours/", "BM_Check_Hunspell/", "misspellings of the text, 100,000 words");
  ratio("BM_Suggest_Ours/", "BM_Suggest_Hunspell/", "suggest, 200 misspellings");
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
