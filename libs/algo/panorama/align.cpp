/*
 * Finds where each image of a panorama lies on a shared plane, cylinder or sphere. align settles a
 * starting focal length and chooses the layout; align_layout fits a motion to each matched pair,
 * chains the motions outward from a reference image, and hands the result to refine as starting
 * values. refine then adjusts all parameters together by least squares on the distances between
 * matched points. They share one flat parameter vector: a block per free image in ascending order,
 * then the distortion if used, then the log of the focal length on curved layouts.
 */
#include "algo/panorama/align.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "algo/photo_util/solve.hpp"
#include "base/parallel.hpp"

namespace brevanto::panorama {

namespace {

struct LayoutTraits {
  Projection projection;
  MotionKind kind;
};

// Auto gets the same traits as Perspective; the choice between layouts is made in align.
LayoutTraits traits(Layout l) {
  switch (l) {
    case Layout::Cylindrical:
      return {Projection::Cylinder, MotionKind::Rigid};
    case Layout::Spherical:
      return {Projection::Sphere, MotionKind::Rigid};
    case Layout::Collage:
      return {Projection::Plane, MotionKind::Similarity};
    case Layout::Reposition:
      return {Projection::Plane, MotionKind::Translation};
    case Layout::Auto:
    case Layout::Perspective:
      break;
  }
  return {Projection::Plane, MotionKind::Projective};
}

// Must agree with the number of values that matrix_of reads and align_layout inserts for each
// kind, since kappa finds its index through it.
std::size_t param_count(MotionKind k) {
  switch (k) {
    case MotionKind::Translation:
      return 2;
    case MotionKind::Rigid:
      return 3;
    case MotionKind::Similarity:
      return 4;
    case MotionKind::Projective:
      return 8;
  }
  return 8;
}

std::pair<double, double> centre_of(const ImageFeatures& f) {
  return {static_cast<double>(f.width) / 2.0, static_cast<double>(f.height) / 2.0};
}

// Angles are multiplied by f, which keeps the scale near the centre in pixels. On a cylinder with
// f = 1000, the point (1000, 100) from the centre lands at about (785.4, 70.7).
Pt projected(Pt p, std::pair<double, double> c, Projection proj, double f) {
  const double x = p.first - c.first, y = p.second - c.second;
  switch (proj) {
    case Projection::Plane:
      return {x, y};
    case Projection::Cylinder:
      return {f * std::atan2(x, f), f * y / std::hypot(x, f)};
    case Projection::Sphere:
      return {f * std::atan2(x, f), f * std::atan2(y, std::hypot(x, f))};
  }
  return {x, y};
}

// Turns a double into an integer that sorts in the same order, NaN included. Negative doubles have
// bits that grow with magnitude, so all bits but the sign are flipped: -0.0 becomes -1, just below
// +0.0 at 0.
std::int64_t total_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// m maps the centred, projected points of image j onto those of image i; inliers serves as the
// strength of the link.
struct Edge {
  std::size_t i, j, inliers;
  Homography m;
};

// Sampled inliers in raw image coordinates; entry k of one list matches entry k of the other.
struct PairData {
  std::vector<Pt> points_i, points_j;
  std::size_t i, j;
};

// The parameters and the model around them for one layout attempt.
struct Problem {
  // A view, not a copy: the caller's features must outlive the problem.
  std::span<const ImageFeatures> images;
  std::vector<PairData> data;
  // Leaves out the reference and the images that no chain of edges connects to it.
  std::vector<std::size_t> free;       // free images in ascending order
  // Also 0 for the images without parameters, so it means something only for the free ones.
  std::vector<std::size_t> offset_of;  // parameter offset per image (free ones)
  std::vector<bool> placed;
  std::size_t reference = 0;
  Homography reference_matrix;
  LayoutTraits t{};
  bool distortion = false;
  bool curved = false;
  double f0 = 1.0;
  std::size_t per_image = 0;

  // Stored as a logarithm, so any step of the solver yields a positive focal length. It has to be
  // the last parameter.
  double focal(std::span<const double> p) const { return curved ? std::exp(p.back()) : f0; }
  double kappa(std::span<const double> p) const {
    if (!distortion) return 0.0;
    // Directly after the image blocks: three free images with 3 parameters each put it at index 9.
    return p[free.size() * per_image];
  }

