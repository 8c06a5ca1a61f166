/*
 * Finds corners in a luminance plane, describes the patch around each as 256 bits, pairs the
 * descriptors of two images and fits a motion model to point pairs. Data runs from harris through
 * describe to match_descriptors, whose index pairs refer to the order of the descriptors, and so
 * to the order of the corners passed to describe; the caller turns them into the point lists that
 * fit takes. blur serves both harris_response and describe, and least_squares solves the
 * similarity and homography cases of fit. The state kept between calls is the constant table
 * behind pairs(). Parallel loops write to separate rows, column bands or result slots, so they
 * need no locks.
 */
#include "algo/features/features.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/parallel.hpp"
#include "base/splitmix.hpp"

namespace brevanto::features {

namespace {

// IEEE 754 total order key of a 32-bit float: larger keys for larger values, NaN placed.
std::int32_t total_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // The bits of negative floats grow as the value falls, so the lower 31 are flipped to reverse
  // their order while the sign bit keeps them below the positives. -0.0 becomes -1 and +0.0 stays
  // 0, which makes the order strict even between the two zeros.
  return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

// Two 3-wide boxes in a row weigh five neighbours 1, 2, 3, 2, 1 (over 9) along each axis, a cheap
// approximation of a Gaussian window.
std::vector<float> box3_twice(const std::vector<float>& plane, std::size_t w, std::size_t h) {
  std::vector<float> once = blur(blur(plane, w, h, 1, true), w, h, 1, false);
  return blur(blur(once, w, h, 1, true), w, h, 1, false);
}

}  // namespace

std::vector<float> blur(std::span<const float> image, std::size_t width, std::size_t height, std::size_t r,
                        bool horizontal) {
  std::vector<float> out(width * height, 0.0f);
  // Must come before the grain computation, which divides by width, and before clampi, whose upper
  // bound n - 1 would be -1 for an empty side.
  if (width == 0 || height == 0) return out;
  const double norm = 1.0 / static_cast<double>(2 * r + 1);
  const auto rr = static_cast<std::ptrdiff_t>(r);
  const auto clampi = [](std::ptrdiff_t k, std::size_t n) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, static_cast<std::ptrdiff_t>(n) - 1));
  };
  if (horizontal) {
    // One running sum per row, rows in parallel.
    parallel::for_ranges(height, std::max<std::size_t>(1, 16384 / width), [&](std::size_t y0, std::size_t y1) {
      for (std::size_t y = y0; y < y1; ++y) {
        const float* in = image.data() + y * width;
        float* o = out.data() + y * width;
        double sum = 0.0;
        // Seeds the window centred on sample 0. With r = 1 this is in[0] + in[0] + in[1], the edge
        // sample standing in for the one outside.
        for (std::ptrdiff_t k = -rr; k <= rr; ++k) sum += in[clampi(k, width)];
        for (std::size_t k = 0; k < width; ++k) {
          o[k] = static_cast<float>(sum * norm);
          const auto ik = static_cast<std::ptrdiff_t>(k);
          // Slides the window from centre k to k + 1: sample k + r + 1 enters and k - r leaves.
          // The sum is a double because its rounding error is carried along the whole row. A NaN
          // or infinity that enters spoils the rest of the row, since subtracting it again leaves
          // NaN.
          sum += in[clampi(ik + rr + 1, width)];
          sum -= in[clampi(ik - rr, width)];
        }
      }
    });
    return out;
  }
  // One running sum per column, kept for a band of columns while the rows go down (the same
  // additions in the same order as a column walked alone), bands in parallel.
  constexpr std::size_t kBand = 256;
  // Rounds up so that a partial last band is covered: width 600 gives 3 bands, the last 88 columns
  // wide.
  const std::size_t bands = (width + kBand - 1) / kBand;
  parallel::for_ranges(bands, 1, [&](std::size_t b0, std::size_t b1) {
    std::vector<double> sum(kBand);
    for (std::size_t b = b0; b < b1; ++b) {
      const std::size_t x0 = b * kBand, n = std::min(kBand, width - x0);
      // The buffer is reused by every band of this range, so the sums of the previous band have to
      // be cleared.
      std::fill(sum.begin(), sum.end(), 0.0);
      for (std::ptrdiff_t k = -rr; k <= rr; ++k) {
        const float* in = image.data() + clampi(k, height) * width + x0;
        for (std::size_t i = 0; i < n; ++i) sum[i] += in[i];
      }
      for (std::size_t k = 0; k < height; ++k) {
        float* o = out.data() + k * width + x0;
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<float>(sum[i] * norm);
        const auto ik = static_cast<std::ptrdiff_t>(k);
        const float* add = image.data() + clampi(ik + rr + 1, height) * width + x0;
        const float* sub = image.data() + clampi(ik - rr, height) * width + x0;
        for (std::size_t i = 0; i < n; ++i) {
          sum[i] += add[i];
          sum[i] -= sub[i];
        }
      }
    }
  });
  return out;
}

