// The filter peer benches' timing of our side: `apply` of one filter over a surface, on the
// benches' thread count, after one untimed run (as each peer gets one: the pools and the
// pages of a first run are not the filter's cost), skipped with "not in this build" when
// this build has no routine for it and with the driver's error when a run fails. Including it applies the program's kept-block
// budgets (program_memory.hpp), as the program does at start-up.
#pragma once

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstddef>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "peer_picture.hpp"
#include "program_memory.hpp"
#include "raster/surface.hpp"

namespace brevanto::peer_picture {

inline void time_filter(benchmark::State& state, const Surface& source, const FilterParams& p, const Rect& area) {
  if (unavailable(p)) {
    state.SkipWithError("not in this build");
    return;
  }
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads()));
  if (auto warm = apply(source, p, area, area, nullptr); !warm) {
    state.SkipWithError(warm.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto r = apply(source, p, area, area, nullptr);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace brevanto::peer_picture
