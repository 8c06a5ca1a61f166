// Brush tips: the mip pyramid of a 1024 × 1024 tip, the procedural tip generators at the
// sizes the built-in presets use, the procedural textures at their largest side, and the
// whole built-in preset list. Each beside memcpy of the bytes it writes, measured in the
// same run (the patterns, which run on every thread, beside the copy on every thread), and
// each ratio printed after the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "paint/brush/tile.hpp"
#include "paint/presets/builtin.hpp"
#include "paint/procedural/procedural.hpp"
#include "paint/tile/mips.hpp"
#include "memcpy_reference.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

// Fills the tile from a linear congruential generator with a fixed seed, so every run measures the
// same samples. The 32-bit state wraps on overflow, which unsigned arithmetic defines as modulo
// 2^32.
tile::GrayTile random_tile(std::uint32_t side) {
  tile::GrayTile t{side, side, std::vector<std::uint16_t>(std::size_t{side} * side)};
  std::uint32_t x = 12345;
  for (auto& s : t.data) {
    x = x * 1664525u + 1013904223u;
    // The upper half of the state is kept because the low bits of a generator modulo a power of
    // two repeat after short periods.
    s = static_cast<std::uint16_t>(x >> 16);
  }
  return t;
}

// The float bytes of a pyramid over a side × side tile.
std::size_t pyramid_bytes(std::size_t side) {
  std::size_t bytes = 0;
  // w - w / 2 rounds up, so 3 goes to 2 and a side never drops below 1.
  for (std::size_t w = side, h = side;; w = w - w / 2, h = h - h / 2) {
    bytes += w * h * sizeof(float);
    // Tested after the addition, so the 1 x 1 level is counted too.
    if (w == 1 && h == 1) break;
  }
  return bytes;
}

// The source tile is made before the loop, so the timing covers building the pyramid and freeing
// it at the end of each round.
void BM_MipsCreate(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const tile::GrayTile t = random_tile(side);
  for (auto _ : state) {
    tile::Mips m = tile::Mips::create(t);
    benchmark::DoNotOptimize(m.levels.data());
  }
  // Counts the bytes of the pyramid written, not those of the 16-bit tile read, to match what the
  // memcpy case copies.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pyramid_bytes(side)));
}
// 1024 halves evenly all the way down, while 96 reaches the odd side 3 and so takes the rounding
// up as well.
BENCHMARK(BM_MipsCreate)->Arg(1024)->Arg(96)->Unit(benchmark::kMicrosecond);

