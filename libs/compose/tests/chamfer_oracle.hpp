// An independent oracle for the chamfer distance tests: shortest paths over the
// 16-neighbour chamfer graph (steps 1, sqrt 2 and sqrt 5) from given starting distances.
#pragma once

#include <cstddef>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "compose/effects/distance.hpp"

namespace brevanto::effects::test {

// Cells below kFar seed the queue at their own starting values and are settled nearest first.
// Values only go down, so with no seed `start` comes back unchanged. It must hold w * h cells, row
// by row.
inline std::vector<float> dijkstra(const std::vector<float>& start, std::size_t w, std::size_t h) {
  std::vector<float> d = start;
  using Item = std::pair<float, std::size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> q;
  for (std::size_t i = 0; i < d.size(); ++i)
    if (d[i] < kFar) q.push({d[i], i});
  const int steps[][2] = {{1, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 1}};
  while (!q.empty()) {
    auto [di, i] = q.top();
    q.pop();
    // An improved cell is pushed again, so its older, larger entry is stale here.
    if (di > d[i]) continue;
    const int x = int(i % w), y = int(i / w);
    for (auto& s : steps)
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
          // A zero step component yields the same neighbour for both signs; the strict comparison
          // below ignores the repeat.
          const int nx = x + sx * s[0], ny = y + sy * s[1];
          if (nx < 0 || ny < 0 || nx >= int(w) || ny >= int(h)) continue;
          // Step (1, 2) sums to 3, so it costs sqrt 5.
          const float cost = (s[0] && s[1]) ? (s[0] + s[1] == 2 ? 1.4142135f : 2.236068f) : 1.0f;
          const std::size_t j = std::size_t(ny) * w + std::size_t(nx);
          if (di + cost < d[j]) {
            d[j] = di + cost;
            q.push({d[j], j});
          }
        }
  }
  return d;
}

}  // namespace brevanto::effects::test