std::vector<float> harris_response(std::span<const float> p, std::size_t w, std::size_t h) {
  std::vector<float> xx(w * h, 0.0f), yy(w * h, 0.0f), xy(w * h, 0.0f);
  // Without this, h - 2 below would wrap round to a huge row count.
  if (h < 3) return std::vector<float>(w * h, 0.0f);
  parallel::for_each_index(h - 2, std::max<std::size_t>(1, 16384 / std::max<std::size_t>(w, 1)), [&](std::size_t row) {
    const std::size_t y = row + 1;
    // Written as x + 1 < w rather than x < w - 1 so that a width of 0 does not wrap. The skipped
    // border keeps the zeros the planes were filled with.
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const auto q = [&](std::size_t cx, std::size_t cy) { return p[cy * w + cx]; };
      const float gx = (q(x + 1, y - 1) + 2.0f * q(x + 1, y) + q(x + 1, y + 1)) -
                       (q(x - 1, y - 1) + 2.0f * q(x - 1, y) + q(x - 1, y + 1));
      const float gy = (q(x - 1, y + 1) + 2.0f * q(x, y + 1) + q(x + 1, y + 1)) -
                       (q(x - 1, y - 1) + 2.0f * q(x, y - 1) + q(x + 1, y - 1));
      xx[y * w + x] = gx * gx;
      yy[y * w + x] = gy * gy;
      xy[y * w + x] = gx * gy;
    }
  });
  const std::vector<float> sxx = box3_twice(xx, w, h);
  const std::vector<float> syy = box3_twice(yy, w, h);
  const std::vector<float> sxy = box3_twice(xy, w, h);
  std::vector<float> r(w * h);
  // With smoothed products of 1 and 1 and no cross term the score is 1 - 0.04 * 4 = 0.84; a
  // straight edge with only sxx = 1 scores -0.04, and a flat area 0. Positive values therefore
  // mark gradients in two directions.
  for (std::size_t i = 0; i < w * h; ++i) {
    const float tr = sxx[i] + syy[i];
    r[i] = sxx[i] * syy[i] - sxy[i] * sxy[i] - 0.04f * tr * tr;
  }
  return r;
}

