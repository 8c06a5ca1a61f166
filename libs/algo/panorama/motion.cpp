/*
 * Finds how overlapping images move relative to each other. Corners and descriptors are computed
 * per image, every image pair is matched by descriptor, and a robust fit separates true matches
 * from false ones. The robust fit draws small samples, passes each to the plain least-squares or
 * library fit, and refits on the points that agree. A separate helper derives a focal length from
 * a fitted homography. Random draws are seeded from the pair's indices, so results do not depend
 * on thread timing.
 */
#include "algo/panorama/motion.hpp"

#include <algorithm>
#include <cmath>

#include "base/parallel.hpp"
#include "base/splitmix.hpp"

namespace brevanto::panorama {

namespace {

// Fewest point pairs that determine the motion, which is also the sample size in ransac_motion.
std::size_t min_sample(MotionKind k) {
  switch (k) {
    case MotionKind::Translation:
      return 1;
    case MotionKind::Rigid:
    case MotionKind::Similarity:
      return 2;
    case MotionKind::Projective:
      return 4;
  }
  return 4;
}

// Indices, in ascending order, of the pairs whose mapped source lands within `threshold` of its
// target, the limit included. Points without a finite image are never inliers.
std::vector<std::size_t> inliers_of(const Homography& h, std::span<const Pt> src, std::span<const Pt> dst,
                                    double threshold) {
  std::vector<std::size_t> out;
  const std::size_t n = std::min(src.size(), dst.size());
  for (std::size_t k = 0; k < n; ++k) {
    const auto [x, y] = h.map(src[k].first, src[k].second);
    if (!std::isfinite(x)) continue;
    const double d = std::hypot(x - dst[k].first, y - dst[k].second);
    if (d <= threshold) out.push_back(k);
  }
  return out;
}

}  // namespace

ImageFeatures detect(std::size_t width, std::size_t height, std::span<const float> luma,
                     const std::vector<bool>* mask, std::size_t budget) {
  // Corner spacing follows the longer side: 700 pixels give 10, with limits of 3 below 210 and 20
  // above 1400.
  const float spacing =
      std::clamp(static_cast<float>(std::max(width, height)) / 70.0f, 3.0f, 20.0f);
  const std::vector<features::Corner> corners = features::harris(width, height, luma, budget, mask, spacing);
  ImageFeatures out;
  out.descriptors = features::describe(width, height, luma, corners, false);
  out.points.reserve(corners.size());
  // match_pairs looks points up by descriptor index, so they must stay in corner order.
  for (const features::Corner& c : corners) out.points.emplace_back(c.x, c.y);
  out.width = width;
  out.height = height;
  return out;
}

std::vector<ImageFeatures> detect_many(std::span<const LumaImage> images, std::size_t budget) {
  std::vector<ImageFeatures> out(images.size());
  parallel::for_each_index(images.size(), 1, [&](std::size_t k) {
    const LumaImage& im = images[k];
    out[k] = detect(im.width, im.height, im.luma, im.mask ? &*im.mask : nullptr, budget);
  });
  return out;
}

// Tries every pair i < j and keeps those with enough agreeing matches. The stored motion maps
// points of image j into image i. Pairs come out in list order, (0,1), (0,2), (1,2) and so on,
// whichever task ends first.
std::vector<PairMatch> match_pairs(std::span<const ImageFeatures> images) {
  if (images.size() < 2) return {};
  std::vector<std::pair<std::size_t, std::size_t>> list;
  for (std::size_t i = 0; i < images.size(); ++i)
    for (std::size_t j = i + 1; j < images.size(); ++j) list.emplace_back(i, j);
  // One slot per pair lets the tasks write without locking; an empty slot means the pair was
  // rejected.
  std::vector<std::optional<PairMatch>> slots(list.size());
  parallel::for_each_index(list.size(), 1, [&](std::size_t p) {
    const auto [i, j] = list[p];
    const ImageFeatures& a = images[i];
    const ImageFeatures& b = images[j];
    if (a.points.size() < 6 || b.points.size() < 6) return;
    // Image j is the query side here, which is why the first index of a match belongs to b and the
    // second to a.
    const auto matches = features::match_descriptors(b.descriptors, a.descriptors, 0.8f);
    if (matches.size() < 8) return;
    std::vector<Pt> src, dst;
    src.reserve(matches.size());
    dst.reserve(matches.size());
    for (const auto& [qj, ti] : matches) {
      src.push_back(b.points[qj]);
      dst.push_back(a.points[ti]);
    }
    // Tolerance in pixels grows with image i: a longer side of 900 gives 3, with limits of 1.5 and
    // 4.
    const double threshold = std::clamp(static_cast<double>(std::max(a.width, a.height)) / 300.0, 1.5, 4.0);
    auto fitted = ransac_motion(MotionKind::Projective, src, dst, 1200, i * 131 + j, threshold);
    if (!fitted) return;
    const double m = static_cast<double>(matches.size());
    const double c = static_cast<double>(fitted->inliers.size());
    // The bar rises with the number of matches, since more matches also bring more chance
    // agreement: 100 matches need 38 inliers.
    if (!(c >= 0.3 * m + 8.0) || fitted->inliers.size() < 10) return;
    PairMatch pm;
    for (std::size_t k : fitted->inliers) {
      pm.points_i.push_back(dst[k]);
      pm.points_j.push_back(src[k]);
    }
    pm.i = i;
    pm.j = j;
    pm.motion = fitted->matrix;
    slots[p] = std::move(pm);
  });
  std::vector<PairMatch> out;
  for (auto& s : slots)
    if (s) out.push_back(std::move(*s));
  return out;
}

// Returns the motion from src to dst with the most inliers, or nothing if there are too few points
// or no sample fits well enough. The same input and seed give the same result.
std::optional<RansacResult> ransac_motion(MotionKind kind, std::span<const Pt> src, std::span<const Pt> dst,
                                          std::size_t iterations, std::uint64_t seed, double threshold) {
  const std::size_t s = min_sample(kind);
  const std::size_t n = std::min(src.size(), dst.size());
  if (n < s) return std::nullopt;
  SplitMix64 rng{seed ^ 0x5EED0FA1ULL};
  std::optional<RansacResult> best;
  std::vector<std::size_t> sample;
  std::vector<Pt> ss, sd;
  for (std::size_t it = 0; it < iterations; ++it) {
    sample.clear();
    // With exactly the minimum number of points there is only one possible sample, so no random
    // draws are made.
    if (n == s) {
      for (std::size_t k = 0; k < n; ++k) sample.push_back(k);
    } else {
      while (sample.size() < s) {
        const std::size_t k = static_cast<std::size_t>(rng.next() % n);
        // Repeated indices are drawn again; the loop ends because n is above s here.
        if (std::find(sample.begin(), sample.end(), k) == sample.end()) sample.push_back(k);
      }
    }
    ss.clear();
    sd.clear();
    for (std::size_t k : sample) {
      ss.push_back(src[k]);
      sd.push_back(dst[k]);
    }
    const std::optional<Homography> h = fit_motion(kind, ss, sd);
    if (!h) continue;
    std::vector<std::size_t> in = inliers_of(*h, src, dst, threshold);
    // Only a strictly larger set replaces the best, so the earliest sample wins a tie.
    if (!best || in.size() > best->inliers.size()) best = RansacResult{*h, std::move(in)};
  }
  if (!best || best->inliers.size() < s) return std::nullopt;
  ss.clear();
  sd.clear();
  for (std::size_t k : best->inliers) {
    ss.push_back(src[k]);
    sd.push_back(dst[k]);
  }
  // The sample fit rests on a few points; refitting on all its inliers averages their noise. The
  // refit is kept only if it loses no inliers.
  const Homography refit = fit_motion(kind, ss, sd).value_or(best->matrix);
  std::vector<std::size_t> again = inliers_of(refit, src, dst, threshold);
  if (again.size() >= best->inliers.size()) return RansacResult{refit, std::move(again)};
  return best;
}

// Fits a motion that takes src to dst, ignoring the surplus of the longer list. Translation is the
// mean offset, rigid is a rotation about the centroids without scale, and the other two go to the
// feature library.
std::optional<Homography> fit_motion(MotionKind kind, std::span<const Pt> src, std::span<const Pt> dst) {
  const std::size_t n = std::min(src.size(), dst.size());
  switch (kind) {
    case MotionKind::Translation: {
      if (n == 0) return std::nullopt;
      double tx = 0.0, ty = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        tx += dst[k].first - src[k].first;
        ty += dst[k].second - src[k].second;
      }
      return Homography{{1.0, 0.0, tx / static_cast<double>(n), 0.0, 1.0, ty / static_cast<double>(n), 0.0, 0.0, 1.0}};
    }
    case MotionKind::Rigid: {
      if (n < 2) return std::nullopt;
      double sx = 0.0, sy = 0.0, dx = 0.0, dy = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        sx += src[k].first;
        sy += src[k].second;
        dx += dst[k].first;
        dy += dst[k].second;
      }
      const double cn = static_cast<double>(n);
      sx /= cn;
      sy /= cn;
      dx /= cn;
      dy /= cn;
      double cross = 0.0, dot = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        const double ax = src[k].first - sx, ay = src[k].second - sy;
        const double bx = dst[k].first - dx, by = dst[k].second - dy;
        cross += ax * by - ay * bx;
        dot += ax * bx + ay * by;
      }
      // Summed cross and dot products give the best common angle: (1, 0) turning into (0, 1) has
      // cross 1 and dot 0, so 90 degrees. If all points coincide, both are 0 and the angle is 0.
      const double t = std::atan2(cross, dot);
      const double c = std::cos(t), s = std::sin(t);
      // The offset is chosen so that the rotated source centroid lands on the target centroid.
      return Homography{{c, -s, dx - (c * sx - s * sy), s, c, dy - (s * sx + c * sy), 0.0, 0.0, 1.0}};
    }
    case MotionKind::Similarity:
      return features::fit(features::FitKind::Similarity, src.first(n), dst.first(n));
    case MotionKind::Projective:
      return features::fit(features::FitKind::Homography, src.first(n), dst.first(n));
  }
  return std::nullopt;
}

