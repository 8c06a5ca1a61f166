#include "algo/scancrop/scancrop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace brevanto::scancrop {

namespace {

// IEEE total order on doubles, as the finder sorts.
bool total_less(double a, double b) {
  const auto key = [](double v) {
    std::int64_t i;
    static_assert(sizeof i == sizeof v);
    std::memcpy(&i, &v, sizeof v);
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i - 1 : i;
  };
  return key(a) < key(b);
}

// The cell image, sampled between cell centres.
struct Cells {
  const std::vector<std::array<double, 3>>& mean;
  std::size_t gw, gh;
  double s;

  std::array<double, 3> at(double x, double y) const {
    const double u = std::clamp(x / s - 0.5, 0.0, double(gw - 1)), v = std::clamp(y / s - 0.5, 0.0, double(gh - 1));
    const auto i = std::min(static_cast<std::size_t>(u), gw > 1 ? gw - 2 : 0);
    const auto j = std::min(static_cast<std::size_t>(v), gh > 1 ? gh - 2 : 0);
    const std::size_t i1 = std::min(i + 1, gw - 1), j1 = std::min(j + 1, gh - 1);
    const double fx = u - double(i), fy = v - double(j);
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
      const double top = mean[j * gw + i][c] * (1 - fx) + mean[j * gw + i1][c] * fx;
      const double bottom = mean[j1 * gw + i][c] * (1 - fx) + mean[j1 * gw + i1][c] * fx;
      out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
  }
};

// Where one side of a photo really lies, as a distance from the centre along the outward
// normal (nx, ny), or none when the side cannot be measured. `e` is the hull's distance,
// `half` the side's half length along (-ny, nx).
//
// A cell's mean colour is the mix f·P + (1 − f)·B of the photo's colour P and the
// background B by the share f of the cell the photo covers, so projecting it onto P − B
// reads the coverage back. Summed across the edge on lines normal to it, from well inside
// the photo to beyond the hull, the coverage gives the photo's extent along the line: the
// cells straddling the edge contribute exactly the part the photo covers, whether the
// edge falls on a cell boundary or not. The median over lines across the side's middle
// part (clear of the corners) is the side's position. A line that leaves the image, whose
// inner colour is not foreground, or that ends on something other than the
// background is not used.
std::optional<double> side_edge(const Cells& cells, const std::array<double, 3>& bg, double tau, double width,
                                double height, double cx, double cy, double nx, double ny, double e, double half) {
  const double s = cells.s;
  const double inner = e - 4 * s, outer = e + 3 * s;
  if (!(inner > 0) || !(half > 2 * s)) return std::nullopt;
  const double step = s / 8;
  std::vector<double> found;
  const int lines = std::max(5, static_cast<int>(1.2 * half / s));
  for (int k = 0; k < lines; ++k) {
    const double t = -0.6 * half + 1.2 * half * (k + 0.5) / lines;
    const double bx = cx - ny * t, by = cy + nx * t;
    const double ox = bx + nx * outer, oy = by + ny * outer;
    if (!(ox >= 0 && oy >= 0 && ox <= width && oy <= height)) continue;
    const auto P = cells.at(bx + nx * inner, by + ny * inner);
    const double px = P[0] - bg[0], py = P[1] - bg[1], pz = P[2] - bg[2];
    const double pp = px * px + py * py + pz * pz;
    if (!(std::sqrt(pp) / 1.7320508 > tau)) continue;
    const auto share = [&](double d) {
      const auto q = cells.at(bx + nx * d, by + ny * d);
      return std::clamp(((q[0] - bg[0]) * px + (q[1] - bg[1]) * py + (q[2] - bg[2]) * pz) / pp, 0.0, 1.0);
    };
    if (share(outer) > 0.1) continue;
    double covered = 0;
    for (double d = inner + step / 2; d < outer; d += step) covered += share(d) * step;
    found.push_back(inner + covered);
  }
  if (found.empty()) return std::nullopt;
  std::nth_element(found.begin(), found.begin() + std::ptrdiff_t(found.size() / 2), found.end());
  return found[found.size() / 2];
}

}  // namespace

std::vector<std::uint8_t> morph(const std::vector<std::uint8_t>& mask, std::size_t gw, std::size_t gh, std::size_t r,
                                bool dilate) {
  std::vector<std::uint8_t> mid(mask.size()), out(mask.size());
  const auto pass = [&](const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& res, bool horizontal) {
    const std::size_t lines = horizontal ? gh : gw, len = horizontal ? gw : gh;
    for (std::size_t l = 0; l < lines; ++l) {
      const auto at = [&](std::size_t k) { return horizontal ? l * gw + k : k * gw + l; };
      // A running count of set cells in the window.
      std::size_t count = 0;
      for (std::size_t k = 0; k < std::min(r, len); ++k) count += in[at(k)];
      for (std::size_t k = 0; k < len; ++k) {
        if (k + r < len) count += in[at(k + r)];
        if (k > r) count -= in[at(k - r - 1)];
        const std::size_t lo = k >= r ? k - r : 0, hi = std::min(k + r, len - 1);
        const std::size_t inside = hi - lo + 1;
        res[at(k)] = dilate ? count > 0 : (inside == 2 * r + 1 && count == inside);
      }
    }
  };
  pass(mask, mid, true);
  pass(mid, out, false);
  return out;
}