std::vector<Corner> harris(std::size_t width, std::size_t height, std::span<const float> image,
                           std::size_t max_count, const std::vector<bool>* mask, float min_distance) {
  if (width <= 32 || height <= 32 || image.size() < width * height) return {};
  const std::vector<float> r = harris_response(image, width, height);
  float m = -std::numeric_limits<float>::infinity();
  // NaN responses are passed over here. A flat image has no positive maximum and yields no
  // corners.
  for (float v : r)
    if (!std::isnan(v) && v > m) m = v;
  if (!(m > 0.0f)) return {};
  const float t = 0.01f * m;
  std::vector<Corner> cand;
  // Keeps 16 pixels free on every side: a height of 33 leaves only y = 16. The neighbour reads
  // below need no bounds check because of this margin.
  for (std::size_t y = 16; y + 17 <= height; ++y)
    for (std::size_t x = 16; x + 17 <= width; ++x) {
      const float v = r[y * width + x];
      // The negated comparison also rejects NaN.
      if (!(v >= t)) continue;
      bool peak = true;
      for (int dy = -1; dy <= 1 && peak; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          // Only a strictly larger neighbour disqualifies, so all pixels of an equal-valued
          // plateau stay candidates; the spacing test further down thins them out when
          // min_distance is above 1.
          if (r[(y + dy) * width + (x + dx)] > v) {
            peak = false;
            break;
          }
        }
      if (!peak) continue;
      // The mask is indexed like the image and must hold width * height flags.
      if (mask != nullptr) {
        bool usable = true;
        for (int dy = -15; dy <= 15 && usable; dy += 5)
          for (int dx = -15; dx <= 15; dx += 5) {
            const auto px = static_cast<std::ptrdiff_t>(x) + dx;
            const auto py = static_cast<std::ptrdiff_t>(y) + dy;
            if (px < 0 || py < 0 || px >= static_cast<std::ptrdiff_t>(width) ||
                py >= static_cast<std::ptrdiff_t>(height) ||
                !(*mask)[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)]) {
              usable = false;
              break;
            }
          }
        if (!usable) continue;
      }
      cand.push_back(Corner{static_cast<float>(x), static_cast<float>(y), v});
    }
  // Score, then row, then column orders the candidates completely, so the greedy selection below
  // gives a reproducible result. Comparing integer keys keeps the ordering valid for any float.
  std::stable_sort(cand.begin(), cand.end(), [](const Corner& a, const Corner& b) {
    const std::int32_t ka = total_key(a.score), kb = total_key(b.score);
    if (ka != kb) return ka > kb;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
  });
  // Cells are at least min_distance wide, so a kept corner that is too close can lie only in the
  // candidate's own cell or one of its eight neighbours. The floor of 1 prevents division by zero
  // and an oversized grid.
  const float d = std::fmax(min_distance, 1.0f);
  const auto gw = static_cast<std::size_t>(std::ceil(static_cast<float>(width) / d));
  const auto gh = static_cast<std::size_t>(std::ceil(static_cast<float>(height) / d));
  // The extra row and column make gw and gh valid indices, which the clipped neighbour loops below
  // rely on. For width 100 and d = 30, gw is 4 and x = 83 falls in column 2.
  std::vector<std::vector<std::pair<float, float>>> grid((gw + 1) * (gh + 1));
  std::vector<Corner> out;
  for (const Corner& c : cand) {
    // Candidates arrive strongest first, so stopping here drops only weaker ones.
    if (out.size() >= max_count) break;
    const auto cx = static_cast<std::size_t>(std::floor(c.x / d));
    const auto cy = static_cast<std::size_t>(std::floor(c.y / d));
    bool near = false;
    for (std::size_t gy = cy == 0 ? 0 : cy - 1; gy <= std::min(cy + 1, gh) && !near; ++gy)
      for (std::size_t gx = cx == 0 ? 0 : cx - 1; gx <= std::min(cx + 1, gw) && !near; ++gx)
        for (const auto& [kx, ky] : grid[gy * (gw + 1) + gx])
          if (std::hypot(kx - c.x, ky - c.y) < min_distance) {
            near = true;
            break;
          }
    if (near) continue;
    grid[cy * (gw + 1) + cx].emplace_back(c.x, c.y);
    out.push_back(c);
  }
  return out;
}

