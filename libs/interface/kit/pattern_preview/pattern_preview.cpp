/*
 * Finds which cells of a grid of document-sized tiles a view rectangle meets, working out a column
 * range and a row range separately through cells and listing their combinations row by row without
 * the centre cell.
 */
#include "interface/kit/pattern_preview/pattern_preview.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::interface::pattern_preview {

namespace {

// Bounds cell numbers before they are cast, so that they fit the 32-bit results even after the 15
// added below.
constexpr double kReach = 1e9;
constexpr std::int64_t kMaxCells = 31;

// The cells from floor(a / size) to ceil(b / size) - 1, or the 31 around the middle.
std::array<std::int64_t, 2> cells(double a, double b, std::uint32_t size) {
  const double s = double(size);
  const auto clamp = [](double v) { return std::int64_t(std::clamp(v, -kReach, kReach)); };
  // A tile that only touches the far edge doesn't count: b = 200 with size 100 gives last = 1.
  std::int64_t first = clamp(std::floor(a / s)), last = clamp(std::ceil(b / s) - 1.0);
  // For 0 to 1000 with size 10, the range 0 to 99 is too long; the middle cell is 50, so 35 to 65
  // remain, 31 cells.
  if (last - first >= kMaxCells) {
    const std::int64_t c = clamp(std::floor(((a + b) / 2.0) / s));
    first = c - kMaxCells / 2;
    last = c + kMaxCells / 2;
  }
  return {first, last};
}

}  // namespace

std::vector<std::array<std::int32_t, 2>> copies(double x0, double y0, double x1, double y1, std::uint32_t width,
                                                std::uint32_t height) {
  std::vector<std::array<std::int32_t, 2>> out;
  for (double v : {x0, y0, x1, y1})
    if (!std::isfinite(v)) return out;
  if (!(x1 > x0) || !(y1 > y0) || width == 0 || height == 0) return out;
  const auto cols = cells(x0, x1, width), rows = cells(y0, y1, height);
  for (std::int64_t ky = rows[0]; ky <= rows[1]; ++ky)
    for (std::int64_t kx = cols[0]; kx <= cols[1]; ++kx)
      if (kx != 0 || ky != 0) out.push_back({std::int32_t(kx), std::int32_t(ky)});
  return out;
}

}  // namespace brevanto::interface::pattern_preview