  Homography matrix_of(std::size_t image, std::span<const double> p) const {
    // The reference has no parameters. Holding it still pins the whole arrangement, which could
    // otherwise drift without changing the residuals.
    if (image == reference) return reference_matrix;
    const double* q = p.data() + offset_of[image];
    switch (t.kind) {
      case MotionKind::Translation:
        return Homography{{1.0, 0.0, q[0], 0.0, 1.0, q[1], 0.0, 0.0, 1.0}};
      case MotionKind::Rigid:
        return Homography{{std::cos(q[0]), -std::sin(q[0]), q[1], std::sin(q[0]), std::cos(q[0]), q[2], 0.0, 0.0, 1.0}};
      case MotionKind::Similarity:
        // q[0] and q[1] are scale times cosine and sine, so the matrix is linear in its
        // parameters: (0, 2) is a quarter turn at double size.
        return Homography{{q[0], -q[1], q[2], q[1], q[0], q[3], 0.0, 0.0, 1.0}};
      case MotionKind::Projective:
        return Homography{{q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], 1.0}};
    }
    return reference_matrix;
  }

  std::vector<std::optional<Placement>> placements(std::span<const double> p) const {
    std::vector<std::optional<Placement>> out(images.size());
    const double f = focal(p), k = kappa(p);
    for (std::size_t im = 0; im < images.size(); ++im) {
      if (!placed[im]) continue;
      const auto c = centre_of(images[im]);
      out[im] = Placement{f, {c.first, c.second}, k, matrix_of(im, p), t.projection};
    }
    return out;
  }

  // The residuals, with the priors when asked.
  void residuals(std::span<const double> p, std::vector<double>& r, bool priors = true) const {
    r.clear();
    const auto pl = placements(p);
    for (const PairData& d : data) {
      // placed doesn't change during refinement, so each call yields the same number of residuals
      // in the same order; the differences in refine depend on that.
      if (!pl[d.i] || !pl[d.j]) continue;
      const std::size_t n = std::min(d.points_i.size(), d.points_j.size());
      for (std::size_t k = 0; k < n; ++k) {
        const auto a = pl[d.i]->forward(d.points_i[k].first, d.points_i[k].second);
        const auto b = pl[d.j]->forward(d.points_j[k].first, d.points_j[k].second);
        r.push_back(a[0] - b[0]);
        r.push_back(a[1] - b[1]);
      }
    }
    if (!priors) return;
    // Draws the distortion toward 0: a value of 0.1 adds a residual of 2, as much as a 2-unit gap
    // between points.
    if (distortion) r.push_back(20.0 * kappa(p));
    // Holds the focal length near its start; doubling it adds a residual of 2 ln 2, about 1.39.
    if (curved) r.push_back(2.0 * (p.back() - std::log(f0)));
  }
};

double cost_of(const std::vector<double>& r) {
  double s = 0.0;
  for (double v : r) s += v * v;
  return s;
}

// Levenberg-Marquardt with numerical derivatives. p is replaced only by a step that lowers the
// cost, so the result is never worse than the start.
void refine(const Problem& pr, std::vector<double>& p) {
  const std::size_t m = p.size();
  std::vector<double> r;
  pr.residuals(p, r);
  double cost = cost_of(r);
  double lambda = 0.001;
  for (int iter = 0; iter < 40; ++iter) {
    const std::size_t nr = r.size();
    std::vector<std::vector<double>> cols(m);
    // Each task varies its own copy of p and fills one column of the Jacobian, so the tasks share
    // nothing they write.
    parallel::for_each_index(m, 1, [&](std::size_t k) {
      std::vector<double> q = p;
      // The step grows with the parameter, as offsets in pixels and matrix entries differ widely
      // in size: 1e-6 at 0, 1e-3 at 999.
      const double h = (std::fabs(p[k]) + 1.0) * 1e-6;
      std::vector<double> rp, rm;
      q[k] = p[k] + h;
      pr.residuals(q, rp);
      q[k] = (p[k] + h) - 2.0 * h;
      pr.residuals(q, rm);
      cols[k].resize(nr);
      for (std::size_t e = 0; e < nr; ++e) cols[k][e] = (rp[e] - rm[e]) / (2.0 * h);
    });
    // Normal equations: a is the Jacobian's transpose times itself, g the negative gradient. a is
    // symmetric, so only one half is computed and mirrored.
    std::vector<double> a(m * m, 0.0), g(m, 0.0);
    for (std::size_t x = 0; x < m; ++x) {
      for (std::size_t y = x; y < m; ++y) {
        double s = 0.0;
        for (std::size_t e = 0; e < nr; ++e) s += cols[x][e] * cols[y][e];
        a[x * m + y] = s;
        a[y * m + x] = s;
      }
      double s = 0.0;
      for (std::size_t e = 0; e < nr; ++e) s += cols[x][e] * r[e];
      g[x] = -s;
    }
    bool accepted = false;
    std::vector<double> next_p, next_r;
    double next_cost = 0.0;
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::vector<double> damped = a;
      // Larger lambda means a shorter, more cautious step. The 1e-9 keeps the diagonal positive
      // even for a parameter that moves no residual.
      for (std::size_t k = 0; k < m; ++k) damped[k * m + k] = a[k * m + k] + lambda * (a[k * m + k] + 1e-9);
      if (auto delta = photo_util::solve_dense(m, std::move(damped), g)) {
        next_p = p;
        for (std::size_t k = 0; k < m; ++k) next_p[k] += (*delta)[k];
        pr.residuals(next_p, next_r);
        next_cost = cost_of(next_r);
        // A NaN cost also fails this test, and the step is dropped.
        if (next_cost < cost) {
          accepted = true;
          break;
        }
      }
      // Reached both after a failed solve and after a step that didn't help. From 0.001, the
      // eighth attempt runs at 10000.
      lambda *= 10.0;
    }
    if (!accepted) return;
    const double old_cost = cost;
    p = std::move(next_p);
    r = std::move(next_r);
    cost = next_cost;
    // Stops once a step gains no more than about 1e-10 of the cost; the inner minimum keeps the
    // limit above zero when the cost is nearly 0.
    const double floor = r.empty() ? 1e-22 : 1e-10 * std::fmax(cost, 1e-12);
    if (old_cost - cost <= floor) return;
    lambda = std::fmax(0.3 * lambda, 1e-9);
  }
}

