// JSON parsing and writing of a manifest-sized document, and float formatting.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace {

using brevanto::json::Array;
using brevanto::json::Object;
using brevanto::json::Value;

// About a megabyte of layer-like records: integers, floats, strings with escapes and
// non-ASCII text, booleans, small nested arrays and objects.
const Value& document() {
  // Built on the first call and kept for the life of the process, so the parse and write cases
  // share one tree; the fixed seed gives the same values on each run.
  static const Value doc = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Array layers;
    for (int i = 0; i < 3000; ++i) {
      Object layer;
      layer.emplace("id", Value(i));
      // The two hex escapes are the UTF-8 bytes of é, and each must be followed by a character
      // that is not a hex digit, or the escape would swallow it. The quotes and the newline have
      // to be escaped in JSON.
      layer.emplace("name", Value("Layer " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 \"copy\"\n"));
      layer.emplace("opacity", Value(unit(rng)));
      layer.emplace("visible", i % 3 != 0);
      // The remainder is cast to signed before the subtraction, since an unsigned result below
      // 2000 would wrap: 0 gives -2000 and 3999 gives 1999. Braced lists evaluate left to right,
      // which fixes the order of the draws.
      layer.emplace("offset", Value(Array{Value(static_cast<std::int64_t>(rng() % 4000) - 2000),
                                          Value(static_cast<std::int64_t>(rng() % 4000) - 2000)}));
      layer.emplace("bounds", Value(Array{Value(unit(rng) * 1000), Value(unit(rng) * 1000),
                                          Value(unit(rng) * 1000), Value(unit(rng) * 1000)}));
      Object blend;
      blend.emplace("mode", Value("Normal"));
      // Narrowing to float and widening again leaves a double that usually needs many digits: 0.1
      // would become 0.10000000149011612.
      blend.emplace("fill", Value(static_cast<double>(static_cast<float>(unit(rng)))));
      blend.emplace("knockout", Value(nullptr));
      layer.emplace("blend", std::move(blend));
      layers.emplace_back(std::move(layer));
    }
    Object root;
    root.emplace("layers", std::move(layers));
    root.emplace("version", Value(3));
    return Value(std::move(root));
  }();
  return doc;
}

void BM_ParseCompact(benchmark::State& state) {
  // Serialised before the loop so that only parsing is timed; throughput counts the bytes of this
  // input text.
  const std::string text = brevanto::json::write_compact(document());
  for (auto _ : state) {
    auto v = brevanto::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCompact);

void BM_ParsePretty(benchmark::State& state) {
  const std::string text = brevanto::json::write_pretty(document());
  for (auto _ : state) {
    auto v = brevanto::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePretty);

void BM_WriteCompact(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = brevanto::json::write_compact(document());
    // Throughput here counts output bytes, summed from what each pass really wrote.
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteCompact);

void BM_WritePretty(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = brevanto::json::write_pretty(document());
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WritePretty);

// Bits must be an unsigned type as wide as F, or the bit_cast does not compile.
template <class F, class Bits>
std::vector<F> random_finite(std::size_t n) {
  std::mt19937_64 rng(7);
  std::vector<F> out;
  out.reserve(n);
  while (out.size() < n) {
    // Random bit patterns spread the values over all exponents, both signs and subnormals, unlike
    // a uniform range. Infinities and NaNs are drawn again, about 1 in 256 for float and 1 in 2048
    // for double.
    const F v = std::bit_cast<F>(static_cast<Bits>(rng()));
    if (std::isfinite(v)) out.push_back(v);
  }
  return out;
}

void BM_AppendF64(benchmark::State& state) {
  const auto values = random_finite<double, std::uint64_t>(4096);
  std::string out;
  out.reserve(64);
  for (auto _ : state) {
    for (double v : values) {
      // Clearing keeps the reserved 64 bytes, so formatting is timed without an allocation per
      // number.
      out.clear();
      brevanto::json::append_f64(out, v);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_AppendF64);

void BM_AppendF32(benchmark::State& state) {
  const auto values = random_finite<float, std::uint32_t>(4096);
  std::string out;
  out.reserve(64);
  for (auto _ : state) {
    for (float v : values) {
      out.clear();
      brevanto::json::append_f32(out, v);
      benchmark::DoNotOptimize(out.data());
    }
  }
  // One iteration formats the whole set, so items are iterations times 4096.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_AppendF32);

}  // namespace
