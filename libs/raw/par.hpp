// The raw decoder's two wrappers over the data-parallel pool: `map` runs an operation for
// the indices 0..n and returns the results in index order; `chunks_mut` runs an operation
// on consecutive chunks of a mutable list, passing each chunk with its index. Row work
// uses chunks of `rows_per_task(width)` rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/parallel.hpp"

namespace brevanto::raw::par {

template <class F>
auto map(std::size_t n, F&& op) {
  using R = decltype(op(std::size_t{0}));
  std::vector<std::optional<R>> slots(n);
  parallel::for_each_index(n, 1, [&](std::size_t i) { slots[i].emplace(op(i)); });
  std::vector<R> out;
  out.reserve(n);
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

template <class T, class F>
void chunks_mut(std::span<T> data, std::size_t chunk, F&& op) {
  chunk = std::max<std::size_t>(chunk, 1);
  const std::size_t n = (data.size() + chunk - 1) / chunk;
  parallel::for_each_index(n, 1, [&](std::size_t i) {
    const std::size_t b = i * chunk;
    op(i, data.subspan(b, std::min(chunk, data.size() - b)));
  });
}

// 65536 ÷ width rows, at least 1 and at most 256 (1 when the width exceeds 65536).
inline std::size_t rows_per_task(std::size_t width) {
  if (width > 65536) return 1;
  return std::clamp<std::size_t>(65536 / std::max<std::size_t>(width, 1), 1, 256);
}

}  // namespace brevanto::raw::par
