/*
 * Cuts one histogram span wherever two channel lines cross, so that the channels keep one height
 * order within each piece. Each piece is then filled from the bottom up with at most three quads,
 * and a channel leaves the colour once its own line is passed. Everything is appended to the
 * caller's mesh, with indices offset by the vertices already there.
 */
#include "interface/kit/widgets/rgb_histogram.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::interface::rgb_histogram {

void span(Mesh& mesh, float start, float end, std::array<float, 3> a, std::array<float, 3> b,
          std::uint8_t intensity, float top, float bottom) {
  // Break points: the ends and where two channels' lines cross strictly inside.
  std::vector<float> breaks{0.0f, 1.0f};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      const float si = b[i] - a[i], sj = b[j] - a[j];
      // Lines of nearly equal slope are skipped, since the division would blow up. Red rising 0 to
      // 1 and green falling 1 to 0 give u = 1 / 2, a break at the middle.
      if (std::fabs(si - sj) > 1.1920929e-7f) {
        const float u = (a[j] - a[i]) / (si - sj);
        if (u > 0.0f && u < 1.0f) breaks.push_back(u);
      }
    }
  std::sort(breaks.begin(), breaks.end());
  const float c = std::min(255.0f, std::round(static_cast<float>(intensity) * 0.3f));
  const auto cb = static_cast<std::uint8_t>(c);
  auto height = [&](int ch, float u) { return a[ch] + (b[ch] - a[ch]) * u; };
  auto y_of = [&](float h) { return bottom - (bottom - top) * h; };
  auto x_of = [&](float u) { return start + (end - start) * u; };
  for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
    const float u = breaks[k], v = breaks[k + 1];
    std::array<int, 3> order{0, 1, 2};
    // Heights are compared by their sum over both ends, because two channels may be equal at a
    // break. For red 0.2, green 0.5 and blue 0.8 the bands are white up to 0.2, cyan up to 0.5 and
    // blue up to 0.8.
    std::stable_sort(order.begin(), order.end(), [&](int p, int q) {
      return height(p, u) + height(p, v) < height(q, u) + height(q, v);
    });
    float lower_u = 0.0f, lower_v = 0.0f;
    std::array<bool, 3> mask{true, true, true};
    for (int ch : order) {
      const float hu = height(ch, u), hv = height(ch, v);
      if (hu > lower_u || hv > lower_v) {
        const ui::Color32 col{mask[0] ? cb : std::uint8_t{0}, mask[1] ? cb : std::uint8_t{0},
                              mask[2] ? cb : std::uint8_t{0}, 77};
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (const ui::Vec2 p : {ui::Vec2{x_of(u), y_of(lower_u)}, ui::Vec2{x_of(u), y_of(hu)},
                                 ui::Vec2{x_of(v), y_of(hv)}, ui::Vec2{x_of(v), y_of(lower_v)}})
          mesh.vertices.push_back({p, {0.0f, 0.0f}, col});
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
      }
      lower_u = hu;
      lower_v = hv;
      mask[static_cast<std::size_t>(ch)] = false;
    }
  }
}

}  // namespace brevanto::interface::rgb_histogram
