/*
 * Treats four-corner quads on an image as flat rectangles seen by a camera, and edits the image in
 * the planes' own coordinates. Vanishing points give a quad's orientation, lift turns its corners
 * into 3D points, and Scene::frame combines their side lengths with the homography from the unit
 * square. tear_off folds a new plane out of an existing one in that 3D space and projects it back
 * to a quad. paste and clone_stroke both start from frames: one warps a source surface onto a
 * plane, the other copies pixels between positions measured along the planes.
 */
#include "algo/vanishing/vanishing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "algo/transform/warp.hpp"
#include "base/numeric.hpp"

namespace brevanto::vanishing {

namespace {

using P2 = std::array<double, 2>;

// The homogeneous intersection (t, w, m) of the line through a, b with the line through c, d.
Vec3 intersect(const P2& a, const P2& b, const P2& c, const P2& d) {
  // Each line is held as the coefficients of Ax + By + C = 0, and the cross product of two such
  // triples is their common point, (t / m, w / m) in the image. Parallel lines give m = 0 and
  // leave (t, w) as their direction: (0, 0)-(1, 0) with (0, 1)-(1, 1) gives (-1, 0, 0).
  const Vec3 l1{a[1] - b[1], b[0] - a[0], a[0] * b[1] - a[1] * b[0]};
  const Vec3 l2{c[1] - d[1], d[0] - c[0], c[0] * d[1] - c[1] * d[0]};
  return {l1[1] * l2[2] - l1[2] * l2[1], l1[2] * l2[0] - l1[0] * l2[2], l1[0] * l2[1] - l1[1] * l2[0]};
}

// The vanishing points of the top/bottom and the right/left edge pairs.
std::array<Vec3, 2> vanishing_points(const Quad& q) {
  return {intersect(q[0], q[1], q[3], q[2]), intersect(q[1], q[2], q[0], q[3])};
}

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec3 normalised(const Vec3& v) {
  // The floor turns a zero vector into zeros instead of dividing by zero.
  const double l = std::max(norm(v), 1e-300);
  return {v[0] / l, v[1] / l, v[2] / l};
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// v turned by `phi` radians about the unit axis k (Rodrigues).
Vec3 rotate(const Vec3& v, const Vec3& k, double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  return add(add(scale(v, c), scale(cross(k, v), s)), scale(k, dot(k, v) * (1.0 - c)));
}

std::optional<Homography> unit_to(const Quad& q) { return Homography::rect_to_quad(0.0, 0.0, 1.0, 1.0, q); }

}  // namespace

// Puts the camera at the origin looking along z, with image offsets from (cx, cy) divided by f.
// The ray towards a vanishing point is the 3D direction of the edges that meet there, so the cross
// product of the two directions is the plane's normal. The real distance of the plane cannot be
// known from the quad, so it is fixed at 1 and the lengths are relative.
LiftedPlane VpPlane::lift(double cx, double cy, double f) const {
  const auto vps = vanishing_points(corners);
  std::array<Vec3, 2> dir{};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto [t, w, m] = vps[i];
    // The limit grows with t and w because the homogeneous triple has no fixed scale. Edges
    // parallel in the image run parallel to the image plane, hence the zero depth.
    if (std::fabs(m) < std::max(std::fabs(t) + std::fabs(w), 1.0) * 1e-9)
      dir[i] = normalised({t, w, 0.0});
    else
      dir[i] = normalised({(t / m - cx) / f, (w / m - cy) / f, 1.0});
  }
  Vec3 n = normalised(cross(dir[0], dir[1]));
  if (n[2] < 0.0) n = scale(n, -1.0);
  LiftedPlane out{{}, cx, cy, f};
  for (std::size_t k = 0; k < 4; ++k) {
    const double qx = (corners[k][0] - cx) / f, qy = (corners[k][1] - cy) / f;
    // Stretches the corner's ray (qx, qy, 1) until it meets the plane at distance 1 from the
    // camera. A plane facing the camera has normal (0, 0, 1) and s = 1, so with f = 1000 a corner
    // 500 pixels right of the centre becomes (0.5, 0, 1). The floor limits s to 1e9 when the ray
    // runs along the plane.
    const double s = 1.0 / std::max(std::fabs(n[2] + qx * n[0] + qy * n[1]), 1e-9);
    out.points[k] = {qx * s, qy * s, s};
  }
  return out;
}

// Assumes the two edge pairs are perpendicular in space. Their directions (x - cx, y - cy, f) then
// have a zero dot product, which leaves f squared = -m. Vanishing points 800 to the right and 200
// to the left of the centre give m = -160000 and a focal length of 400.
std::optional<double> VpPlane::focal(double cx, double cy) const {
  const auto vps = vanishing_points(corners);
  // A vanishing point at infinity leaves no equation for f. The negated comparisons here and on m
  // also turn NaN into no result.
  for (const Vec3& v : vps)
    if (!(std::fabs(v[2]) >= 1e-9)) return std::nullopt;
  const double m = (vps[0][0] / vps[0][2] - cx) * (vps[1][0] / vps[1][2] - cx) +
                   (vps[0][1] / vps[0][2] - cy) * (vps[1][1] / vps[1][2] - cy);
  if (!(m < -1.0)) return std::nullopt;
  return std::sqrt(-m);
}

std::optional<PlaneFrame> Scene::frame(std::size_t plane) const {
  if (plane >= planes.size()) return std::nullopt;
  const auto h = unit_to(planes[plane].corners);
  if (!h) return std::nullopt;
  // Binding to a member of the returned temporary keeps the whole lifted plane alive to the end of
  // the function. Opposite sides are averaged because the lifted quad need not be an exact
  // rectangle.
  const auto& p = planes[plane].lift(cx, cy, focal).points;
  const double w = (norm(sub(p[0], p[1])) + norm(sub(p[3], p[2]))) / 2.0;
  const double hh = (norm(sub(p[0], p[3])) + norm(sub(p[1], p[2]))) / 2.0;
  return PlaneFrame{*h, w, hh};
}

std::optional<std::size_t> Scene::plane_at(double x, double y) const {
  // Runs from the last plane to the first, so where quads overlap the one added latest wins.
  // Planes without an invertible homography are passed over.
  for (std::size_t i = planes.size(); i-- > 0;) {
    const auto h = unit_to(planes[i].corners);
    if (!h) continue;
    const auto inv = h->inverse();
    if (!inv) continue;
    const auto uv = inv->map(x, y);
    if (uv[0] >= 0.0 && uv[0] <= 1.0 && uv[1] >= 0.0 && uv[1] <= 1.0) return i;
  }
  return std::nullopt;
}

// Hinges a new plane on the given edge, with `angle_deg` between the two planes and `depth` as a
// multiple of the old plane's side next to the hinge, at least 0.05. A false result leaves the
// scene unchanged.
bool Scene::tear_off(std::size_t plane, std::size_t edge, double angle_deg, double depth) {
  if (plane >= planes.size() || edge > 3 || !std::isfinite(angle_deg) || !std::isfinite(depth)) return false;
  const auto& P = planes[plane].lift(cx, cy, focal).points;
  // The hinge A-B and the corner C next to A on the plane's other side.
  static constexpr std::array<std::array<std::size_t, 3>, 4> kHinge{{{0, 1, 3}, {1, 2, 0}, {2, 3, 1}, {3, 0, 2}}};
  const Vec3 A = P[kHinge[edge][0]], B = P[kHinge[edge][1]], C = P[kHinge[edge][2]];
  const Vec3 axis = normalised(sub(B, A));
  const double len = norm(sub(C, A));
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  // Points from the hinge away from the old plane, so an unrotated extension continues it flat.
  const Vec3 out_dir = scale(sub(C, A), -1.0 / len);
  const double ext = std::max(depth, 0.05) * len;
  // 180 degrees gives phi = 0 and a coplanar extension; 90 degrees gives a quarter turn. The fold
  // may go either way about the hinge, so both signs are tried below.
  const double phi = (180.0 - angle_deg) * std::numbers::pi / 180.0;

  struct Candidate {
    Vec3 a2, b2;
    bool valid;
  };
  auto candidate = [&](double angle) {
    const Vec3 o2 = rotate(out_dir, axis, angle);
    Candidate c{add(A, scale(o2, ext)), add(B, scale(o2, ext)), false};
    // Every corner must lie in front of the camera, because project divides by the depth.
    c.valid = A[2] > 1e-9 && B[2] > 1e-9 && c.a2[2] > 1e-9 && c.b2[2] > 1e-9;
    return c;
  };
  // How far the old plane's inner corner lies on the candidate's camera side.
  auto facing = [&](const Candidate& c) {
    Vec3 n = normalised(cross(sub(B, A), sub(c.a2, A)));
    // The camera is the origin, so a normal with a positive product with A points away from it and
    // is turned round.
    if (dot(n, A) > 0.0) n = scale(n, -1.0);
    return dot(sub(C, A), n);
  };
  const Candidate plus = candidate(phi), minus = candidate(-phi);
  const Candidate* chosen = nullptr;
  // With both folds valid, the one with the larger facing value is taken, and a tie goes to plus.
  if (plus.valid)
    chosen = minus.valid && facing(minus) > facing(plus) ? &minus : &plus;
  else if (minus.valid)
    chosen = &minus;
  if (chosen == nullptr) return false;

  // Reverses the scaling in lift with the same centre and focal length, so the hinge lands back on
  // the old quad's edge and the two planes share it.
  auto project = [&](const Vec3& v) { return P2{cx + focal * v[0] / v[2], cy + focal * v[1] / v[2]}; };
  const P2 a = project(A), b = project(B), a2 = project(chosen->a2), b2 = project(chosen->b2);
  Quad q{};
  // Keeps the corner order that vanishing_points and frame rely on, with the hinge as the side
  // opposite the torn edge: a plane torn off the top has a and b as its bottom corners.
  switch (edge) {
    case kTop: q = {a2, b2, b, a}; break;
    case kRight: q = {a, a2, b2, b}; break;
    case kBottom: q = {b, a, a2, b2}; break;
    default: q = {b2, b, a, a2}; break;
  }
  for (const auto& c : q)
    if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return false;
  planes.push_back(VpPlane{q});
  return true;
}

namespace {
// The largest area a paste may cover: 2^30 pixels.
constexpr double kMaxPastePixels = 1073741824.0;
}  // namespace

// `at` is where the rectangle's (x0, y0) corner lands in the plane's unit coordinates, and `width`
// is the paste's width as a fraction of the plane's. Geometry that cannot be used gives an empty
// optional; the error is kept for allocation failures and oversized results.
std::expected<std::optional<Surface>, AllocationError> paste(const Scene& scene, std::size_t plane,
                                                             const Surface& source, const Rect& rect,
                                                             std::array<double, 2> at, double width) {
  const auto fr = scene.frame(plane);
  if (!fr || rect.is_empty()) return std::optional<Surface>();
  const double ws = rect.width();
  // The factor width / height of the frame keeps the source's proportions. For a 200 x 100
  // rectangle at width 0.5 on a plane twice as wide as high, su = 0.0025 and sv = 0.005, covering
  // 0.5 by 0.5 of the plane, which is again 2 to 1.
  const double su = width / ws, sv = width * (fr->width / fr->height) / ws;
  if (!std::isfinite(su) || !std::isfinite(sv)) return std::optional<Surface>();
  // Source pixels to plane coordinates, then onto the image.
  const Homography to_plane{{su, 0.0, at[0] - su * rect.x0, 0.0, sv, at[1] - sv * rect.y0, 0.0, 0.0, 1.0}};
  // Only the plane's box is drawn: a paste wider than the plane (up to ten times, as callers
  // allow) would otherwise fill a hundred times the plane's pixels only to clear them.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [u, v] : {std::array<double, 2>{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
    const auto p = fr->h.map(u, v);
    x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return std::optional<Surface>();
  // Converting an out-of-range double to an integer is undefined, so the bounds are clamped before
  // the cast.
  constexpr double kLo = -2147483648.0, kHi = 2147483647.0;
  const Rect clip{static_cast<std::int32_t>(std::clamp(std::floor(x0) - 1.0, kLo, kHi)),
                  static_cast<std::int32_t>(std::clamp(std::floor(y0) - 1.0, kLo, kHi)),
                  static_cast<std::int32_t>(std::clamp(std::ceil(x1) + 1.0, kLo, kHi)),
                  static_cast<std::int32_t>(std::clamp(std::ceil(y1) + 1.0, kLo, kHi))};
  const Homography onto = Homography::mul(fr->h, to_plane);
  // The pasted quad's box within the plane's: beyond 2^30 pixels it is refused before
  // anything is allocated, as the transforms refuse results of that size.
  double qx0 = INFINITY, qy0 = INFINITY, qx1 = -INFINITY, qy1 = -INFINITY;
  for (const auto& [x, y] : {std::array<double, 2>{double(rect.x0), double(rect.y0)}, {double(rect.x1), double(rect.y0)},
                             {double(rect.x1), double(rect.y1)}, {double(rect.x0), double(rect.y1)}}) {
    const auto p = onto.map(x, y);
    qx0 = std::min(qx0, p[0]), qy0 = std::min(qy0, p[1]), qx1 = std::max(qx1, p[0]), qy1 = std::max(qy1, p[1]);
  }
  const double cover_w = std::min<double>(clip.x1, qx1) - std::max<double>(clip.x0, qx0);
  const double cover_h = std::min<double>(clip.y1, qy1) - std::max<double>(clip.y0, qy0);
  // Both extents must be positive: boxes apart on both axes give two negative numbers with a
  // positive product.
  if (cover_w > 0.0 && cover_h > 0.0 && cover_w * cover_h > kMaxPastePixels)
    return std::unexpected(AllocationError::too_large());
  auto warped = transform::warp(source, rect, onto, transform::Interp::Bicubic, clip);
  if (!warped) return std::unexpected(warped.error());
  Surface out = std::move(*warped);
  // Clipped to the plane.
  const Rect b = out.content_bounds();
  if (!b.is_empty()) {
    const auto inv = fr->h.inverse();
    auto px = out.try_read_region(b);
    if (!px) return std::unexpected(px.error());
    const std::size_t n = out.channels();
    const std::size_t w = static_cast<std::size_t>(b.width());
    for (std::int32_t y = b.y0; y < b.y1; ++y)
      for (std::int32_t x = b.x0; x < b.x1; ++x) {
        bool inside = false;
        if (inv) {
          // Tests the pixel's centre, the point at which the warp samples it. Without an inverse
          // no pixel counts as inside.
          const auto uv = inv->map(x + 0.5, y + 0.5);
          inside = uv[0] >= 0.0 && uv[0] <= 1.0 && uv[1] >= 0.0 && uv[1] <= 1.0;
        }
        // Only the last channel, the alpha, is cleared; the colour values stay.
        if (!inside) (*px)[((static_cast<std::size_t>(y - b.y0)) * w + static_cast<std::size_t>(x - b.x0)) * n + n - 1] = 0.0f;
      }
    if (auto st = out.try_write_region(b, *px); !st) return std::unexpected(st.error());
    out.prune();
  }
  return std::optional<Surface>(std::move(out));
}

namespace {

// A plane's frame with an invertible homography.
struct Metric {
  PlaneFrame f;
  Homography inv;