// Decides whether a flat layout is usable: each placed image must keep its corners in front of the
// projection, its orientation and roughly its size, and the total view must not be too wide.
bool perspective_ok(const Alignment& a, std::span<const ImageFeatures> images) {
  double min_x = std::numeric_limits<double>::infinity(), max_x = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (!a.placements[k]) continue;
    const Placement& p = *a.placements[k];
    const double w = static_cast<double>(images[k].width), h = static_cast<double>(images[k].height);
    const Point2 corners[4] = {{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}};
    Point2 mapped[4];
    for (int c = 0; c < 4; ++c) {
      const auto [u, v] = p.project(corners[c][0], corners[c][1]);
      const auto& m = p.matrix.m;
      // The divisor of the projective mapping. At or below zero the corner has passed through
      // infinity; the negated test rejects NaN as well.
      if (!(m[6] * u + m[7] * v + m[8] > 0.0)) return false;
      mapped[c] = p.forward(corners[c][0], corners[c][1]);
      min_x = std::fmin(min_x, mapped[c][0]);
      max_x = std::fmax(max_x, mapped[c][0]);
    }
    double area = 0.0;
    for (int c = 0; c < 4; ++c) {
      const Point2& s = mapped[c];
      const Point2& e = mapped[(c + 1) % 4];
      // Shoelace formula, with the sign kept: an unchanged image gives ratio 1, one doubled in
      // size 4, and a mirrored one a negative ratio, so the last two are rejected.
      area += s[0] * e[1] - s[1] * e[0];
    }
    const double ratio = 0.5 * area / (w * h);
    if (!std::isfinite(ratio) || ratio < 0.3 || ratio > 3.0) return false;
  }
  // Horizontal angle of view in radians, with a limit of 110 degrees. A width of 2.8 focal lengths
  // gives 1.90 and passes; 3 gives 1.97 and fails.
  return 2.0 * std::atan((max_x - min_x) / 2.0 / a.focal) <= 1.9198621771937625;
}

}  // namespace