std::vector<std::pair<double, double>> convex_hull(std::vector<std::pair<double, double>> p) {
  std::sort(p.begin(), p.end(), [](const auto& a, const auto& b) {
    if (total_less(a.first, b.first)) return true;
    if (total_less(b.first, a.first)) return false;
    return total_less(a.second, b.second);
  });
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return p;
  const auto cross = [](const auto& o, const auto& a, const auto& b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
  };
  std::vector<std::pair<double, double>> lower, upper;
  for (const auto& q : p) {
    while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), q) <= 0) lower.pop_back();
    lower.push_back(q);
  }
  for (auto it = p.rbegin(); it != p.rend(); ++it) {
    while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
    upper.push_back(*it);
  }
  lower.pop_back();
  upper.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

std::vector<FoundPhoto> find_photos(std::size_t width, std::size_t height, std::span<const float> rgba) {
  std::vector<FoundPhoto> out;
  if (width < 8 || height < 8 || rgba.size() < width * height * 4) return out;
  // 2. The cell image.
  const std::size_t s = std::max<std::size_t>((std::max(width, height) + 799) / 800, 1);
  const std::size_t gw = (width + s - 1) / s, gh = (height + s - 1) / s, cells = gw * gh;
  std::vector<std::array<double, 3>> sum(cells, {0, 0, 0});
  std::vector<std::size_t> count(cells, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const float* row = rgba.data() + y * width * 4;
    const std::size_t base = (y / s) * gw;
    for (std::size_t x = 0; x < width; ++x) {
      auto& c = sum[base + x / s];
      c[0] += row[x * 4], c[1] += row[x * 4 + 1], c[2] += row[x * 4 + 2];
      ++count[base + x / s];
    }
  }
  for (std::size_t i = 0; i < cells; ++i)
    for (double& v : sum[i]) v /= double(std::max<std::size_t>(count[i], 1));
  // 3. The background: per-channel medians of the border cells.
  std::array<double, 3> bg{};
  for (int c = 0; c < 3; ++c) {
    std::vector<double> v;
    for (std::size_t x = 0; x < gw; ++x) v.push_back(sum[x][c]), v.push_back(sum[(gh - 1) * gw + x][c]);
    for (std::size_t y = 0; y < gh; ++y) v.push_back(sum[y * gw][c]), v.push_back(sum[y * gw + gw - 1][c]);
    std::sort(v.begin(), v.end(), total_less);
    bg[c] = v[v.size() / 2];
  }
  // 4. and 5. Distances and Otsu's threshold.
  std::vector<double> d(cells);
  std::array<double, 256> hist{};
  for (std::size_t i = 0; i < cells; ++i) {
    const double dr = sum[i][0] - bg[0], dg = sum[i][1] - bg[1], db = sum[i][2] - bg[2];
    d[i] = std::sqrt(dr * dr + dg * dg + db * db) / 1.7320508;
    const double cl = std::isnan(d[i]) ? 0.0 : std::clamp(d[i], 0.0, 1.0);
    hist[static_cast<std::size_t>(std::floor(cl * 255.0))] += 1.0;
  }
  double total = 0, total_sum = 0;
  for (std::size_t i = 0; i < 256; ++i) total += hist[i], total_sum += double(i) * hist[i];
  double wb = 0, sb = 0, best = 0;
  std::size_t best_t = 0;
  for (std::size_t t = 0; t < 256; ++t) {
    wb += hist[t];
    sb += double(t) * hist[t];
    if (wb == 0) continue;
    const double wf = total - wb;
    if (wf == 0) break;
    const double mb = sb / wb, mf = (total_sum - sb) / wf;
    const double var = wb * wf * (mb - mf) * (mb - mf);
    if (var > best) best = var, best_t = t;
  }
  const float tau = std::max(static_cast<float>((double(best_t) + 0.5) / 255.0), 0.04f);
  std::vector<std::uint8_t> mask(cells);
  for (std::size_t i = 0; i < cells; ++i) mask[i] = d[i] > double(tau);
  // 6. Closing, then an opening of radius 1.
  const std::size_t r = std::max<std::size_t>(std::max(gw, gh) / 200, 1);
  mask = morph(mask, gw, gh, r, true);
  mask = morph(mask, gw, gh, r, false);
  mask = morph(mask, gw, gh, 1, false);
  mask = morph(mask, gw, gh, 1, true);
  // 7. 8-connected components in the order of their first cell.
  std::vector<std::uint32_t> label(cells, 0);
  std::vector<std::vector<std::size_t>> components;
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < cells; ++i) {
    if (!mask[i] || label[i] != 0) continue;
    components.emplace_back();
    const auto id = static_cast<std::uint32_t>(components.size());
    label[i] = id;
    stack.assign(1, i);
    while (!stack.empty()) {
      const std::size_t k = stack.back();
      stack.pop_back();
      components.back().push_back(k);
      const std::size_t x = k % gw, y = k / gw;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const std::int64_t nx = std::int64_t(x) + dx, ny = std::int64_t(y) + dy;
          if (nx < 0 || ny < 0 || nx >= std::int64_t(gw) || ny >= std::int64_t(gh)) continue;
          const std::size_t n = std::size_t(ny) * gw + std::size_t(nx);
          if (mask[n] && label[n] == 0) label[n] = id, stack.push_back(n);
        }
    }
  }
  const double sd = double(s);
  for (const auto& comp : components) {
    // 8. More than 1 % of the grid.
    if (!(double(comp.size()) > 0.01 * double(gw) * double(gh))) continue;
    // 9. The outline's corners and their hull.
    std::vector<std::pair<double, double>> pts;
    for (const std::size_t k : comp) {
      const std::size_t x = k % gw, y = k / gw;
      const bool border = x == 0 || y == 0 || x + 1 == gw || y + 1 == gh;
      if (!border && mask[k - 1] && mask[k + 1] && mask[k - gw] && mask[k + gw]) continue;
      for (auto [cx, cy] : {std::pair{x, y}, std::pair{x + 1, y}, std::pair{x, y + 1}, std::pair{x + 1, y + 1}})
        pts.emplace_back(double(cx) * sd, double(cy) * sd);
    }
    const auto hull = convex_hull(std::move(pts));
    if (hull.empty()) continue;
    // 10. The minimum-area rectangle over the hull's edges.
    double best_area = std::numeric_limits<double>::max();
    FoundPhoto photo;
    bool found = false;
    for (std::size_t i = 0; i < hull.size(); ++i) {
      const auto& a = hull[i];
      const auto& b = hull[(i + 1) % hull.size()];
      const double th = std::atan2(b.second - a.second, b.first - a.first);
      const double c = std::cos(th), sn = std::sin(th);
      double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
      for (const auto& p : hull) {
        const double u = p.first * c + p.second * sn, v = -p.first * sn + p.second * c;
        u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
      }
      const double area = (u1 - u0) * (v1 - v0);
      if (area < best_area) {
        best_area = area;
        const double uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
        photo.cx = c * uc - sn * vc;
        photo.cy = sn * uc + c * vc;
        photo.width = u1 - u0;
        photo.height = v1 - v0;
        photo.angle = th * 57.29577951308232;
        found = true;
      }
    }
    if (!found) continue;
    // 11. Into -45..45, one cell off each side.
    while (photo.angle > 45) photo.angle -= 90, std::swap(photo.width, photo.height);
    while (photo.angle < -45) photo.angle += 90, std::swap(photo.width, photo.height);
    // The hull runs along the outer corners of the boundary cells, which still hold some
    // scanner background: each side is measured from the cell colours where it can be,
    // otherwise taken in by one cell.
    {
      const Cells cells{sum, gw, gh, sd};
      const double a = photo.angle / 57.29577951308232, ca = std::cos(a), sa = std::sin(a);
      const double hw = photo.width / 2, hh = photo.height / 2;
      const auto side = [&](double nx, double ny, double e, double half) {
        return side_edge(cells, bg, double(tau), double(width), double(height), photo.cx, photo.cy, nx, ny, e, half)
            .value_or(e - sd);
      };
      const double right = side(ca, sa, hw, hh), left = side(-ca, -sa, hw, hh);
      const double bottom = side(-sa, ca, hh, hw), top = side(sa, -ca, hh, hw);
      const double du = (right - left) / 2, dv = (bottom - top) / 2;
      photo.cx += du * ca - dv * sa;
      photo.cy += du * sa + dv * ca;
      photo.width = std::max(right + left, 1.0);
      photo.height = std::max(bottom + top, 1.0);
    }
    photo.area = double(comp.size()) / double(gw * gh);
    out.push_back(photo);
  }
  // 12. Row by row, left to right.
  if (out.size() >= 2) {
    double smallest = INFINITY;
    for (const FoundPhoto& p : out) smallest = std::min(smallest, std::min(p.width, p.height));
    const double tol = std::max(smallest, 1.0) / 3.0;
    std::stable_sort(out.begin(), out.end(), [tol](const FoundPhoto& a, const FoundPhoto& b) {
      const double ba = std::floor(a.cy / tol), bb = std::floor(b.cy / tol);
      if (total_less(ba, bb)) return true;
      if (total_less(bb, ba)) return false;
      return total_less(a.cx, b.cx);
    });
  }
  return out;
}

}  // namespace brevanto::scancrop
