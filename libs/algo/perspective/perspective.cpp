/*
 * Links plane corners, adjusts their destinations and maps image points through the planes. The
 * groups from linked_corners let unify and straighten move shared corners as one.
 * PerspectiveMap::create works on a unified copy, builds each plane's homographies and finds its
 * neighbours. Its map then takes a source point to unit-square coordinates, on to the destination,
 * and blends in the neighbours' images.
 */
#include "algo/perspective/perspective.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fields.hpp"
#include "base/unicode_case.hpp"

namespace brevanto::perspective {

template <class Self, class V>
void Plane::fields(Self& self, V& v) {
  v("src", self.src);
  v("dst", self.dst);
}

void Plane::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Plane> Plane::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Plane>(v, "Plane", o);
}

std::optional<Straighten> Straighten::parse(std::string_view name) {
  const std::string n = unicode::ascii_lower(name);
  if (n == "horizontal" || n == "h" || n == "level") return Straighten{Horizontal};
  if (n == "vertical" || n == "v") return Straighten{Vertical};
  if (n == "auto" || n == "both") return Straighten{Both};
  return std::nullopt;
}

bool coincide(const std::array<double, 2>& a, const std::array<double, 2>& b) {
  return std::fabs(a[0] - b[0]) <= 0.5 && std::fabs(a[1] - b[1]) <= 0.5;
}

std::vector<CornerGroup> linked_corners(std::span<const Plane> planes) {
  std::vector<CornerGroup> groups;
  for (std::size_t p = 0; p < planes.size(); ++p)
    for (std::size_t c = 0; c < 4; ++c) {
      const auto& corner = planes[p].src[c];
      // Only the first member is compared, so closeness does not chain: corners at x = 0, 0.4 and
      // 0.8 on one row form the groups {0, 0.4} and {0.8}, and plane order matters.
      auto g = std::find_if(groups.begin(), groups.end(), [&](const CornerGroup& grp) {
        return coincide(planes[grp.front().first].src[grp.front().second], corner);
      });
      if (g == groups.end())
        groups.push_back({{p, c}});
      else
        g->push_back({p, c});
    }
  return groups;
}

namespace {

// Members with source x 100 and 100.4 and destination x 110 and 120 all end at 100.2 and 115.
// Groups hold indices, so they must come from this same list of planes.
void unify_groups(std::vector<Plane>& planes, const std::vector<CornerGroup>& groups) {
  for (const CornerGroup& g : groups) {
    if (g.size() < 2) continue;
    const double n = static_cast<double>(g.size());
    std::array<double, 2> s{0.0, 0.0}, d{0.0, 0.0};
    for (const auto& [p, c] : g)
      for (int k = 0; k < 2; ++k) {
        s[k] += planes[p].src[c][k] / n;
        d[k] += planes[p].dst[c][k] / n;
      }
    for (const auto& [p, c] : g) {
      planes[p].src[c] = s;
      planes[p].dst[c] = d;
    }
  }
}

}  // namespace

void unify(std::vector<Plane>& planes) { unify_groups(planes, linked_corners(planes)); }

void straighten(std::vector<Plane>& planes, Straighten mode) {
  unify(planes);
  // Grouped afresh, because averaging can bring corners within reach of another group.
  const std::vector<CornerGroup> groups = linked_corners(planes);
  // Each corner's group, and each group's position (its first member's destination).
  std::vector<std::array<std::size_t, 4>> group_of(planes.size());
  std::vector<std::array<double, 2>> pos(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const auto& [p, c] : groups[g]) group_of[p][c] = g;
    pos[g] = planes[groups[g].front().first].dst[groups[g].front().second];
  }
  for (std::size_t p = 0; p < planes.size(); ++p)
    for (std::size_t k = 0; k < 4; ++k) {
      // These refer into pos, so moving an end moves it for every plane in its group.
      auto& P = pos[group_of[p][k]];
      auto& Q = pos[group_of[p][(k + 1) % 4]];
      const double dx = std::fabs(Q[0] - P[0]), dy = std::fabs(Q[1] - P[1]);
      // A tie counts as level. An edge from (0, 10) to (100, 20) has dx = 100 and dy = 10, so both
      // ends get y = 15 and keep their x.
      if (mode.mode != Straighten::Vertical && dx >= dy) {
        const double y = (P[1] + Q[1]) / 2.0;
        P[1] = y;
        Q[1] = y;
      } else if (mode.mode != Straighten::Horizontal && dx < dy) {
        const double x = (P[0] + Q[0]) / 2.0;
        P[0] = x;
        Q[0] = x;
      }
    }
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (const auto& [p, c] : groups[g]) planes[p].dst[c] = pos[g];
}

// The negated test makes a NaN coordinate count as a difference.
bool is_identity(const Plane& p) {
  for (std::size_t c = 0; c < 4; ++c)
    for (int k = 0; k < 2; ++k)
      if (!(std::fabs(p.dst[c][k] - p.src[c][k]) < 1e-9)) return false;
  return true;
}

