/*
 * Estimates the motion that lays one luma image over another and resamples the moved image with
 * it. register_ builds a pyramid of both images with levels, then runs a simplex search on each
 * level from coarse to fine, where the result of one level starts the next. Each trial vector goes
 * through cost, which turns it into a matrix, inverts it and compares the overlapping pixels. The
 * parameters are fractions of the image size or free of units, so one vector fits all levels. warp
 * uses the same inverse mapping and interpolation as cost, so its output matches what the search
 * measured.
 */
#include "algo/direct/direct.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "base/parallel.hpp"

namespace brevanto::direct {

namespace {

// The largest distance from the start, in the order of Params; the fourth is 5 degrees in radians.
// register_ applies it to the active parameters only.
constexpr std::array<double, 8> kRange{0.1, 0.1, 0.1, 0.08726646259971647, 0.05, 0.05, 0.05, 0.05};

// Indices into Params that the search may change; the others keep their start values. Similarity
// leaves out aspect (4) and shear (5), which only Projective frees.
std::vector<std::size_t> active_of(MotionKind k) {
  switch (k) {
    case MotionKind::Translation:
      return {0, 1};
    case MotionKind::Rigid:
      return {0, 1, 3};
    case MotionKind::Similarity:
      return {0, 1, 2, 3};
    case MotionKind::Projective:
      return {0, 1, 2, 3, 4, 5, 6, 7};
  }
  return {0, 1};
}

// Sorts doubles as integers, with negative values flipped below the sign bit, so NaN also gets a
// fixed place and the simplex order stays well defined.
std::int64_t total_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// An inverse matrix, row by row. affine means the bottom row is exactly 0 0 1, which lets map_row
// skip the division.
struct Inv {
  std::array<double, 9> m{};
  bool affine = false;
};

std::optional<Inv> inverse_of(const Homography& h) {
  const auto& a = h.m;
  const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
  // Written as a negated >= so that a NaN determinant is rejected along with one near zero.
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  Inv out;
  out.m = {(a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
           (a[5] * a[6] - a[3] * a[8]) / det, (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
           (a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
  out.affine = out.m[6] == 0.0 && out.m[7] == 0.0 && out.m[8] == 1.0;
  return out;
}

// Calls f(x, X, Y) for every pixel of row y mapped through the inverse.
template <class F>
void map_row(const Inv& inv, std::size_t y, std::size_t w, F&& f) {
  const auto& m = inv.m;
  const double fy = static_cast<double>(y);
  if (inv.affine) {
    // Without perspective, one step in x adds a constant to X and Y. Each row starts afresh from
    // y, so rounding does not build up across rows and rows can be mapped in any order.
    double X = m[1] * fy + m[2], Y = m[4] * fy + m[5];
    for (std::size_t x = 0; x < w; ++x) {
      f(x, X, Y);
      X += m[0];
      Y += m[3];
    }
    return;
  }
  for (std::size_t x = 0; x < w; ++x) {
    const double fx = static_cast<double>(x);
    const double q = m[6] * fx + m[7] * fy + m[8];
    // If q is zero the result is infinite or NaN; callers must test the range in a form that
    // rejects both before using X and Y.
    f(x, (m[0] * fx + m[1] * fy + m[2]) / q, (m[3] * fx + m[4] * fy + m[5]) / q);
  }
}

// Halves round up, so X = 2.5 reads column 3. The point must already lie within 0 to w - 1 and 0
// to h - 1, as there is no clamp here.
std::size_t at_nearest(double X, double Y, std::size_t w) {
  return static_cast<std::size_t>(std::floor(Y + 0.5)) * w + static_cast<std::size_t>(std::floor(X + 0.5));
}

}  // namespace

// Shear and aspect act first, then rotation and scale, all about the image centre, with the
// perspective terms in the bottom row. The denominator is 1 at the centre, so the centre moves by
// exactly (p[0] * w, p[1] * h): with w = 200 and p[0] = 0.05 that is 10 pixels. kIdentity gives
// the unit matrix.
Homography matrix_of(const Params& p, double w, double h) {
  const double cx = w / 2.0, cy = h / 2.0, s = p[2], t = p[3], r = p[6] / w, l = p[7] / h;
  const double c = std::cos(t), sn = std::sin(t);
  const double h00 = s * c + cx * r, h01 = s * (p[5] * c - p[4] * sn) + cx * l;
  const double h10 = s * sn + cy * r, h11 = s * (p[5] * sn + p[4] * c) + cy * l;
  const double h02 = cx + p[0] * w - (cx * h00 + cy * h01);
  const double h12 = cy + p[1] * h - (cx * h10 + cy * h11);
  return Homography{{h00, h01, h02, h10, h11, h12, r, l, 1.0 - cx * r - cy * l}};
}

std::vector<float> reduce(std::span<const float> plane, std::size_t w, std::size_t h) {
  const std::size_t w2 = (w + 1) / 2, h2 = (h + 1) / 2;
  constexpr double k[5] = {1.0 / 16, 4.0 / 16, 6.0 / 16, 4.0 / 16, 1.0 / 16};
  // The filter is separable: the first pass halves the columns of all h rows, the second halves
  // the rows of that result.
  std::vector<float> rows(w2 * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t j = 0; j < w2; ++j) {
      double s = 0.0;
      for (int t = 0; t < 5; ++t) {
        // Output j is centred on source column 2j. At j = 0 the taps at -2 and -1 both read column
        // 0, and since the weights sum to 1 a flat plane stays flat up to its border.
        const auto x = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(2 * j) - 2 + t, 0,
                                                  static_cast<std::ptrdiff_t>(w) - 1);
        s += k[t] * plane[y * w + static_cast<std::size_t>(x)];
      }
      rows[y * w2 + j] = static_cast<float>(s);
    }
  std::vector<float> out(w2 * h2);
  for (std::size_t i = 0; i < h2; ++i)
    for (std::size_t x = 0; x < w2; ++x) {
      double s = 0.0;
      for (int t = 0; t < 5; ++t) {
        const auto y = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(2 * i) - 2 + t, 0,
                                                  static_cast<std::ptrdiff_t>(h) - 1);
        s += k[t] * rows[static_cast<std::size_t>(y) * w2 + x];
      }
      out[i * w2 + x] = static_cast<float>(s);
    }
  return out;
}

std::vector<Lvl> levels(const LumaImage& image) {
  std::vector<Lvl> out;
  out.push_back(Lvl{image.luma, image.mask, image.width, image.height});
  // A height of 500 gives levels of 500, 250, 125 and 63; a height of 64 gives just one.
  while (out.back().height > 64 && out.back().width >= 9) {
    // This reference dies when push_back below reallocates, so next must be finished before it is
    // pushed.
    const Lvl& last = out.back();
    Lvl next;
    next.luma = reduce(last.luma, last.width, last.height);
    next.width = (last.width + 1) / 2;
    next.height = (last.height + 1) / 2;
    if (last.mask) {
      std::vector<float> m(last.mask->size());
      for (std::size_t i = 0; i < m.size(); ++i) m[i] = (*last.mask)[i] ? 1.0f : 0.0f;
      const std::vector<float> r = reduce(m, last.width, last.height);
      std::vector<bool> b(r.size());
      // The mask runs through the same filter as the luma, and a pixel stays valid if more than
      // half of its weight was. At a straight edge, a centre on the first valid column has 11/16
      // and stays; one column further out has 5/16 and goes.
      for (std::size_t i = 0; i < r.size(); ++i) b[i] = r[i] > 0.5f;
      next.mask = std::move(b);
    }
    out.push_back(std::move(next));
  }
  return out;
}

float sample(std::span<const float> plane, std::size_t w, std::size_t h, double x, double y) {
  // Weights of the four taps at -1, 0, 1 and 2 for a fraction t. At t = 0 they are 0, 1, 0, 0, so
  // whole positions return the pixel itself; at t = 0.5 they are -0.075, 0.575, 0.575, -0.075. The
  // negative ones can carry a result beyond the range of its inputs.
  const auto weights = [](double t, double* out) {
    const double third = t * 0.3333333333333333;
    out[0] = t * (t * (0.8 - third) - 0.46666667);
    out[1] = t * (t * (t - 1.8) - 0.2) + 1.0;
    out[2] = t * (t * (1.2 - t) + 0.8);
    out[3] = t * (t * (third - 0.2) - 0.13333334);
  };
  const double fx = std::floor(x), fy = std::floor(y);
  double wx[4], wy[4];
  weights(x - fx, wx);
  weights(y - fy, wy);
  const auto ix = static_cast<std::ptrdiff_t>(fx), iy = static_cast<std::ptrdiff_t>(fy);
  double total = 0.0;
  for (int r = 0; r < 4; ++r) {
    const auto row = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(iy - 1 + r, 0, static_cast<std::ptrdiff_t>(h) - 1));
    double line = 0.0;
    for (int c = 0; c < 4; ++c) {
      const auto col = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(ix - 1 + c, 0, static_cast<std::ptrdiff_t>(w) - 1));
      line += wx[c] * plane[row * w + col];
    }
    total += wy[r] * line;
  }
  return static_cast<float>(total);
}

Cost cost(const Lvl& fixed, const Lvl& moving, const Params& p) {
  const auto inv = inverse_of(matrix_of(p, static_cast<double>(moving.width), static_cast<double>(moving.height)));
  // A huge RMS instead of an error makes the simplex turn away from such parameters.
  if (!inv) return Cost{1e9, 0, 0.0};
  struct Sums {
    double a = 0, b = 0, aa = 0, bb = 0, ab = 0;
    std::size_t n = 0;
  };
  // One slot per row keeps the threads apart; adding the slots in row order afterwards fixes the
  // rounding.
  std::vector<Sums> rows(fixed.height);
  const double mw = static_cast<double>(moving.width) - 1.0, mh = static_cast<double>(moving.height) - 1.0;
  parallel::for_each_index(fixed.height, 1, [&](std::size_t y) {
    Sums s;
    map_row(*inv, y, fixed.width, [&](std::size_t x, double X, double Y) {
      if (fixed.mask && !(*fixed.mask)[y * fixed.width + x]) return;
      // Pixels mapped outside the moving image are left out rather than penalised. The negated
      // form also drops NaN, and the test must come before at_nearest and sample, which convert
      // the position to an index.
      if (!(X >= 0.0 && X <= mw && Y >= 0.0 && Y <= mh)) return;
      if (moving.mask && !(*moving.mask)[at_nearest(X, Y, moving.width)]) return;
      const double a = fixed.luma[y * fixed.width + x];
      const double b = sample(moving.luma, moving.width, moving.height, X, Y);
      s.a += a;
      s.b += b;
      s.aa += a * a;
      s.bb += b * b;
      s.ab += a * b;
      ++s.n;
    });
    rows[y] = s;
  });
  Sums t;
  for (const Sums& s : rows) {
    t.a += s.a;
    t.b += s.b;
    t.aa += s.aa;
    t.bb += s.bb;
    t.ab += s.ab;
    t.n += s.n;
  }
  // With 15 samples or fewer the RMS could be small by chance, so a shift that leaves hardly any
  // overlap must not win.
  if (t.n <= 15) return Cost{1e9, t.n, 0.0};
  const double n = static_cast<double>(t.n);
  const double sxx = std::fmax(t.aa - t.a * t.a / n, 0.0), syy = std::fmax(t.bb - t.b * t.b / n, 0.0);
  const double sxy = t.ab - t.a * t.b / n;
  // The RMS of a - b after taking off each image's mean, from the sums alone. If b = a + 0.1
  // everywhere, sxx, syy and sxy are equal and the result is 0. fmax catches small negative values
  // from rounding.
  const double rms = std::sqrt(std::fmax((sxx + syy - 2.0 * sxy) / n, 0.0));
  // A flat image has no variance to correlate, so ncc is 0 there.
  const double ncc = (sxx > 0.0 && syy > 0.0) ? std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0) : 0.0;
  return Cost{rms, t.n, ncc};
}