  // Image position to lengths along the plane. Scaling u and v by the lifted side lengths makes
  // both axes use one unit, so a circle here is round on the plane and foreshortened in the image;
  // to_image goes back.
  P2 of(double x, double y) const {
    const auto uv = inv.map(x, y);
    return {f.width * uv[0], f.height * uv[1]};
  }
  P2 to_image(const P2& m) const { return f.h.map(m[0] / f.width, m[1] / f.height); }
};

std::optional<Metric> metric(const Scene& scene, std::size_t plane) {
  const auto f = scene.frame(plane);
  if (!f) return std::nullopt;
  const auto inv = f->h.inverse();
  if (!inv) return std::nullopt;
  return Metric{*f, *inv};
}

}  // namespace

// Paints one soft round dab per point and returns how many were written. Both planes are chosen
// once, from the source point and the first stroke point, and later points stay in the first
// point's plane even when they leave its quad.
std::size_t clone_stroke(const Scene& scene, Surface& target, std::array<double, 2> source,
                         std::span<const std::array<double, 2>> points, double diameter, double hardness,
                         double opacity) {
  if (points.empty()) return 0;
  const auto sp = scene.plane_at(source[0], source[1]);
  const auto dp = scene.plane_at(points[0][0], points[0][1]);
  if (!sp || !dp) return 0;
  const auto src = metric(scene, *sp), dst = metric(scene, *dp);
  if (!src || !dst) return 0;
  const P2 d0 = dst->of(points[0][0], points[0][1]);
  const P2 anchor = src->of(source[0], source[1]);
  // The radius is measured once, half a diameter to the right of the first point, and then held in
  // plane units, so dabs change size in the image as the stroke moves in depth.
  const P2 edge = dst->of(points[0][0] + diameter / 2.0, points[0][1]);
  const double r = std::max(std::hypot(edge[0] - d0[0], edge[1] - d0[1]), 1e-9);
  if (!std::isfinite(r)) return 0;
  // Stopping at 0.99 keeps the divisor 1 - h in the falloff above zero.
  const double h = std::clamp(std::isfinite(hardness) ? hardness : 0.0, 0.0, 0.99);
  // Source pixels are read from here while dabs go to target, so a stroke crossing its own source
  // does not copy its own paint.
  const Surface snapshot = target;
  const std::size_t n = target.channels();
  std::vector<float> s00(n), s10(n), s01(n), s11(n);

  std::size_t count = 0;
  for (const auto& p : points) {
    const P2 c = dst->of(p[0], p[1]);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int k = 0; k < 16; ++k) {
      const double a = 2.0 * std::numbers::pi * k / 16.0;
      const P2 q = dst->to_image({c[0] + r * std::cos(a), c[1] + r * std::sin(a)});
      x0 = std::fmin(x0, q[0]);
      y0 = std::fmin(y0, q[1]);
      x1 = std::fmax(x1, q[0]);
      y1 = std::fmax(y1, q[1]);
    }
    // fmin and fmax skip NaN, so a bound stays infinite if no point gave a number; such a dab is
    // dropped.
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) continue;
    if (x1 - x0 > 4096.0 || y1 - y0 > 4096.0) continue;
    const Rect box{sat_i32(std::floor(x0)), sat_i32(std::floor(y0)), sat_i32(std::ceil(x1) + 1.0),
                   sat_i32(std::ceil(y1) + 1.0)};
    // Rounding outwards can pass the limit again: a span from 0.5 to 4096.5 becomes a box from 0
    // to 4098.
    if (box.is_empty() || box.width() > 4096 || box.height() > 4096) continue;
    // Read from target, not the snapshot, so overlapping dabs build on one another.
    std::vector<float> px = target.read_region(box);
    bool any = false;
    const std::size_t bw = static_cast<std::size_t>(box.width());
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x) {
        const P2 m = dst->of(x + 0.5, y + 0.5);
        const double d = std::hypot(m[0] - c[0], m[1] - c[1]) / r;
        if (!(d < 1.0)) continue;
        any = true;
        // Carries the offset from the stroke's first point over to the source plane. With d0 = (2,
        // 1) and anchor = (5, 1), a pixel at (2.5, 1) reads from (5.5, 1).
        const P2 q0 = src->to_image({anchor[0] + m[0] - d0[0], anchor[1] + m[1] - d0[1]});
        // Pixel centres sit at half coordinates: a position of 10.5 becomes 10 with a fraction of
        // 0, which is exactly pixel 10.
        const double qx = q0[0] - 0.5, qy = q0[1] - 0.5;
        if (!std::isfinite(qx) || !std::isfinite(qy)) continue;
        const double fx0 = std::floor(qx), fy0 = std::floor(qy);
        const std::int32_t ix = sat_i32(fx0), iy = sat_i32(fy0);
        const double fx = qx - fx0, fy = qy - fy0;
        snapshot.read_pixel(ix, iy, s00);
        snapshot.read_pixel(ix + 1, iy, s10);
        snapshot.read_pixel(ix, iy + 1, s01);
        snapshot.read_pixel(ix + 1, iy + 1, s11);
        // Full strength up to h, then a smooth fall to 0 at the rim. With h = 0.5 and d = 0.75, a
        // is 0.5 and the weight is half the opacity.
        const double a = d <= h ? 1.0 : 1.0 - (d - h) / (1.0 - h);
        const double weight = opacity * a * a * (3.0 - 2.0 * a);
        float* t = px.data() + (static_cast<std::size_t>(y - box.y0) * bw + static_cast<std::size_t>(x - box.x0)) * n;
        for (std::size_t ch = 0; ch < n; ++ch) {
          const double s = (1.0 - fy) * ((1.0 - fx) * s00[ch] + fx * s10[ch]) + fy * ((1.0 - fx) * s01[ch] + fx * s11[ch]);
          t[ch] = static_cast<float>(t[ch] + weight * (s - t[ch]));
        }
      }
    // A dab with no pixel centre inside its circle is neither written nor counted.
    if (any) {
      target.write_region(box, px);
      ++count;
    }
  }
  return count;
}

}  // namespace brevanto::vanishing