const std::array<TestPair, 256>& pairs() {
  // Initialisation of a function-local static is thread-safe, so concurrent first callers get one
  // finished table.
  static const std::array<TestPair, 256> table = [] {
    std::array<TestPair, 256> t{};
    SplitMix64 rng{0x0B21EF00ULL};
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    const auto uniform = [&rng] { return static_cast<double>(rng.next() >> 11) * 0x1.0p-53; };
    for (std::size_t k = 0; k < 256; ++k)
      for (std::size_t e = 0; e < 4; ++e) {
        // u1 is drawn before u2, in separate statements, to fix the sequence. Changing the order
        // or number of draws alters the table, and descriptors made with different tables cannot
        // be compared.
        const double u1 = uniform();
        const double u2 = uniform();
        // The Box-Muller transform turns two uniform draws into one normal deviate. The lower
        // limit on u1 avoids the logarithm of 0.
        const double v = std::sqrt(-2.0 * std::log(std::fmax(u1, 1e-12))) * std::cos(2.0 * std::numbers::pi * u2) *
                         31.0 / 5.0;
        t[k][e] = static_cast<float>(std::clamp(v, -13.0, 13.0));
      }
    return t;
  }();
  return table;
}

std::vector<Descriptor256> describe(std::size_t width, std::size_t height, std::span<const float> image,
                                    std::span<const Corner> corners, bool upright) {
  std::vector<Descriptor256> out(corners.size());
  // An image that is too small still yields one all-zero descriptor per corner, so indices keep
  // lining up with corners.
  if (width == 0 || height == 0 || image.size() < width * height) return out;
  const std::vector<float> p = blur(blur(image, width, height, 2, true), width, height, 2, false);
  // Rounds to the nearest pixel and repeats the edge. The clamp is needed even for corners from
  // harris: an offset of (13, 13) is about 18.4 long and can, once rotated, reach past the
  // 16-pixel margin.
  const auto sample = [&](float x, float y) {
    const double rx = std::clamp(std::round(static_cast<double>(x)), 0.0, static_cast<double>(width - 1));
    const double ry = std::clamp(std::round(static_cast<double>(y)), 0.0, static_cast<double>(height - 1));
    return p[static_cast<std::size_t>(ry) * width + static_cast<std::size_t>(rx)];
  };
  const auto& table = pairs();
  for (std::size_t c = 0; c < corners.size(); ++c) {
    const float x = corners[c].x, y = corners[c].y;
    float sn = 0.0f, cs = 1.0f;
    if (!upright) {
      // First moments of intensity over a disc of radius 15 (15 * 15 = 225); their direction
      // points from the corner to the patch's centroid. The disc, unlike a square, covers the same
      // area however the patch is turned.
      float m10 = 0.0f, m01 = 0.0f;
      for (int j = -15; j <= 15; ++j)
        for (int k = -15; k <= 15; ++k) {
          if (k * k + j * j > 225) continue;
          const float i = sample(x + static_cast<float>(k), y + static_cast<float>(j));
          m10 += i * static_cast<float>(k);
          m01 += i * static_cast<float>(j);
        }
      const float theta = std::atan2(m01, m10);
      sn = std::sin(theta);
      cs = std::cos(theta);
    }
    Descriptor256& d = out[c];
    for (std::size_t i = 0; i < 256; ++i) {
      const auto& [ax, ay, bx, by] = table[i];
      // Rotates both offsets by theta, so that the tests turn with the patch. At 90 degrees the
      // offset (1, 0) becomes (0, 1).
      const float pa = sample(x + cs * ax - sn * ay, y + sn * ax + cs * ay);
      const float pb = sample(x + cs * bx - sn * by, y + sn * bx + cs * by);
      // Equal samples leave the bit 0. Test 70 sets bit 6 of word 1.
      if (pa < pb) d.words[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }
  return out;
}

unsigned hamming(const Descriptor256& a, const Descriptor256& b) {
  unsigned n = 0;
  for (std::size_t i = 0; i < 4; ++i) n += static_cast<unsigned>(std::popcount(a.words[i] ^ b.words[i]));
  return n;
}

std::vector<std::pair<std::size_t, std::size_t>> match_descriptors(std::span<const Descriptor256> query,
                                                                   std::span<const Descriptor256> train,
                                                                   float ratio) {
  constexpr unsigned kNone = std::numeric_limits<unsigned>::max();
  std::vector<std::optional<std::size_t>> chosen(query.size());
  parallel::for_each_index(query.size(), 1, [&](std::size_t i) {
    // kNone means no candidate yet; real distances go up to 256 and cannot collide with it.
    unsigned best = kNone, second = kNone;
    std::size_t at = 0;
    for (std::size_t t = 0; t < train.size(); ++t) {
      const unsigned d = hamming(query[i], train[t]);
      // The strict comparison gives ties to the lowest train index; the equal distance then lands
      // in second and counts in the ratio test.
      if (d < best) {
        second = best;
        best = d;
        at = t;
      } else if (d < second) {
        second = d;
      }
    }
    if (best == kNone || best > 80) return;
    // With ratio 0.8 and a second-best of 50 the limit is 40: a best of 45 is ambiguous and
    // dropped, 30 passes. Two exact matches at distance 0 pass too, since 0 < 0 is false.
    if (second != kNone && ratio * static_cast<float>(second) < static_cast<float>(best)) return;
    unsigned back = kNone;
    std::size_t back_at = 0;
    // The reverse scan runs only for pairs that passed the cheaper tests. Each train descriptor
    // has one best query, ties going to the lowest index, so no train index appears twice in the
    // result.
    for (std::size_t q = 0; q < query.size(); ++q) {
      const unsigned d = hamming(query[q], train[at]);
      if (d < back) {
        back = d;
        back_at = q;
      }
    }
    if (back_at == i) chosen[i] = at;
  });
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) out.emplace_back(i, *chosen[i]);
  return out;
}

std::optional<std::vector<double>> least_squares(std::span<const LsRow> rows, std::size_t n) {
  // Accumulates A^T A in a and A^T rhs in b, row by row. Coefficients missing from a short row
  // count as 0, and those beyond n are ignored.
  std::vector<double> a(n * n, 0.0), b(n, 0.0);
  for (const LsRow& row : rows) {
    for (std::size_t i = 0; i < n; ++i) {
      const double ci = i < row.coefs.size() ? row.coefs[i] : 0.0;
      if (ci == 0.0) continue;
      for (std::size_t k = 0; k < n; ++k) a[i * n + k] += ci * (k < row.coefs.size() ? row.coefs[k] : 0.0);
      b[i] += ci * row.rhs;
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t pivot = j;
    double best = std::fabs(a[j * n + j]);
    for (std::size_t k = j + 1; k < n; ++k)
      if (std::fabs(a[k * n + j]) >= best) {
        best = std::fabs(a[k * n + j]);
        pivot = k;
      }
    // Written negated so that a NaN pivot is refused as well. The limit is absolute, so it depends
    // on the scale of the coefficients.
    if (!(best >= 1e-12)) return std::nullopt;
    if (pivot != j) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[j * n + c], a[pivot * n + c]);
      std::swap(b[j], b[pivot]);
    }
    for (std::size_t k = j + 1; k < n; ++k) {
      const double f = a[k * n + j] / a[j * n + j];
      if (f == 0.0) continue;
      // Starting at column j is enough: the columns to its left are already eliminated and back
      // substitution never reads below the diagonal.
      for (std::size_t c = j; c < n; ++c) a[k * n + c] -= f * a[j * n + c];
      b[k] -= f * b[j];
    }
  }
  std::vector<double> x(n, 0.0);
  // Back substitution from the last unknown up; the test-then-decrement form ends after u = 0
  // without wrapping.
  for (std::size_t u = n; u-- > 0;) {
    double sum = 0.0;
    for (std::size_t c = u + 1; c < n; ++c) sum += a[u * n + c] * x[c];
    x[u] = (b[u] - sum) / a[u * n + u];
  }
  return x;
}