std::optional<Alignment> align_layout(std::span<const ImageFeatures> images, std::span<const PairMatch> pairs,
                                      const AlignOptions& options, Layout layout, double f0) {
  Problem pr;
  pr.images = images;
  pr.t = traits(layout);
  pr.f0 = f0;
  pr.curved = pr.t.projection != Projection::Plane;
  pr.distortion = options.geometric_correction;
  pr.per_image = param_count(pr.t.kind);
  const std::size_t n = images.size();

  // 2.2 Layout edges.
  std::vector<Edge> edges;
  std::vector<std::vector<std::size_t>> kept;
  for (const PairMatch& pm : pairs) {
    if (pm.i >= n || pm.j >= n) continue;
    const auto ci = centre_of(images[pm.i]), cj = centre_of(images[pm.j]);
    std::vector<Pt> pi, pj;
    for (const Pt& q : pm.points_i) pi.push_back(projected(q, ci, pr.t.projection, f0));
    for (const Pt& q : pm.points_j) pj.push_back(projected(q, cj, pr.t.projection, f0));
    // Inlier tolerance from the longer side of image i: 400 pixels give 2, 1000 give 4, 4000 give
    // 5.
    const double threshold =
        std::clamp(static_cast<double>(std::max(images[pm.i].width, images[pm.i].height)) / 250.0, 2.0, 5.0);
    // Fitted from j to i, on points projected with the starting focal length; the spanning tree
    // below relies on this direction.
    auto fitted = ransac_motion(pr.t.kind, pj, pi, 600, pm.i * 977 + pm.j, threshold);
    if (!fitted) continue;
    const std::size_t c = fitted->inliers.size();
    const std::size_t points = std::min(pm.points_i.size(), pm.points_j.size());
    // A pair needs at least 8 inliers and at least half of its points: with 100 points, 50 are
    // enough and 49 are not.
    if (c < 8 || 2 * c < points) continue;
    edges.push_back(Edge{pm.i, pm.j, c, fitted->matrix});
    // 2.3 Observations.
    PairData d{{}, {}, pm.i, pm.j};
    // Thins the inliers evenly to at most 80, so large pairs don't dominate the refinement or slow
    // it down: 200 inliers give step 3 and 67 observations.
    const std::size_t step = std::max<std::size_t>((c + 79) / 80, 1);
    for (std::size_t k = 0; k < c; k += step) {
      const std::size_t at = fitted->inliers[k];
      d.points_i.push_back(pm.points_i[at]);
      d.points_j.push_back(pm.points_j[at]);
    }
    pr.data.push_back(std::move(d));
  }
  if (edges.empty()) return std::nullopt;

  // 2.5 Reference.
  std::vector<std::size_t> weight(n, 0);
  for (const Edge& e : edges) {
    weight[e.i] += e.inliers;
    weight[e.j] += e.inliers;
  }
  std::size_t ref = 0;
  // An index out of range is ignored, and the reference is chosen as if none had been given.
  if (options.reference && *options.reference < n) {
    ref = *options.reference;
  } else {
    const auto dist = [n](std::size_t k) {
      const std::size_t mid = n / 2;
      return k > mid ? k - mid : mid - k;
    };
    for (std::size_t k = 1; k < n; ++k) {
      // Most inliers wins, then the place nearest the middle of the sequence, then the later
      // index: of four images, 3 beats 1 when both weigh the same.
      if (weight[k] > weight[ref] || (weight[k] == weight[ref] && dist(k) <= dist(ref))) ref = k;
    }
  }
  pr.reference = ref;

  // 2.6 Spanning tree.
  std::vector<std::optional<Homography>> h(n);
  const auto cref = centre_of(images[ref]);
  pr.reference_matrix = Homography{{1.0, 0.0, cref.first, 0.0, 1.0, cref.second, 0.0, 0.0, 1.0}};
  h[ref] = pr.reference_matrix;
  // Grows the tree from the reference, each round adding the image behind the strongest edge with
  // exactly one placed end. On equal strength the earlier edge wins.
  for (;;) {
    const Edge* pick = nullptr;
    for (const Edge& e : edges) {
      if (h[e.i].has_value() == h[e.j].has_value()) continue;
      // Placing i from j needs the inverse matrix, so an edge without one can't be used in that
      // direction; this also guards the dereference below.
      if (!h[e.i] && !e.m.inverse()) continue;
      if (pick == nullptr || e.inliers > pick->inliers) pick = &e;
    }
    if (pick == nullptr) break;
    if (!h[pick->j])
      h[pick->j] = Homography::mul(*h[pick->i], pick->m);
    else
      h[pick->i] = Homography::mul(*h[pick->j], *pick->m.inverse());
  }
  pr.placed.assign(n, false);
  std::size_t placed = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (h[k]) {
      pr.placed[k] = true;
      ++placed;
    }
  // Images the tree didn't reach stay unplaced; with only the reference left there is nothing to
  // align.
  if (placed < 2) return std::nullopt;

  // 2.8 Parameters.
  std::vector<double> p;
  pr.offset_of.assign(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (!h[k] || k == ref) continue;
    pr.free.push_back(k);
    pr.offset_of[k] = p.size();
    std::array<double, 9> m = h[k]->m;
    const double s = m[8];
    // matrix_of fixes the last entry at 1, so the chained matrix is scaled to that form first.
    for (double& e : m) e /= s;
    // The reverse of matrix_of: the order of the values in each case must match what it reads.
    switch (pr.t.kind) {
      case MotionKind::Translation:
        p.insert(p.end(), {m[2], m[5]});
        break;
      case MotionKind::Rigid:
        p.insert(p.end(), {std::atan2(m[3], m[0]), m[2], m[5]});
        break;
      case MotionKind::Similarity:
        p.insert(p.end(), {m[0], m[3], m[2], m[5]});
        break;
      case MotionKind::Projective:
        p.insert(p.end(), {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]});
        break;
    }
  }
  // Distortion first, then the focal length: kappa indexes right behind the image blocks and focal
  // takes the last element.
  if (pr.distortion) p.push_back(0.0);
  if (pr.curved) p.push_back(std::log(f0));

  refine(pr, p);

  Alignment out;
  out.placements = pr.placements(p);
  for (const Edge& e : edges) out.edges.emplace_back(e.i, e.j, e.inliers);
  out.reference = ref;
  out.focal = pr.focal(p);
  out.distortion = pr.kappa(p);
  std::vector<double> r;
  // Without the priors, so that rms reflects only the distances between points.
  pr.residuals(p, r, false);
  std::size_t total = 0;
  for (const PairData& d : pr.data) total += std::min(d.points_i.size(), d.points_j.size());
  out.rms = std::sqrt(cost_of(r) / static_cast<double>(std::max<std::size_t>(total, 1)));
  out.layout = layout;
  return out;
}

