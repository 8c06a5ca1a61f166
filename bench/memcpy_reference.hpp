// The reference most benchmarks here are measured beside: a memcpy of as many bytes as the
// measured work reads or writes, so that a figure reads as a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace brevanto::bench {

inline void memcpy_bytes(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> src(bytes, 7), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace brevanto::bench
