#include "raw/look.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::raw::look {

std::optional<ToneCurve> ToneCurve::create(const std::vector<std::pair<double, double>>& lin) {
  if (lin.size() < 2 || lin.size() > 256) return std::nullopt;
  if (lin[0].first != 0 || lin[0].second != 0) return std::nullopt;
  for (std::size_t i = 0; i < lin.size(); ++i) {
    const auto [x, y] = lin[i];
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1) return std::nullopt;
    if (i > 0 && (!(x > lin[i - 1].first) || y < lin[i - 1].second)) return std::nullopt;
  }
  ToneCurve c;
  for (const auto& [x, y] : lin) c.points.emplace_back(std::sqrt(x), std::sqrt(y));
  return c;
}

double ToneCurve::at(double u) const {
  const std::size_t n = points.size();
  if (n < 2) return u;
  const std::size_t below =
      std::size_t(std::lower_bound(points.begin(), points.end(), u, [](const auto& p, double v) { return p.first < v; }) -
                  points.begin());
  const std::size_t i = std::clamp<std::size_t>(below, 1, std::max<std::size_t>(1, n - 1));
  const auto [x0, y0] = points[i - 1];
  const auto [x1, y1] = points[i];
  if (x1 - x0 <= 0) return y0;
  const double f = std::clamp((u - x0) / (x1 - x0), 0.0, 1.0);
  return y0 + f * (y1 - y0);
}

bool CameraLook::is_usable() const {
  for (double v : matrix)
    if (!std::isfinite(v) || !(std::fabs(v) < 64)) return false;
  if (!color::invert(matrix)) return false;
  return matrix[3] + matrix[4] + matrix[5] > 0.001;
}

}  // namespace brevanto::raw::look