std::optional<Alignment> align(std::span<const ImageFeatures> images, std::span<const PairMatch> pairs,
                               const AlignOptions& options) {
  if (pairs.empty() || images.size() < 2) return std::nullopt;
  double f0 = 0.0;
  // A focal length of 1 or less, or NaN, counts as not given and is estimated instead.
  if (options.focal && *options.focal > 1.0) {
    f0 = *options.focal;
  } else {
    double d = 0.0;
    for (const ImageFeatures& f : images) d = std::max({d, static_cast<double>(f.width), static_cast<double>(f.height)});
    std::vector<double> est;
    for (const PairMatch& pm : pairs) {
      if (pm.i >= images.size() || pm.j >= images.size()) continue;
      const auto f = focal_from_homography(pm.motion, centre_of(images[pm.i]), centre_of(images[pm.j]));
      // Drops implausible estimates: with a longest side of 4000, only values between 800 and
      // 80000 count.
      if (f && std::isfinite(*f) && *f > 0.2 * d && *f < 20.0 * d) est.push_back(*f);
    }
    std::stable_sort(est.begin(), est.end(), [](double a, double b) { return total_key(a) < total_key(b); });
    // The median resists outliers; of four estimates it is the third. Without any, the longest
    // image side stands in.
    f0 = est.empty() ? d : est[est.size() / 2];
  }
  // A layout asked for by name is used without the plausibility checks that follow.
  if (options.layout != Layout::Auto) return align_layout(images, pairs, options, options.layout, f0);
  if (auto flat = align_layout(images, pairs, options, Layout::Perspective, f0); flat && perspective_ok(*flat, images))
    return flat;
  auto cyl = align_layout(images, pairs, options, Layout::Cylindrical, f0);
  if (!cyl) return std::nullopt;
  double top = std::numeric_limits<double>::infinity(), bottom = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (!cyl->placements[k]) continue;
    const auto b = cyl->placements[k]->bounds(static_cast<double>(images[k].width), static_cast<double>(images[k].height));
    top = std::fmin(top, b[1]);
    bottom = std::fmax(bottom, b[3]);
  }
  // Height of the cylinder layout in focal lengths: at a focal length of 1000, a height of 1500
  // gives 1.5 and switches to the sphere.
  if ((bottom - top) / cyl->focal > 1.4) return align_layout(images, pairs, options, Layout::Spherical, f0);
  return cyl;
}

}  // namespace brevanto::panorama