// The result has the size of moving and is built from r.params, not r.matrix. Pixels without a
// source stay 0 and uncovered, as does the whole result when the matrix cannot be inverted.
Warped warp(const LumaImage& moving, const Registration& r) {
  const std::size_t w = moving.width, h = moving.height;
  Warped out{std::vector<float>(w * h, 0.0f), std::vector<bool>(w * h, false)};
  const auto inv = inverse_of(matrix_of(r.params, static_cast<double>(w), static_cast<double>(h)));
  if (!inv) return out;
  // Row by row: a vector<bool> row shares words with its neighbours, so the coverage is
  // gathered per row and written afterwards.
  std::vector<std::vector<char>> cover(h);
  parallel::for_each_index(h, 1, [&](std::size_t y) {
    cover[y].assign(w, 0);
    map_row(*inv, y, w, [&](std::size_t x, double X, double Y) {
      if (!(X >= 0.0 && X <= static_cast<double>(w) - 1.0 && Y >= 0.0 && Y <= static_cast<double>(h) - 1.0)) return;
      cover[y][x] = moving.mask ? ((*moving.mask)[at_nearest(X, Y, w)] ? 1 : 0) : 1;
      out.luma[y * w + x] = sample(moving.luma, w, h, X, Y);
    });
  });
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) out.coverage[y * w + x] = cover[y][x] != 0;
  return out;
}

