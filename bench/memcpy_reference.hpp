// The reference most benchmarks here are measured beside: a memcpy of as many bytes as the
// measured work reads or writes, so that a figure reads as a ratio. Work that runs on every
// thread the process may use is measured beside the copy on as many threads (the bytes cut
// into one contiguous band per thread, copied in parallel on the oneTBB pool the work uses);
// work on one thread beside the copy on one.
#pragma once

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brevanto::bench {

enum class CopyThreads : std::uint8_t { One, All };

inline void memcpy_bytes(benchmark::State& state, std::size_t bytes, CopyThreads threads = CopyThreads::One) {
  std::vector<std::uint8_t> src(bytes, 7), dst(bytes);
  const std::size_t bands =
      threads == CopyThreads::One ? 1 : std::size_t(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t band = (bytes + bands - 1) / bands;
  for (auto _ : state) {
    if (bands == 1) {
      std::memcpy(dst.data(), src.data(), bytes);
    } else {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, bands, 1),
          [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t b = r.begin(); b < r.end(); ++b) {
              const std::size_t from = std::min(bytes, b * band), to = std::min(bytes, from + band);
              std::memcpy(dst.data() + from, src.data() + from, to - from);
            }
          },
          tbb::simple_partitioner());
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["threads"] = static_cast<double>(bands);
}

}  // namespace brevanto::bench
