/*
 * Fits a colour matrix and a tone curve that bring a raw picture's camera colours close to a
 * reference rendition of the same shot. fit_look averages sensor and reference over one shared
 * grid of cells, undoing the orientation, and hands the cells to fit_cells. That splits usable
 * cells into a training and a held-out set, then alternates fit_matrix, fit_curve and
 * update_robust on the first. A result is accepted only if the held-out mean Lab difference falls
 * well below that of a neutral matrix without a curve. Curves are stored and evaluated on square
 * roots of linear values, on both axes.
 */
#include "raw/look.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "raw/develop.hpp"
#include "raw/par.hpp"
#include "raw/sensor.hpp"
#include "raw/text.hpp"

namespace brevanto::raw::look {

// Takes linear pairs and stores their square roots, so (0.25, 0.36) becomes (0.5, 0.6). The first
// point must be (0, 0), x has to rise strictly so that segments have width, and y may stay level
// but not fall. The negated comparison also turns NaN away.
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

// Both u and the result are square roots of linear values. With points (0, 0), (0.5, 0.6) and (1,
// 1), u = 0.75 lies halfway along the second segment and gives 0.8. A curve of fewer than two
// points acts as the identity.
double ToneCurve::at(double u) const {
  const std::size_t n = points.size();
  if (n < 2) return u;
  const std::size_t below =
      std::size_t(std::lower_bound(points.begin(), points.end(), u, [](const auto& p, double v) { return p.first < v; }) -
                  points.begin());
  // An input at or below the first point finds index 0 and one past the last finds n; the clamp
  // turns both into a real segment, and clamping f then holds the end values.
  const std::size_t i = std::clamp<std::size_t>(below, 1, std::max<std::size_t>(1, n - 1));
  const auto [x0, y0] = points[i - 1];
  const auto [x1, y1] = points[i];
  if (x1 - x0 <= 0) return y0;
  const double f = std::clamp((u - x0) / (x1 - x0), 0.0, 1.0);
  return y0 + f * (y1 - y0);
}

// Beyond finite, moderate and invertible entries, the middle row must add up to a positive amount:
// it is the luminance that camera (1, 1, 1) maps to.
bool CameraLook::is_usable() const {
  for (double v : matrix)
    if (!std::isfinite(v) || !(std::fabs(v) < 64)) return false;
  if (!color::invert(matrix)) return false;
  return matrix[3] + matrix[4] + matrix[5] > 0.001;
}

namespace {

constexpr std::size_t kChunk = 4096;

// The CIE lightness function: a cube root, with a straight line near zero where the root would be
// infinitely steep. For t = 0 it gives 16/116, which makes L come out as 0.
double lab_f(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (t * 903.2962962962963 + 16) / 116; }

// Tries growing precision until the text reads back as the same double; 17 digits suffice for a
// finite value. A bare integer gains ".0", so 2 prints as "2.0", while exponents, inf and nan stay
// as they are.
std::string shortest(double v) {
  char buf[40];
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string t = buf;
  if (t.find_first_of(".en") == std::string::npos) t += ".0";
  return t;
}

}  // namespace

// Uses the ProPhoto primaries with a D50 white. Taking the white from the matrix itself makes RGB
// (1, 1, 1) land on L = 100 with a and b at zero.
Lab Lab::create() {
  Lab l;
  l.to_xyz = color::rgb_to_xyz(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585);
  l.white = color::mul(l.to_xyz, color::Vec3{1, 1, 1});
  return l;
}

color::Vec3 Lab::lab(const color::Vec3& rgb) const {
  const color::Vec3 x = color::mul(to_xyz, rgb);
  const double fx = lab_f(x[0] / white[0]), fy = lab_f(x[1] / white[1]), fz = lab_f(x[2] / white[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

color::Vec3 render(const color::Mat3& m, const std::optional<ToneCurve>& curve, const color::Vec3& c) {
  color::Vec3 out;
  for (int j = 0; j < 3; ++j) {
    double v = m[3 * j] * c[0] + m[3 * j + 1] * c[1] + m[3 * j + 2] * c[2];
    // Has to precede the clamp, which would let NaN through.
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, 0.0, 1.0);
    if (curve) {
      // The curve works on square roots, so the value is rooted before and squared after. A linear
      // 0.25 looked up at 0.5 that yields 0.6 comes out as 0.36.
      const double y = curve->at(std::sqrt(v));
      v = y * y;
    }
    out[j] = v;
  }
  return out;
}

double mean_delta_e(const Lab& lab, std::span<const Sample> samples, const color::Mat3& m,
                    const std::optional<ToneCurve>& curve) {
  // Infinity makes an empty set compare as the worst possible match instead of dividing by zero.
  if (samples.empty()) return std::numeric_limits<double>::infinity();
  // Rounds up, so 5000 samples make chunks of 4096 and 904. The bounds depend on the sample count
  // alone, and so does the grouping of the floating-point sums.
  const std::size_t chunks = (samples.size() + kChunk - 1) / kChunk;
  const auto sums = par::map(chunks, [&](std::size_t k) {
    double sum = 0;
    for (std::size_t i = k * kChunk; i < std::min(samples.size(), (k + 1) * kChunk); ++i) {
      const color::Vec3 a = lab.lab(render(m, curve, samples[i].camera)), b = lab.lab(samples[i].target);
      sum += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
    return sum;
  });
  double total = 0;
  for (double v : sums) total += v;
  return total / double(samples.size());
}

// Collects predicted against target values of the three channels in 32 bins, forces the bin means
// to be non-decreasing and returns them as a linear curve from (0, 0) to (1, 1). Yields nothing if
// the weights vanish or fewer than four bins hold enough of them.
std::optional<ToneCurve> fit_curve(std::span<const Sample> samples, std::span<const double> robust, const color::Mat3& m) {
  const std::size_t n = std::min(samples.size(), robust.size());
  if (n == 0) return std::nullopt;
  double bw[32] = {}, bx[32] = {}, by[32] = {}, total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = samples[i].weight * robust[i];
    if (!(w > 0)) continue;
    for (int j = 0; j < 3; ++j) {
      const color::Vec3& c = samples[i].camera;
      const double p = m[3 * j] * c[0] + m[3 * j + 1] * c[1] + m[3 * j + 2] * c[2];
      const double t = samples[i].target[std::size_t(j)];
      // Predictions near zero or at and above one are left out, since render clips there and the
      // pair says little about the curve's shape.
      if (!(p > 1e-5 && p < 1) || !std::isfinite(t)) continue;
      // Bins are even in the square root, which gives the shadows more of them: p = 0.25 falls in
      // bin 16.
      const int k = std::min(int(std::floor(std::sqrt(p) * 32)), 31);
      bw[k] += w, bx[k] += w * std::sqrt(p), by[k] += w * std::sqrt(std::clamp(t, 0.0, 1.0));
      total += w;
    }
  }
  if (!(total > 0)) return std::nullopt;
  struct Block {
    double x, y, w;
    int count;
  };
  std::vector<Block> pts;
  for (int k = 0; k < 32; ++k)
    if (bw[k] > 0.0002 * total) pts.push_back({bx[k] / bw[k], by[k] / bw[k], bw[k], 1});
  if (pts.size() < 4) return std::nullopt;
  std::vector<Block> blocks;
  for (const Block& p : pts) {
    blocks.push_back(p);
    // Pools neighbours that violate the order. Heights 0.5 with weight 1 and 0.4 with weight 3
    // merge into 0.425 with weight 4. The merged block may now lie below its predecessor, so the
    // loop keeps looking back.
    while (blocks.size() >= 2 && blocks.back().y < blocks[blocks.size() - 2].y) {
      Block b = blocks.back();
      blocks.pop_back();
      Block& a = blocks.back();
      // The height must be updated before the weight, because the average needs the old a.w.
      a.y = (a.y * a.w + b.y * b.w) / (a.w + b.w);
      a.w += b.w;
      a.count += b.count;
    }
  }
  std::vector<double> ys;
  // Repeats a block's height once per bin it absorbed, so ys lines up with pts again.
  for (const Block& b : blocks)
    for (int i = 0; i < b.count; ++i) ys.push_back(b.y);
  std::vector<std::pair<double, double>> lin{{0, 0}};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const double X = pts[i].x * pts[i].x, Y = std::min(ys[i] * ys[i], 1.0);
    // The minimum step in x and the running maximum in y meet the ordering that ToneCurve::create
    // demands. Points almost at 1 give way to the fixed end point added after the loop.
    if (X < 0.999999 && X > lin.back().first + 1e-6) lin.emplace_back(X, std::max(Y, lin.back().second));
  }
  lin.emplace_back(1, 1);
  return ToneCurve::create(lin);
}

// Solves the three matrix rows separately as weighted least squares with a pull towards prior.
// Targets are first taken back through the curve, which leaves a linear problem in the camera
// values. The result is scaled to a fixed luminance, so gain sets the overall brightness and the
// curve is left with the shape.
color::Mat3 fit_matrix(std::span<const Sample> samples, std::span<const double> robust, const std::optional<ToneCurve>& curve,
                       double lambda, const color::Mat3& prior, double gain) {
  struct Acc {
    double A[3][9] = {}, b[3][3] = {}, a[3] = {};
  };
  const std::size_t n = std::min(samples.size(), robust.size());
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  const auto parts = par::map(chunks, [&](std::size_t k) {
    Acc acc;
    for (std::size_t i = k * kChunk; i < std::min(n, (k + 1) * kChunk); ++i) {
      const Sample& s = samples[i];
      for (int j = 0; j < 3; ++j) {
        const double t = s.target[std::size_t(j)];
        // Targets at zero or close to one may have been clipped, so they don't tell which linear
        // value produced them.
        if (!(t > 0 && t < 0.995)) continue;
        const double v = std::sqrt(t);
        double z, B;
        if (!curve || curve->points.size() < 2) {
          z = t, B = 1;
        } else {
          const auto& P = curve->points;
          const std::size_t below = std::size_t(
              std::lower_bound(P.begin(), P.end(), v, [](const auto& q, double val) { return q.second < val; }) - P.begin());
          const std::size_t idx = std::clamp<std::size_t>(below, 1, std::max<std::size_t>(1, P.size() - 1));
          const auto [x0, y0] = P[idx - 1];
          const auto [x1, y1] = P[idx];
          const double d = x1 - x0, e = y1 - y0;
          // A level piece of the curve has no inverse: many inputs share its output.
          if (!(d > 0 && e > 0)) continue;
          const double f = std::clamp((v - y0) / e, 0.0, 1.0), xs = x0 + d * f;
          z = xs * xs;
          // B is the slope of linear output over linear input, v * (e / d) / xs. Near zero v
          // approaches xs * (e / d), so the limit (e / d) squared replaces the division.
          B = xs > 1e-9 ? v * (e / d) / xs : (e / d) * (e / d);
        }
        // B carries a linear error through the curve and s.slope turns it into an approximate
        // lightness error. Both are squared because the fit minimises squared errors.
        const double w = (B * s.slope) * (B * s.slope) * s.weight * robust[i];
        if (!(std::isfinite(w) && w > 0)) continue;
        const color::Vec3& c = s.camera;
        const double cm = (c[0] + c[1] + c[2]) / 3;
        for (int r = 0; r < 3; ++r) {
          for (int q = 0; q < 3; ++q) acc.A[j][3 * r + q] += w * c[std::size_t(r)] * c[std::size_t(q)];
          acc.b[j][r] += w * z * c[std::size_t(r)];
        }
        // Gathers the typical squared camera level for this row, so that lambda acts relative to
        // the data and not as an absolute amount.
        acc.a[j] += w * cm * cm;
      }
    }
    return acc;
  });
  Acc t;
  for (const Acc& a : parts)
    for (int j = 0; j < 3; ++j) {
      for (int q = 0; q < 9; ++q) t.A[j][q] += a.A[j][q];
      for (int q = 0; q < 3; ++q) t.b[j][q] += a.b[j][q];
      t.a[j] += a.a[j];
    }
  color::Mat3 M;
  for (int j = 0; j < 3; ++j) {
    // The small constant keeps the pull above zero when no sample contributed; the equations then
    // lead back to the prior row.
    const double rho = lambda * lambda * t.a[j] + 1e-12;
    color::Mat3 A;
    for (int q = 0; q < 9; ++q) A[q] = t.A[j][q];
    A[0] += rho, A[4] += rho, A[8] += rho;
    // Adding rho to the diagonal and rho times prior here penalises the distance from prior, not
    // the size of the row itself.
    const color::Vec3 rhs{t.b[j][0] + rho * prior[3 * j], t.b[j][1] + rho * prior[3 * j + 1], t.b[j][2] + rho * prior[3 * j + 2]};
    const auto inv = color::invert(A);
    bool ok = inv.has_value();
    color::Vec3 row{};
    if (ok) {
      row = color::mul(*inv, rhs);
      for (double v : row) ok = ok && std::isfinite(v);
    }
    // Falls back row by row, so one unsolvable channel does not discard the other two.
    for (int q = 0; q < 3; ++q) M[3 * j + q] = ok ? row[std::size_t(q)] : prior[3 * j + q];
  }
  // Luminance of the matrix applied to (1, 1, 1), with the weights of the ProPhoto Y row. With
  // gain 2 and Y = 1.6 the entries grow by 1.25. A Y that is tiny, negative or not finite returns
  // prior unscaled.
  const double Y = 0.28804 * (M[0] + M[1] + M[2]) + 0.711874 * (M[3] + M[4] + M[5]) + 0.000086 * (M[6] + M[7] + M[8]);
  if (!(Y > 1e-6) || !std::isfinite(Y)) return prior;
  for (double& v : M) v *= gain / Y;
  return M;
}

// Recomputes the weights from the current residuals with Tukey's biweight, so cells that disagree
// strongly stop steering the next fit. The result has one weight per sample in sample order, as
// the fitting functions index both together.
std::vector<double> update_robust(std::span<const Sample> samples, const color::Mat3& m,
                                  const std::optional<ToneCurve>& curve, std::vector<double> weights) {
  const std::size_t chunks = (samples.size() + kChunk - 1) / kChunk;
  const auto parts = par::map(chunks, [&](std::size_t k) {
    std::vector<double> r;
    for (std::size_t i = k * kChunk; i < std::min(samples.size(), (k + 1) * kChunk); ++i) {
      const color::Vec3 a = render(m, curve, samples[i].camera), b = samples[i].target;
      r.push_back(samples[i].slope * std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                               (a[2] - b[2]) * (a[2] - b[2])));
    }
    return r;
  });
  std::vector<double> res;
  for (const auto& p : parts) res.insert(res.end(), p.begin(), p.end());
  std::vector<double> finite;
  for (double v : res)
    if (std::isfinite(v)) finite.push_back(v);
  // Without a finite residual there is no scale to measure against, so the old weights stay.
  // Non-finite values are also kept out of nth_element, where NaN would break the ordering.
  if (finite.empty()) return weights;
  std::nth_element(finite.begin(), finite.begin() + std::ptrdiff_t(finite.size() / 2), finite.end());
  const double med = finite[finite.size() / 2];
  // 1.4826 times the median estimates a standard deviation for normal errors, and 0.5 is its
  // floor, so a very good fit does not reject ordinary noise. A median of 0.2 gives a cutoff of
  // 2.3425, where a residual half that size gets the weight 0.75 squared, 0.5625.
  const double sc = 4.685 * std::max(1.4826 * med, 0.5);
  weights.resize(res.size());
  for (std::size_t i = 0; i < res.size(); ++i) {
    const double u = res[i] / sc;
    weights[i] = std::isfinite(u) && u < 1 ? (1 - u * u) * (1 - u * u) : 0.0;
  }
  return weights;
}

// Expects cells row by row with gw, which must not be zero, cells in a row, because the held-out
// pattern derives column and row from the index. On failure the string gives the reason.
std::expected<CameraLook, std::string> fit_cells(std::span<const Cell> cells, std::size_t gw, double baseline) {
  const double b = std::clamp(baseline, -10.0, 10.0);
  // Baseline exposure is in stops, so 1 gives a gain of 2. A non-finite value counts as no
  // correction.
  const double g = std::isfinite(baseline) ? std::exp2(b) : 1.0;
  const color::Mat3 P2X = color::rgb_to_xyz(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585);
  const color::Mat3 X2P = color::invert(P2X).value_or(color::kIdentity);
  // The neutral starting point treats camera values as linear sRGB and takes them to ProPhoto with
  // the gain applied. It serves as the first guess, the prior and the yardstick for the result.
  color::Mat3 N = color::mul(X2P, color::srgb_to_xyz_d50());
  for (double& v : N) v *= g;
  const Lab lab = Lab::create();
  std::vector<Sample> all, train, held;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    bool finite = true;
    for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(c.camera[k]) && std::isfinite(c.target[k]);
    if (!finite) continue;
    // The slope is the derivative of 116 * cbrt(Y + 0.008); the offset keeps it finite for black
    // cells.
    Sample s{c.camera, c.target, c.luminance, (116.0 / 3) * std::pow(std::max(c.luminance, 0.0) + 0.008, -2.0 / 3),
             c.weight};
    // Finite cells enter this set even when they are unfit for training; it feeds the error
    // figures reported with the look.
    all.push_back(s);
    const bool eligible = !c.clipped && c.weight > 0.05 && c.camera[0] > 0.0001 && c.camera[1] > 0.0001 &&
                          c.camera[2] > 0.0001 && c.luminance > 0.002 && c.clipped_fraction < 0.01;
    if (!eligible) continue;
    const std::size_t col = i % gw, row = i / gw;
    ((col + 2 * row) % 3 == 0 ? held : train).push_back(s);
  }
  if (train.size() < 300 || held.size() < 100)
    return std::unexpected(text::fill("too few usable cells ({} + {} held out)", train.size(), held.size()));
  {
    std::vector<double> xs, ys;
    for (const auto* set : {&train, &held})
      for (const Sample& s : *set) {
        const color::Vec3 p = color::mul(N, s.camera);
        xs.push_back(std::sqrt(std::max(0.28804 * p[0] + 0.711874 * p[1] + 0.000086 * p[2], 0.0)));
        ys.push_back(std::sqrt(std::max(s.luminance, 0.0)));
      }
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) mx += xs[i], my += ys[i];
    mx /= double(xs.size()), my /= double(ys.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < xs.size(); ++i)
      sxy += (xs[i] - mx) * (ys[i] - my), sxx += (xs[i] - mx) * (xs[i] - mx), syy += (ys[i] - my) * (ys[i] - my);
    const double r = sxy / std::sqrt(sxx * syy);
    // Checks that both pictures show the same scene before fitting. A flat picture makes the
    // quotient 0/0, and the NaN test turns it down as well.
    if (std::isnan(r) || r < 0.7)
      return std::unexpected(text::fill("the reference does not match the raw picture (lightness correlation {:.2f})", r));
    std::size_t colourful = 0;
    for (const auto* set : {&train, &held})
      for (const Sample& s : *set) {
        const color::Vec3 l = lab.lab(s.target);
        colourful += std::hypot(l[1], l[2]) > 4.0;
      }
    // At least two percent of the cells need a chroma above 4, so 1000 cells need 20. A grey
    // reference could not determine the colour part of the matrix.
    if (50 * colourful < xs.size()) return std::unexpected(std::string("the reference is (nearly) colourless"));
  }
  const double E0 = mean_delta_e(lab, held, N, std::nullopt);
  std::string message;
  // Starts with a weak pull towards the neutral matrix and strengthens it only when the result is
  // rejected. message keeps the reason of the latest rejection and is returned if none of the
  // three passes.
  for (double lambda : {0.01, 0.05, 0.15}) {
    std::vector<double> w(train.size(), 1.0);
    std::optional<ToneCurve> T = fit_curve(train, w, N);
    if (!T) return std::unexpected(std::string("no tone curve could be fitted"));
    color::Mat3 M = N;
    // Matrix and curve depend on each other, so they are refined in turn. The curve is fitted
    // after the matrix, which leaves T matched to the final M when the loop ends.
    for (int pass = 0; pass < 6; ++pass) {
      M = fit_matrix(train, w, T, lambda, N, g);
      T = fit_curve(train, w, M);
      if (!T) return std::unexpected(std::string("no tone curve could be fitted"));
      w = update_robust(train, M, T, std::move(w));
    }
    // Dividing the gain out lets the plausibility limits apply whatever the exposure: diagonal
    // from 0.2 to 3, other entries within 2, row sums from 0.6 to 1.6 and a determinant above
    // 0.05.
    color::Mat3 Q = M;
    for (double& v : Q) v /= g;
    bool plausible = true;
    for (int r = 0; r < 3; ++r) {
      double sum = 0;
      for (int c = 0; c < 3; ++c) {
        const double v = Q[3 * r + c];
        sum += v;
        plausible = plausible && (r == c ? v >= 0.2 && v <= 3.0 : std::fabs(v) <= 2.0);
      }
      plausible = plausible && sum >= 0.6 && sum <= 1.6;
    }
    const double det = Q[0] * (Q[4] * Q[8] - Q[5] * Q[7]) - Q[1] * (Q[3] * Q[8] - Q[5] * Q[6]) + Q[2] * (Q[3] * Q[7] - Q[4] * Q[6]);
    plausible = plausible && det > 0.05;
    if (!plausible) {
      message = "implausible matrix [";
      for (int r = 0; r < 3; ++r) {
        message += r ? ", [" : "[";
        for (int c = 0; c < 3; ++c) message += (c ? ", " : "") + shortest(Q[3 * r + c]);
        message += "]";
      }
      message += "]";
      continue;
    }
    const double E = mean_delta_e(lab, held, M, T);
    // The held-out error has to drop by at least 15 percent: with E0 = 10, an E of 8.5 passes and
    // 8.6 does not.
    if (std::isnan(E) || E > 0.85 * E0) {
      message = text::fill("the fit does not improve enough on the neutral fallback (held-out ΔE {:.1f} vs {:.1f})", E, E0);
      continue;
    }
    // The stored matrix leads to XYZ and leaves the gain out, although T was fitted with the gain
    // in place. The two error figures compare the fit and the neutral rendition over the whole
    // sample set.
    CameraLook look{T, color::mul(P2X, Q), mean_delta_e(lab, all, M, T), mean_delta_e(lab, all, N, std::nullopt)};
    if (!look.is_usable()) return std::unexpected(std::string("the fitted matrix is not usable"));
    return look;
  }
  return std::unexpected(message);
}