Registration register_(const LumaImage& fixed, const LumaImage& moving, MotionKind kind, const Params& start,
                       std::size_t finest_level) {
  const std::vector<Lvl> fl = levels(fixed), ml = levels(moving);
  const std::size_t count = std::min(fl.size(), ml.size());
  const std::vector<std::size_t> active = active_of(kind);
  const std::size_t n = active.size();
  const double W = static_cast<double>(moving.width), H = static_cast<double>(moving.height);
  const double big = std::max(W, H);
  // Chosen so that a step of 1 / divisor moves some part of the image by roughly a pixel: a full
  // pixel for shifts, a pixel at half the longer side for scale and rotation.
  const std::array<double, 8> divisor{W, H, big / 2.0, big / 2.0, H / 2.0, H / 2.0, W / 4.0, H / 4.0};
  // The bounds are set around start, not around each level's result, so the levels together cannot
  // drift past kRange.
  Params lo = start, hi = start;
  for (std::size_t i : active) {
    lo[i] = start[i] - kRange[i];
    hi[i] = start[i] + kRange[i];
  }
  const auto clamp = [&](Params p) {
    for (std::size_t i : active) p[i] = std::clamp(p[i], lo[i], hi[i]);
    return p;
  };
  Params current = start;
  Cost kept = {};
  // A finest_level beyond the coarsest level still runs that one level. With 4 levels and
  // finest_level 0 the loop visits 3, 2, 1, 0.
  const std::size_t finest = std::min(count - 1, finest_level);
  for (std::size_t level = count; level-- > finest;) {
    const Lvl& f = fl[level];
    const Lvl& m = ml[level];
    const auto value = [&](const Params& p) { return cost(f, m, p).rms; };
    std::array<double, 8> step{}, tol{};
    for (std::size_t i : active) {
      // About one pixel of the current level. For W = 800 on level 2 the shift step is 4 / 800 =
      // 0.005, which is 1 pixel of the 200 wide level.
      step[i] = std::ldexp(1.0, static_cast<int>(std::min<std::size_t>(level, 60))) / divisor[i];
      tol[i] = 0.1 * step[i];
    }
    std::vector<Params> v(n + 1, current);
    std::vector<double> fv(n + 1);
    for (std::size_t j = 1; j <= n; ++j) {
      // Vertex 0 is the current estimate; each further vertex moves one active parameter by its
      // step.
      v[j][active[j - 1]] += step[active[j - 1]];
      v[j] = clamp(v[j]);
    }
    for (std::size_t j = 0; j <= n; ++j) fv[j] = value(v[j]);
    std::vector<std::size_t> order(n + 1);
    for (int iter = 0; iter < 200 && n > 0; ++iter) {
      std::iota(order.begin(), order.end(), 0);
      // Only indices are sorted, and equal costs keep index order, which makes the search
      // repeatable.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return total_key(fv[a]) < total_key(fv[b]); });
      const std::size_t best = order.front(), worst = order.back(), second = order[n - 1];
      // Stops only when the costs agree and every vertex lies within a tenth of a step of the best
      // one; equal costs alone could come from a wide simplex straddling the minimum.
      bool close = std::fabs(fv[worst] - fv[best]) <= (std::fabs(fv[best]) + 1.0) * 1e-4;
      for (std::size_t j = 0; j <= n && close; ++j)
        for (std::size_t i : active)
          if (std::fabs(v[j][i] - v[best][i]) > tol[i]) {
            close = false;
            break;
          }
      if (close) break;
      Params c = current;
      for (std::size_t i : active) {
        double s = 0.0;
        // The centre of all vertices except the worst, which is order[n].
        for (std::size_t k = 0; k < n; ++k) s += v[order[k]][i];
        c[i] = s / static_cast<double>(n);
      }
      // The point at from + t * (to - from): t = -1 reflects, 2 expands, 0.5 halves the distance.
      // Clamping here keeps every trial inside the bounds.
      const auto along = [&](const Params& from, double t, const Params& to) {
        Params p = c;
        for (std::size_t i : active) p[i] = from[i] + t * (to[i] - from[i]);
        return clamp(p);
      };
      const Params xr = along(c, -1.0, v[worst]);  // c + (c - worst)
      const double fr = value(xr);
      if (fr < fv[best]) {
        const Params xe = along(c, 2.0, xr);
        const double fe = value(xe);
        if (fe < fr) {
          v[worst] = xe;
          fv[worst] = fe;
        } else {
          v[worst] = xr;
          fv[worst] = fr;
        }
      } else if (fr < fv[second]) {
        v[worst] = xr;
        fv[worst] = fr;
      } else {
        // The reflected point is no better than the second worst, so try halfway between the
        // centre and the worst vertex; if that fails too, the whole simplex shrinks towards the
        // best.
        const Params xc = along(c, 0.5, v[worst]);
        const double fc = value(xc);
        if (fc < fv[worst]) {
          v[worst] = xc;
          fv[worst] = fc;
        } else {
          for (std::size_t j = 0; j <= n; ++j) {
            if (j == best) continue;
            v[j] = along(v[best], 0.5, v[j]);
            fv[j] = value(v[j]);
          }
        }
      }
    }
    std::size_t lowest = 0;
    for (std::size_t j = 1; j <= n; ++j)
      if (total_key(fv[j]) < total_key(fv[lowest])) lowest = j;
    current = v[lowest];
    // The search keeps only the RMS, so the sample count and ncc are computed again. They and the
    // RMS belong to the finest level visited, while the matrix below is for the full size.
    kept = cost(f, m, current);
  }
  Registration out;
  out.params = current;
  out.matrix = matrix_of(current, W, H);
  out.rms = kept.rms;
  out.samples = kept.samples;
  out.ncc = kept.ncc;
  return out;
}

}  // namespace brevanto::direct