namespace {

// Homography::map written out here, so that it is inlined: the warps map every grid vertex
// through up to a dozen of them, and the compiler overlaps their divisions.
[[gnu::always_inline]] inline std::array<double, 2> apply(const Homography& h, double x, double y) {
  const auto& m = h.m;
  // A zero w is not caught here: the quotients turn infinite or NaN, which map tests for in the
  // chosen plane's image.
  const double w = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

std::optional<Homography> unit_to(const Quad& q) { return Homography::rect_to_quad(0.0, 0.0, 1.0, 1.0, q); }

// The distance from p to the segment a-b.
double segment_distance(const std::array<double, 2>& p, const std::array<double, 2>& a,
                        const std::array<double, 2>& b) {
  const double vx = b[0] - a[0], vy = b[1] - a[1];
  const double len2 = vx * vx + vy * vy;
  // A zero-length segment is treated as the point a, which avoids dividing by zero.
  double t = len2 > 0.0 ? ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p[0] - (a[0] + t * vx), p[1] - (a[1] + t * vy));
}

bool inside_unit(const std::array<double, 2>& uv) {
  // The slack keeps a point on an edge inside when rounding puts it just beyond.
  constexpr double e = 1e-9;
  return uv[0] >= -e && uv[0] <= 1.0 + e && uv[1] >= -e && uv[1] <= 1.0 + e;
}

}  // namespace

std::optional<PerspectiveMap> PerspectiveMap::create(std::span<const Plane> planes) {
  if (planes.empty()) return std::nullopt;
  std::vector<Plane> copy(planes.begin(), planes.end());
  unify(copy);
  PerspectiveMap out;
  out.planes_.reserve(copy.size());
  for (const Plane& p : copy) {
    const auto s = unit_to(p.src);
    if (!s) return std::nullopt;
    const auto s_inv = s->inverse();
    if (!s_inv) return std::nullopt;
    // A destination that is no quad (its corners on one line) maps the plane onto a line.
    const auto d = unit_to(p.dst);
    if (!d || !d->inverse()) return std::nullopt;
    out.planes_.push_back(PlaneMap{{}, *s, *s_inv, *d, p.src});
  }
  for (std::size_t i = 0; i < copy.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& e0 = copy[i].src[k];
      const auto& e1 = copy[i].src[(k + 1) % 4];
      for (std::size_t j = 0; j < copy.size() && !out.planes_[i].neighbours[k]; ++j) {
        if (j == i) continue;
        for (std::size_t m = 0; m < 4; ++m) {
          const auto& a = copy[j].src[m];
          const auto& b = copy[j].src[(m + 1) % 4];
          // Adjacent clockwise quads run along their common edge in opposite directions, so both
          // orders are tried. With plane 1 to the right of plane 0, edge 1 of plane 0 matches edge
          // 3 of plane 1 reversed. The lowest matching j wins.
          if ((coincide(a, e0) && coincide(b, e1)) || (coincide(a, e1) && coincide(b, e0))) {
            out.planes_[i].neighbours[k] = j;
            break;
          }
        }
      }
    }
  return out;
}

Point PerspectiveMap::map(double x, double y) const {
  const std::array<double, 2> p{x, y};
  // 1. The plane that holds the point, else the nearest one.
  std::size_t chosen = planes_.size();
  std::array<double, 2> uv{};
  for (std::size_t i = 0; i < planes_.size(); ++i) {
    const auto q = apply(planes_[i].s_inv, x, y);
    if (inside_unit(q)) {
      chosen = i;
      uv = q;
      break;
    }
  }
  if (chosen == planes_.size()) {
    double best = std::numeric_limits<double>::infinity();
    // Starting at 0 leaves a valid index even when every distance is NaN; the strict comparison
    // below gives ties to the lower index.
    chosen = 0;
    for (std::size_t i = 0; i < planes_.size(); ++i) {
      const Quad& q = planes_[i].src;
      double dist = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < 4; ++k) dist = std::min(dist, segment_distance(p, q[k], q[(k + 1) % 4]));
      if (dist < best) {
        best = dist;
        chosen = i;
      }
    }
    uv = apply(planes_[chosen].s_inv, x, y);
  }
  const PlaneMap& pm = planes_[chosen];
  // 2. The plane's own image.
  auto q = apply(pm.d, uv[0], uv[1]);
  if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return Point{x, y};
  // 3. Pulled toward the neighbours' images along shared edges.
  const double u = std::clamp(uv[0], 0.0, 1.0), v = std::clamp(uv[1], 0.0, 1.0);
  const std::array<double, 4> weight{1.0 - v, u, v, 1.0 - u};
  const std::array<std::array<double, 2>, 4> edge_point{{{u, 0.0}, {1.0, v}, {u, 1.0}, {0.0, v}}};
  for (std::size_t k = 0; k < 4; ++k) {
    if (!pm.neighbours[k] || !(weight[k] > 0.0)) continue;
    const PlaneMap& nb = planes_[*pm.neighbours[k]];
    const auto& t = edge_point[k];
    const auto a = apply(pm.d, t[0], t[1]);
    // The crossing goes through source coordinates because each plane has its own unit square. The
    // two homographies can agree at the shared corners yet space the points between them
    // differently, hence the blend.
    const auto s = apply(pm.s, t[0], t[1]);
    const auto nuv = apply(nb.s_inv, s[0], s[1]);
    const auto b = apply(nb.d, nuv[0], nuv[1]);
    // Adds half the gap times the weight. With a at x = 200 and b at 204, this neighbour shifts x
    // by 2 on the edge, 1 at weight 0.5 and 0 at the opposite edge; seen from the other plane the
    // shift is -2, so both meet at 202.
    q[0] += weight[k] * ((a[0] + b[0]) / 2.0 - a[0]);
    q[1] += weight[k] * ((a[1] + b[1]) / 2.0 - a[1]);
  }
  return Point{q[0], q[1]};
}

}  // namespace brevanto::perspective