// Validates the sensor layout and the reference, averages both over the same upright grid and
// passes the paired cells on. ref.pixels must hold three bytes per pixel without row padding.
std::expected<CameraLook, std::string> fit_look(const sensor::Sensor& s, const develop::DevelopOptions& o,
                                                const Reference& ref) {
  const auto [x, y, w, h] = s.crop;
  std::size_t xe = 0, ye = 0, total = 0;
  // The far corner is summed with overflow checks, since a wrapped sum could look as if it lay
  // inside the sensor.
  if (__builtin_add_overflow(x, w, &xe) || __builtin_add_overflow(y, h, &ye) || xe > s.width || ye > s.height || w == 0 ||
      h == 0 || __builtin_mul_overflow(s.width * s.height, s.samples_per_pixel, &total) || total > s.data.size())
    return std::unexpected(std::string("the crop lies outside the sensor data"));
  const bool cfa = s.samples_per_pixel == 1 && s.cfa.has_value();
  if (!cfa && s.samples_per_pixel != 3) return std::unexpected(std::string("unsupported sensor layout"));
  if (ref.width < 32 || ref.height < 32 || ref.pixels.size() != std::size_t(ref.width) * ref.height * 3)
    return std::unexpected(std::string("the reference image is too small or its buffer does not match its size"));
  // Orientations 5 to 8 exchange the axes, so the upright frame has the crop's width and height
  // swapped.
  const bool swap = s.orientation >= 5 && s.orientation <= 8;
  const std::size_t W = swap ? h : w, H = swap ? w : h;
  const double d = (double(ref.width) / double(ref.height)) / (double(W) / double(H));
  // The logarithm treats too wide and too narrow alike and allows about three percent. A 4:3
  // reference against a 3:2 raw gives 0.118 and is refused.
  if (!std::isfinite(d) || std::fabs(std::log(d)) > 0.03)
    return std::unexpected(text::fill("the reference ({}x{}) does not have the raw frame's shape ({}x{})", ref.width,
                                      ref.height, W, H));
  const std::size_t m = std::max(w, h);
  // Limits the cells along the longer side so that a cell spans about four sensor pixels and two
  // reference pixels or more. A 6000x4000 crop with a 1620x1080 reference gets 256 by 171 cells.
  const std::size_t F = std::min<std::size_t>({m / 4, std::max<std::size_t>(ref.width, ref.height) / 2, 256});
  const std::size_t gw = std::max<std::size_t>((W * F + m - 1) / m, 1), gh = std::max<std::size_t>((H * F + m - 1) / m, 1);
  if (gw < 16 || gh < 16) return std::unexpected(std::string("the image is too small to fit"));
  std::vector<std::string> dropped;
  const auto neutral = develop::resolve_neutral(s, o, dropped);
  if (!neutral) return std::unexpected(neutral.error().message());
  const double k[3] = {1 / (*neutral)[0], 1 / (*neutral)[1], 1 / (*neutral)[2]};
  // The raw grid is laid out in sensor orientation; the cell pairing further down maps upright
  // positions onto it.
  const std::size_t cols = swap ? gh : gw, rows = swap ? gw : gh;
  struct RawCell {
    color::Vec3 mean{};
    bool clipped = false;
    bool present = false;
  };
  const auto raw_rows = par::map(rows, [&](std::size_t i) {
    std::vector<RawCell> out(cols);
    const std::size_t y0 = y + i * h / rows, y1 = y + (i + 1) * h / rows;
    for (std::size_t j = 0; j < cols; ++j) {
      const std::size_t x0 = x + j * w / cols, x1 = x + (j + 1) * w / cols;
      if (x0 >= x1 || y0 >= y1) continue;
      // Samples 2x2 blocks at an even step, which keeps the same position in a two-pixel filter
      // pattern, and visits at most 8 blocks per axis. A cell 40 pixels wide has a step of 6 and 7
      // blocks.
      const std::size_t sx = 2 * std::max<std::size_t>((x1 - x0 + 15) / 16, 1), sy = 2 * std::max<std::size_t>((y1 - y0 + 15) / 16, 1);
      double sum[3] = {0, 0, 0};
      std::size_t count[3] = {0, 0, 0};
      bool clipped = false;
      for (std::size_t oy = y0; oy < y1; oy += sy)
        for (std::size_t ox = x0; ox < x1; ox += sx)
          for (std::size_t py = oy; py < std::min(oy + 2, y1); ++py)
            for (std::size_t px = ox; px < std::min(ox + 2, x1); ++px) {
              if (cfa) {
                // Filter colours above 2 are counted with the third channel, which also keeps the
                // index inside the arrays.
                const std::uint8_t c = std::min<std::uint8_t>(s.cfa->at(px, py), 2);
                const double v = develop::normalized(s, px, py, 0);
                sum[c] += std::clamp(k[c] * v, 0.0, 1.0);
                ++count[c];
                // One pixel near saturation, before or after the white balance gain, marks the
                // whole cell, because its average is then no longer proportional to the light.
                clipped = clipped || std::max(v, k[c] * v) >= 0.98;
              } else {
                for (int c = 0; c < 3; ++c) {
                  const double v = develop::normalized(s, px, py, std::size_t(c));
                  sum[c] += std::clamp(k[c] * v, 0.0, 1.0);
                  ++count[c];
                  clipped = clipped || std::max(v, k[c] * v) >= 0.98;
                }
              }
            }
      // A cell lacking one of the three colours has no usable mean and stays absent.
      if (!count[0] || !count[1] || !count[2]) continue;
      out[j] = {{sum[0] / double(count[0]), sum[1] / double(count[1]), sum[2] / double(count[2])}, clipped, true};
    }
    return out;
  });
  double lut[256];
  // The reference is decoded as 8-bit sRGB, and a table of 256 entries spares a pow call per
  // pixel.
  for (int i = 0; i < 256; ++i) {
    const double v = i / 255.0;
    lut[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  struct RefCell {
    color::Vec3 mean{};
    double clipped = 0, weight = 0;
    bool present = false;
  };
  const auto ref_rows = par::map(gh, [&](std::size_t r) {
    std::vector<RefCell> out(gw);
    const std::size_t rh = ref.height, rw = ref.width;
    // Forces at least one reference row per cell where integer division would leave none, without
    // running past the image.
    const std::size_t y0 = r * rh / gh, y1 = std::min(std::max((r + 1) * rh / gh, y0 + 1), rh);
    for (std::size_t c = 0; c < gw; ++c) {
      const std::size_t x0 = c * rw / gw, x1 = std::min(std::max((c + 1) * rw / gw, x0 + 1), rw);
      if (x0 >= x1 || y0 >= y1) continue;
      double R = 0, G = 0, B = 0, Ys = 0, Y2 = 0;
      std::size_t clipped = 0, n = 0;
      for (std::size_t py = y0; py < y1; ++py)
        for (std::size_t px = x0; px < x1; ++px) {
          const std::uint8_t* p = ref.pixels.data() + 3 * (py * rw + px);
          const double r1 = lut[p[0]], g1 = lut[p[1]], b1 = lut[p[2]];
          const double Y = 0.2126 * r1 + 0.7152 * g1 + 0.0722 * b1;
          R += r1, G += g1, B += b1, Ys += Y, Y2 += Y * Y;
          clipped += p[0] >= 250 || p[1] >= 250 || p[2] >= 250;
          ++n;
        }
      // Rounding can make the variance slightly negative for an even cell, hence the floor at
      // zero.
      const double mu = Ys / double(n), sigma = std::sqrt(std::max(Y2 / double(n) - mu * mu, 0.0));
      // Busy cells count less, as their mean depends more on exact alignment. A deviation of 0.15
      // times (mean + 0.01) gives q = 1 and a weight of one half.
      const double q = sigma / (mu + 0.01) / 0.15;
      out[c] = {{R / double(n), G / double(n), B / double(n)}, double(clipped) / double(n), 1 / (1 + q * q), true};
    }
    return out;
  });
  const color::Mat3 S2P = color::mul(color::xyz_d50_to_prophoto(), color::srgb_to_xyz_d50());
  const color::Mat3 P2X = color::rgb_to_xyz(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585);
  std::vector<Cell> cells;
  cells.reserve(gw * gh);
  for (std::size_t r = 0; r < gh; ++r)
    for (std::size_t c = 0; c < gw; ++c) {
      std::size_t rc, rr;
      // Maps an upright cell to its place in the sensor grid, following the EXIF orientations. For
      // orientation 6, the upright top-left cell comes from the sensor's bottom-left: rc = 0, rr =
      // rows - 1.
      switch (s.orientation) {
        case 2: rc = cols - 1 - c, rr = r; break;
        case 3: rc = cols - 1 - c, rr = rows - 1 - r; break;
        case 4: rc = c, rr = rows - 1 - r; break;
        case 5: rc = r, rr = c; break;
        case 6: rc = r, rr = rows - 1 - c; break;
        case 7: rc = cols - 1 - r, rr = rows - 1 - c; break;
        case 8: rc = cols - 1 - r, rr = c; break;
        default: rc = c, rr = r; break;
      }
      const RefCell& rf = ref_rows[r][c];
      if (rr >= rows || rc >= cols || !raw_rows[rr][rc].present || !rf.present) {
        // An empty cell still takes its slot, because fit_cells works out row and column from the
        // position in the list.
        cells.push_back({});
        continue;
      }
      const RawCell& rw = raw_rows[rr][rc];
      Cell cell;
      cell.camera = rw.mean;
      cell.target = color::mul(S2P, rf.mean);
      cell.luminance = P2X[3] * cell.target[0] + P2X[4] * cell.target[1] + P2X[5] * cell.target[2];
      cell.clipped_fraction = rf.clipped;
      cell.weight = rf.weight;
      cell.clipped = rw.clipped;
      cells.push_back(cell);
    }
  return fit_cells(cells, gw, s.baseline_exposure);
}

}  // namespace brevanto::raw::look