// Assumes a camera that only rotates between the images, so the centred homography must become a
// rotation once the focal lengths are divided out. Returns nothing when no equation gives a
// positive square, as for a pure shift.
std::optional<double> focal_from_homography(const Homography& motion, std::pair<double, double> ci,
                                            std::pair<double, double> cj) {
  const Homography ti_inv{{1.0, 0.0, -ci.first, 0.0, 1.0, -ci.second, 0.0, 0.0, 1.0}};
  const Homography tj{{1.0, 0.0, cj.first, 0.0, 1.0, cj.second, 0.0, 0.0, 1.0}};
  // Moves the origin of both images to their centres, ci and cj.
  const auto& h = Homography::mul(Homography::mul(ti_inv, motion), tj).m;
  const double h00 = h[0], h01 = h[1], h02 = h[2], h10 = h[3], h11 = h[4], h12 = h[5], h20 = h[6], h21 = h[7];
  // Two equations yield the same squared focal length. Non-positive results and tiny denominators
  // are dropped; if both remain, the larger denominator wins, being less sensitive to noise.
  const auto pick = [](double d1, double c1n, double d2, double c2n) -> std::optional<double> {
    std::optional<double> c1, c2;
    if (std::fabs(d1) > 1e-12 && c1n / d1 > 0.0) c1 = c1n / d1;
    if (std::fabs(d2) > 1e-12 && c2n / d2 > 0.0) c2 = c2n / d2;
    if (c1 && c2) return std::fabs(d1) >= std::fabs(d2) ? c1 : c2;
    return c1 ? c1 : c2;
  };
  // Squared focal length of image i, from the columns of a rotation being orthogonal and equally
  // long.
  const std::optional<double> a = pick(h20 * h21, -(h00 * h01 + h10 * h11), h20 * h20 - h21 * h21,
                                       h01 * h01 + h11 * h11 - h00 * h00 - h10 * h10);
  // Squared focal length of image j, from the same rule applied to the rows.
  const std::optional<double> b = pick(h00 * h10 + h01 * h11, -h02 * h12, h00 * h00 + h01 * h01 - h10 * h10 - h11 * h11,
                                       h12 * h12 - h02 * h02);
  // Geometric mean of the two focal lengths: squares of 640000 and 810000 stand for 800 and 900
  // and give about 849.
  if (a && b) return std::pow(*a * *b, 0.25);
  if (a) return std::sqrt(*a);
  if (b) return std::sqrt(*b);
  return std::nullopt;
}

}  // namespace brevanto::panorama