std::optional<Homography> fit(FitKind kind, std::span<const Pt> src, std::span<const Pt> dst) {
  const std::size_t n = std::min(src.size(), dst.size());
  switch (kind) {
    case FitKind::Translation: {
      if (src.empty() || n == 0) return std::nullopt;
      double tx = 0.0, ty = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        tx += dst[k].first - src[k].first;
        ty += dst[k].second - src[k].second;
      }
      const auto count = static_cast<double>(src.size());
      return Homography{{1.0, 0.0, tx / count, 0.0, 1.0, ty / count, 0.0, 0.0, 1.0}};
    }
    case FitKind::Similarity: {
      if (src.size() < 2 || n < 2) return std::nullopt;
      std::vector<LsRow> rows;
      rows.reserve(2 * n);
      for (std::size_t k = 0; k < n; ++k) {
        const auto [x, y] = src[k];
        // The unknowns are a, b, tx, ty in x' = a x - b y + tx and y' = b x + a y + ty, where a
        // and b combine scale and rotation. This keeps the problem linear; a = 0, b = 1 sends (1,
        // 0) to (0, 1).
        rows.push_back({{x, -y, 1.0, 0.0}, dst[k].first});
        rows.push_back({{y, x, 0.0, 1.0}, dst[k].second});
      }
      const auto s = least_squares(rows, 4);
      if (!s) return std::nullopt;
      const auto& v = *s;
      return Homography{{v[0], -v[1], v[2], v[1], v[0], v[3], 0.0, 0.0, 1.0}};
    }
    case FitKind::Homography: {
      if (src.size() < 4 || n < 4) return std::nullopt;
      // Moves the points about their centroid and scales their mean distance to sqrt(2). Raw pixel
      // coordinates would put products of very different size into the normal equations and lose
      // precision. Coincident points keep scale 1 instead of dividing by 0.
      const auto normaliser = [n](std::span<const Pt> pts, std::size_t divide) {
        double cx = 0.0, cy = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
          cx += pts[k].first;
          cy += pts[k].second;
        }
        cx /= static_cast<double>(divide);
        cy /= static_cast<double>(divide);
        double mean = 0.0;
        for (std::size_t k = 0; k < n; ++k) mean += std::hypot(pts[k].first - cx, pts[k].second - cy);
        mean /= static_cast<double>(divide);
        const double s = mean > 1e-12 ? std::numbers::sqrt2 / mean : 1.0;
        return Homography{{s, 0.0, -s * cx, 0.0, s, -s * cy, 0.0, 0.0, 1.0}};
      };
      const Homography ts = normaliser(src, src.size());
      const Homography td = normaliser(dst, std::max<std::size_t>(dst.size(), 1));
      std::vector<LsRow> rows;
      rows.reserve(2 * n);
      for (std::size_t k = 0; k < n; ++k) {
        const double x = ts.m[0] * src[k].first + ts.m[2], y = ts.m[4] * src[k].second + ts.m[5];
        const double X = td.m[0] * dst[k].first + td.m[2], Y = td.m[4] * dst[k].second + td.m[5];
        // Comes from X = (v0 x + v1 y + v2) / (v6 x + v7 y + 1) multiplied by its denominator.
        // Fixing the last matrix element at 1 leaves eight unknowns, hence at least four pairs at
        // two rows each.
        rows.push_back({{x, y, 1.0, 0.0, 0.0, 0.0, -X * x, -X * y}, X});
        rows.push_back({{0.0, 0.0, 0.0, x, y, 1.0, -Y * x, -Y * y}, Y});
      }
      const auto s = least_squares(rows, 8);
      if (!s) return std::nullopt;
      const auto& v = *s;
      const Homography hn{{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 1.0}};
      const std::optional<Homography> td_inv = td.inverse();
      if (!td_inv) return std::nullopt;
      // Undoes the normalisation: ts brings a source point into normalised space, hn maps it
      // there, and the inverse of td returns it to destination coordinates.
      Homography h = Homography::mul(Homography::mul(*td_inv, hn), ts);
      // The product's last element is generally not 1, so the matrix is divided by it; a value
      // near 0 or NaN cannot be scaled and gives none.
      if (!(std::fabs(h.m[8]) > 1e-12)) return std::nullopt;
      const double k = h.m[8];
      for (double& e : h.m) e /= k;
      return h;
    }
  }
  return std::nullopt;
}

}  // namespace brevanto::features