void BM_MemcpyPyramidBytes(benchmark::State& state) {
  brevanto::bench::memcpy_bytes(state, pyramid_bytes(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_MemcpyPyramidBytes)->Arg(1024)->Arg(96)->Unit(benchmark::kMicrosecond);

// The tip generators as the built-in presets call them.
const std::function<tile::GrayTile()> kTips[] = {
    [] { return paint::procedural::bristle_tip(64, 5); },
    [] { return paint::procedural::charcoal_tip(64, 4); },
    [] { return paint::procedural::chalk_tip(64, 7); },
    [] { return paint::procedural::star_tip(64); },
    [] { return paint::procedural::rake_tip(64, 3, 7); },
    [] { return paint::procedural::spatter_tip(64, 77, 40); },
    [] { return paint::procedural::grass_tip(96, 6, 11); },
    [] { return paint::procedural::leaf_tip(64); },
    [] { return paint::procedural::sponge_tip(96, 8); },
};
// Runs parallel to kTips: entry i labels generator i, so both lists must keep the same order and
// length.
const char* const kTipNames[] = {"bristle 64",   "charcoal 64", "chalk 64",
                                 "star 64",      "rake 64 x7",  "spatter 64 x40",
                                 "grass 96 x11", "leaf 64",     "sponge 96"};

void BM_TipGenerator(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    tile::GrayTile t = kTips[i]();
    // Two bytes a sample, taken from the tile returned, so the throughput follows the size the
    // generator really made.
    bytes = t.data.size() * 2;
    benchmark::DoNotOptimize(t.data.data());
  }
  state.SetLabel(kTipNames[i]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// DenseRange includes both ends, so 0 to 8 covers the nine generators. A new tip needs this range,
// kTipNames and the pairs in main extended together.
BENCHMARK(BM_TipGenerator)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

// Copies as many bytes as a square tip of 16-bit samples holds: 8,192 for side 64 and 18,432 for
// side 96.
void BM_MemcpyTipBytes(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  brevanto::bench::memcpy_bytes(state, side * side * 2);
}
BENCHMARK(BM_MemcpyTipBytes)->Arg(64)->Arg(96)->Unit(benchmark::kMicrosecond);

void BM_Pattern(benchmark::State& state) {
  // The argument serves both as the enum value and as the index into names below, so that array
  // has to follow the order of PatternStyle.
  const auto style = static_cast<brush::PatternStyle>(state.range(0));
  for (auto _ : state) {
    tile::PatternImage img = paint::procedural::pattern(style, 1024, 1);
    benchmark::DoNotOptimize(img.values.data());
  }
  const char* names[] = {"noise", "canvas", "paper", "dots"};
  state.SetLabel(names[state.range(0)]);
  // Four bytes for each of 1024 x 1024 values, the same 4,194,304 bytes that BM_MemcpyPatternBytes
  // copies.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 1024 * 1024 * 4));
}
BENCHMARK(BM_Pattern)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The pattern generators fill their rows on every thread: the copy runs on as many.
void BM_MemcpyPatternBytes(benchmark::State& state) {
  brevanto::bench::memcpy_bytes(state, 1024 * 1024 * 4, brevanto::bench::CopyThreads::All);
}
// In the patterns' unit: the ratios divide the times as reported.
BENCHMARK(BM_MemcpyPatternBytes)->Unit(benchmark::kMillisecond);

// Times building and freeing the whole list. It sets no byte count and has no pair in main, so
// only its plain time is reported.
void BM_BuiltinPresets(benchmark::State& state) {
  for (auto _ : state) {
    auto list = paint::presets::builtin();
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_BuiltinPresets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry names the measured case, its reference and the text for the ratio. The number after
  // the slash is the benchmark's argument, so changing an Arg or reordering kTips means changing
  // these names too. Tips 6 and 8 are paired with the 96 copy because they are made at that side.
  return brevanto::bench::ratio_main(argc, argv, {
      {"BM_MipsCreate/1024", "BM_MemcpyPyramidBytes/1024", "mip pyramid of 1024 over the one-thread copy of its bytes (both on one thread)"},
      {"BM_MipsCreate/96", "BM_MemcpyPyramidBytes/96", "mip pyramid of 96 over the one-thread copy of its bytes (both on one thread)"},
      {"BM_TipGenerator/0", "BM_MemcpyTipBytes/64", "tip bristle 64 over the one-thread copy of a 64 x 64 tip's bytes (both on one thread)"},
      {"BM_TipGenerator/1", "BM_MemcpyTipBytes/64", "tip charcoal 64 over the one-thread copy of a 64 x 64 tip's bytes (both on one thread)"},
      {"BM_TipGenerator/2", "BM_MemcpyTipBytes/64", "tip chalk 64 over the one-thread copy of a 64 x 64 tip's bytes (both on one thread)"},
      {"BM_TipGenerator/3", "BM_MemcpyTipBytes/64", "tip star 64 over the one-thread copy of a 64 x 64 tip's bytes (both on one thread)"},
      {"BM_TipGenerator/4", "BM_MemcpyTipBytes/64", "tip rake 64 x7 over the one-thread copy of a 64 x 64 tip's bytes (both on one thread)"},
      {"BM_TipGenerator/5", "BM_MemcpyTipBytes/64", "tip spatter 64 x40 over the one-thread copy of a 64 x 64 tip's bytes (both on one thread)"},
      {"BM_TipGenerator/6", "BM_MemcpyTipBytes/96", "tip grass 96 x11 over the one-thread copy of a 96 x 96 tip's bytes (both on one thread)"},
      {"BM_TipGenerator/7", "BM_MemcpyTipBytes/64", "tip leaf 64 over the one-thread copy of a 64 x 64 tip's bytes (both on one thread)"},
      {"BM_TipGenerator/8", "BM_MemcpyTipBytes/96", "tip sponge 96 over the one-thread copy of a 96 x 96 tip's bytes (both on one thread)"},
      {"BM_Pattern/0", "BM_MemcpyPatternBytes/", "noise pattern over the all-thread copy of its bytes (both on every thread)"},
      {"BM_Pattern/1", "BM_MemcpyPatternBytes/", "canvas pattern over the all-thread copy of its bytes (both on every thread)"},
      {"BM_Pattern/2", "BM_MemcpyPatternBytes/", "paper pattern over the all-thread copy of its bytes (both on every thread)"},
      {"BM_Pattern/3", "BM_MemcpyPatternBytes/", "dots pattern over the all-thread copy of its bytes (both on every thread)"},
  });
}
