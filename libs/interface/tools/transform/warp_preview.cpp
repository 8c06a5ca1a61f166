/*
 * Turns a warp mesh into sample positions and a triangle list for drawing its preview. `samples`
 * sizes each patch from the bounding box of its control points, keeps the largest count for each
 * column and row, and has `axis` turn those counts into parameters. `triangle_order` takes a grid
 * of points stored row by row, scores its cells by displacement and emits two triangles a cell,
 * relying on later triangles covering earlier ones. The functions share no state.
 */
#include "interface/tools/transform/warp_preview.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace brevanto::interface::warp_preview {

namespace {

constexpr std::uint32_t kMinPerPatch = 4, kMaxPerPatch = 96, kMaxPerAxis = 240;

// The IEEE total order of floats as signed integers (negative NaNs first, positive last).
std::int32_t total_order_key(float f) {
  // Flipping the lower 31 bits of a negative reverses its order, so -2 sorts below -1, and -0.0
  // becomes -1, just under +0.0 at 0.
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? std::int32_t(~std::uint32_t(bits) | 0x80000000u) : bits;
}

}  // namespace

std::vector<double> axis(const std::vector<double>& splits, std::vector<std::uint32_t>& counts) {
  std::uint64_t total = 0;
  for (const std::uint32_t c : counts) total += c;
  // Counts 96, 96, 96 total 288 and become 80 each. The product is taken in 64 bits, and the floor
  // of 2 can leave the sum slightly above the limit.
  if (total > kMaxPerAxis)
    for (std::uint32_t& c : counts) c = std::max<std::uint32_t>(std::uint32_t(std::uint64_t(c) * kMaxPerAxis / total), 2);
  std::vector<double> out;
  for (std::size_t i = 0; i < counts.size() && i + 1 < splits.size(); ++i) {
    const double a = splits[i], b = splits[i + 1];
    // The patch's right end is left out because the next patch starts with it: splits 0, 0.5, 1
    // with counts 2, 2 give 0, 0.25, 0.5, 0.75, then the closing 1.
    for (std::uint32_t j = 0; j < counts[i]; ++j) out.push_back(a + (b - a) * double(j) / double(counts[i]));
  }
  out.push_back(1.0);
  return out;
}

std::pair<std::vector<double>, std::vector<double>> samples(const BezierMesh& mesh, double zoom) {
  const double z = std::isfinite(zoom) && zoom > 0.0 ? zoom : 1.0;
  const std::size_t nu = mesh.us.size() >= 2 ? mesh.us.size() - 1 : 0;
  const std::size_t nv = mesh.vs.size() >= 2 ? mesh.vs.size() - 1 : 0;
  std::vector<std::uint32_t> columns(nu, kMinPerPatch), rows(nv, kMinPerPatch);
  const std::size_t width = mesh.grid_width();
  for (std::size_t j = 0; j < nv; ++j)
    for (std::size_t i = 0; i < nu; ++i) {
      double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
          // Neighbouring patches share their edge points, hence the stride of 3 for 4 × 4 points.
          const std::size_t k = (3 * j + r) * width + 3 * i + c;
          if (k >= mesh.points.size()) continue;
          const auto& p = mesh.points[k];
          x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
          y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
      const double extent = std::max(x1 - x0, y1 - y0);
      const double want = std::abs(z * extent);
      // A 300 pixel patch gets 50 at zoom 1 and 96 at zoom 2 (100 clamped). A patch with no points
      // has an infinite extent and takes the minimum, as a non-finite value must not reach the
      // integer cast.
      const std::uint32_t n = std::isfinite(want)
                                  ? std::uint32_t(std::clamp(std::ceil(want / 6.0), double(kMinPerPatch), double(kMaxPerPatch)))
                                  : kMinPerPatch;
      columns[i] = std::max(columns[i], n);
      rows[j] = std::max(rows[j], n);
    }
  return {axis(mesh.us, columns), axis(mesh.vs, rows)};
}

std::vector<std::uint32_t> triangle_order(const std::vector<std::array<float, 2>>& warped,
                                          const std::vector<std::array<float, 2>>& rest, std::size_t columns) {
  if (columns < 2 || warped.size() != rest.size()) return {};
  // The division drops an incomplete last row.
  const std::size_t rows = warped.size() / columns;
  if (rows < 2) return {};
  auto moved = [&](std::size_t i) {
    if (i >= warped.size()) return 0.0f;
    return std::hypot(warped[i][0] - rest[i][0], warped[i][1] - rest[i][1]);
  };
  struct Cell {
    std::int32_t key;
    std::uint32_t top_left;
  };
  std::vector<Cell> cells;
  cells.reserve((rows - 1) * (columns - 1));
  for (std::size_t r = 0; r + 1 < rows; ++r)
    for (std::size_t c = 0; c + 1 < columns; ++c) {
      const std::size_t t = r * columns + c;
      const float mean = (moved(t) + moved(t + 1) + moved(t + columns) + moved(t + columns + 1)) / 4.0f;
      cells.push_back({total_order_key(mean), std::uint32_t(t)});
    }
  // Integer keys keep the ordering consistent even when a mean is NaN, which a float comparison
  // would not.
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.key > b.key; });
  std::vector<std::uint32_t> out;
  out.reserve(cells.size() * 6);
  const auto w = std::uint32_t(columns);
  for (const Cell& cell : cells) {
    const std::uint32_t t = cell.top_left;
    // With 3 columns, cell 0 gives 0, 1, 4 and 0, 4, 3: both wind the same way and share a
    // diagonal.
    out.insert(out.end(), {t, t + 1, t + w + 1, t, t + w + 1, t + w});
  }
  return out;
}

}  // namespace brevanto::interface::warp_preview
