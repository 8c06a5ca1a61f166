/*
 * Builds a CMYK output profile by simulating a press and inverting the simulation numerically.
 * cmyk_profile first makes the ink model, which then feeds the forward table, the gamut boundary
 * and two backward tables, one aimed at the Lab grid colours themselves and one at colours
 * compressed into the boundary. Each backward grid point goes through separate, which calls
 * solve_cmy twice: once without black to see how much grey the inks share, then with the black
 * fixed. Model and boundary are finished before the parallel loops read them and are not changed
 * afterwards.
 */
#include "cms/synth/synth.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "base/parallel.hpp"

namespace brevanto::synth {
namespace {

constexpr double kEps = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
constexpr V3 kD50{0.9642, 1.0, 0.8249};
constexpr double kTwoPi = 2.0 * std::numbers::pi;

double clamp01d(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Adds a parabola that is 0 at no ink and at full ink and reaches g in the middle: v = 0.5 with g
// = 0.14 gives 0.64.
double gained(double v, double g) {
  v = clamp01d(v);
  return clamp01d(v + 4.0 * g * v * (1.0 - v));
}

double finv(double t) {
  const double t3 = t * t * t;
  return t3 > kEps ? t3 : (116.0 * t - 16.0) / kKappa;
}

V3 lab_to_xyz_d50(const V3& lab) {
  const double fy = (lab[0] + 16.0) / 116.0;
  const double fx = fy + lab[1] / 500.0, fz = fy - lab[2] / 200.0;
  return {finv(fx) * kD50[0], finv(fy) * kD50[1], finv(fz) * kD50[2]};
}

double fwd(double t) { return t > kEps ? std::cbrt(t) : (t * kKappa + 16.0) / 116.0; }

// Weights the 16 solid overprints by the share of paper each covers; for v within 0..1 the weights
// sum to 1. The primaries are square roots, so averaging happens on roots and the result is
// squared: half cover between roots 1.0 and 0.2 gives 0.6 squared, 0.36, where a plain average of
// 1 and 0.04 would give 0.52.
V3 mix(const CmykModel& m, const std::array<double, 4>& v) {
  V3 s{0.0, 0.0, 0.0};
  for (int i = 0; i < 16; ++i) {
    double w = 1.0;
    for (int ink = 0; ink < 4; ++ink) w *= (i >> ink) & 1 ? v[ink] : 1.0 - v[ink];
    if (w == 0.0) continue;
    for (int c = 0; c < 3; ++c) s[c] += w * m.primaries[i][c];
  }
  return {s[0] * s[0], s[1] * s[1], s[2] * s[2]};
}

V3 relative_lab(const CmykModel& m, const V3& xyz) {
  const double fx = fwd(xyz[0] / m.paper[0]);
  const double fy = fwd(xyz[1] / m.paper[1]);
  const double fz = fwd(xyz[2] / m.paper[2]);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double sq_dist(const V3& a, const V3& b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

double det3(const std::array<V3, 3>& a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Tried in this order after any better guesses. The language guarantees a single initialisation
// even when parallel rows of b2a_table arrive here together.
const std::vector<V3>& fixed_starts() {
  static const std::vector<V3> s{
      {0.3, 0.3, 0.3}, {0.05, 0.05, 0.05}, {0.8, 0.8, 0.8}, {0.9, 0.2, 0.2}, {0.2, 0.9, 0.9}};
  return s;
}

}  // namespace

CmykModel CmykModel::coated(const std::array<double, 4>& dot_gain) {
  // The index is the ink bit mask that mix uses: entry 0 is bare paper, 3 is cyan with magenta, 7
  // is all three. Reordering the rows would attach colours to the wrong inks.
  constexpr std::array<V3, 8> labs{{{95, 0, -2},
                                    {55, -37, -50},
                                    {48, 74, -3},
                                    {24, 22, -46},
                                    {89, -5, 93},
                                    {50, -65, 27},
                                    {47, 68, 48},
                                    {23, 0, 0}}};
  std::array<V3, 16> xyz{};
  for (int i = 0; i < 8; ++i) xyz[i] = lab_to_xyz_d50(labs[i]);
  const V3 paper = xyz[0];
  const V3 black = lab_to_xyz_d50({16, 0, 0});
  for (int i = 8; i < 16; ++i)
    for (int c = 0; c < 3; ++c) {
      // Black over a colour scales that colour's height above a floor f, 0.6 percent of the paper.
      // With v equal to the paper the result is exactly black, and with v at the floor it stays at
      // the floor.
      const double w = paper[c], f = 0.006 * w, v = xyz[i - 8][c];
      xyz[i][c] = f + (v - f) * (black[c] - f) / (w - f);
    }
  CmykModel m;
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) m.primaries[i][c] = std::sqrt(xyz[i][c] > 0.0 ? xyz[i][c] : 0.0);
  m.dot_gain = dot_gain;
  m.paper = paper;
  return m;
}

V3 CmykModel::xyz(const std::array<double, 4>& cmyk) const {
  std::array<double, 4> v{};
  for (int i = 0; i < 4; ++i) v[i] = gained(cmyk[i], dot_gain[i]);
  return mix(*this, v);
}

V3 CmykModel::lab(const std::array<double, 4>& cmyk) const {
  return relative_lab(*this, xyz(cmyk));
}

// Dot gain is not linear, so it must be applied to black once only. solve_cmy raises black before
// its loop and passes the result here for each trial.
V3 CmykModel::lab_gained_black(const V3& cmy, double black) const {
  const std::array<double, 4> v{gained(cmy[0], dot_gain[0]), gained(cmy[1], dot_gain[1]),
                                gained(cmy[2], dot_gain[2]), black};
  return relative_lab(*this, mix(*this, v));
}

V3 project_ink_limit(V3 x, double limit) {
  for (double& v : x) v = clamp01d(v);
  for (int pass = 0; pass < 4; ++pass) {
    const double sum = x[0] + x[1] + x[2];
    if (sum <= limit + 1e-12) break;
    int count = 0;
    for (double v : x) count += v > 0.0;
    // With a negative limit the inks can all be 0 while the sum is still too high; this avoids
    // dividing by zero.
    if (count == 0) count = 1;
    const double cut = (sum - limit) / count;
    for (double& v : x)
      if (v > 0.0) v -= cut;
    if (pass < 3)
      for (double& v : x) v = clamp01d(v);
  }
  return x;
}

// Damped least squares (Levenberg-Marquardt) from several starts, keeping the best result. black
// comes in before dot gain and stays fixed; limit covers the three coloured inks alone. The error
// returned is a Lab distance, while e and best_e inside are its square. An empty list of starts
// returns zero inks and an infinite error.
CmySolution solve_cmy(const CmykModel& model, const V3& target, const std::vector<V3>& starts,
                      double black, double limit) {
  const double k = gained(black, model.dot_gain[3]);
  auto err = [&](const V3& x) { return sq_dist(model.lab_gained_black(x, k), target); };
  double best_e = std::numeric_limits<double>::infinity();
  V3 best{};
  for (const V3& start : starts) {
    V3 x = project_ink_limit(start, limit);
    double e = err(x);
    double lambda = 0.001;
    for (int it = 0; it < 60; ++it) {
      const V3 lab = model.lab_gained_black(x, k);
      std::array<V3, 3> jac{};  // jac[row = Lab component][col = ink]
      for (int ink = 0; ink < 3; ++ink) {
        V3 xp = x;
        // Forward difference: one ink is nudged and the change in Lab divided by the nudge gives
        // one column of the Jacobian.
        xp[ink] += 1e-5;
        const V3 lp = model.lab_gained_black(xp, k);
        for (int r = 0; r < 3; ++r) jac[r][ink] = (lp[r] - lab[r]) / 1e-5;
      }
      const V3 res{lab[0] - target[0], lab[1] - target[1], lab[2] - target[2]};
      // a is the Jacobian's transpose times itself and g its transpose times the residual, the
      // normal equations of the step.
      std::array<V3, 3> a{};
      V3 g{};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
          a[i][j] = jac[0][i] * jac[0][j] + jac[1][i] * jac[1][j] + jac[2][i] * jac[2][j];
        g[i] = jac[0][i] * res[0] + jac[1][i] * res[1] + jac[2][i] * res[2];
      }
      bool moved = false;
      V3 nx{};
      double ne = 0.0;
      // Each failed try raises the damping tenfold, which shortens the step and turns it towards
      // steepest descent. Only a strictly smaller error is accepted, so e never rises; after eight
      // failures this start is finished.
      for (int t = 0; t < 8; ++t) {
        std::array<V3, 3> m = a;
        // The added 1.0 keeps damping on the diagonal even for an ink that has no effect on Lab at
        // this point.
        for (int i = 0; i < 3; ++i) m[i][i] += lambda * (a[i][i] + 1.0);
        const double d = det3(m);
        if (std::isfinite(d) && std::fabs(d) >= 1e-12) {
          V3 delta{};
          for (int c = 0; c < 3; ++c) {
            std::array<V3, 3> mc = m;
            // Cramer's rule: column c is replaced by the right-hand side, and the ratio of
            // determinants is the change of ink c.
            for (int r = 0; r < 3; ++r) mc[r][c] = -g[r];
            delta[c] = det3(mc) / d;
          }
          // The step is projected before its error is measured, so an accepted point already
          // respects the ink limit.
          nx = project_ink_limit({x[0] + delta[0], x[1] + delta[1], x[2] + delta[2]}, limit);
          ne = err(nx);
          if (ne < e) {
            moved = true;
            break;
          }
        }
        lambda *= 10.0;
      }
      if (!moved) break;
      const double step = std::max({std::fabs(nx[0] - x[0]), std::fabs(nx[1] - x[1]),
                                    std::fabs(nx[2] - x[2])});
      x = nx;
      e = ne;
      if (step <= 1e-9 || e < 1e-10) break;
      // Less damping after a success speeds up convergence; the lower bound keeps lambda large
      // enough for the tenfold raises to take effect again.
      lambda = std::max(0.3 * lambda, 1e-9);
    }
    if (e < best_e) {
      best = x;
      best_e = e;
      // A squared error below 1e-6 is a distance under 0.001, so the remaining starts are skipped.
      // The order of starts can therefore decide which of several matching ink mixes is returned.
      if (e < 1e-6) break;
    }
  }
  return {best, std::sqrt(best_e)};
}

Separation separate(const CmykModel& model, const CmykProfileSpec& spec, const V3& target,
                    const std::optional<V3>& previous) {
  std::vector<V3> starts;
  if (previous) starts.push_back(*previous);
  for (const V3& s : fixed_starts()) starts.push_back(s);
  // A limit of 3.0 does not bind three inks that are each at most 1, so this solve shows the
  // unrestricted mix.
  const CmySolution first = solve_cmy(model, target, starts, 0.0, 3.0);
  const double c0 = first.cmy[0], m0 = first.cmy[1], y0 = first.cmy[2];
  const double grey = std::min({c0, m0, y0});
  double k = 0.0;
  // Black grows with the smallest of the three inks. With the default settings a grey of 0.6 gives
  // 0.95 * 0.5^1.1, about 0.44, and a grey of 1 gives 0.95.
  if (grey > spec.black_start)
    k = spec.black_max *
        std::pow((grey - spec.black_start) / (1.0 - spec.black_start), spec.black_exponent);
  // The first guess takes the black out of each ink, as if it replaced equal parts of the three;
  // the unchanged mix and the earlier starts follow as fallbacks.
  std::vector<V3> second{{std::max(c0 - k, 0.0), std::max(m0 - k, 0.0), std::max(y0 - k, 0.0)},
                         {c0, m0, y0}};
  second.insert(second.end(), starts.begin(), starts.end());
  const CmySolution s = solve_cmy(model, target, second, k, std::max(spec.ink_limit - k, 0.0));
  return {{s.cmy[0], s.cmy[1], s.cmy[2], k}, s.error};
}

clut::Clut a2b_table(const CmykModel& model, const CmykProfileSpec& spec) {
  const std::size_t n = spec.a2b_grid;
  std::vector<float> data;
  data.reserve(n * n * n * n * 3);
  // The grid must have at least 2 steps, since n - 1 is the divisor.
  auto ink = [&](std::size_t i) {
    return static_cast<double>(static_cast<float>(i) / static_cast<float>(n - 1));
  };
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t m = 0; m < n; ++m)
      for (std::size_t y = 0; y < n; ++y)
        for (std::size_t k = 0; k < n; ++k) {
          const V3 lab = model.lab({ink(c), ink(m), ink(y), ink(k)});
          // Writes the 16-bit Lab encoding scaled to 0..1: L = 100 becomes about 0.9961 and a = 0
          // becomes 32768 / 65535. b2a_table decodes its grid with the same scale, so the two must
          // change together.
          data.push_back(static_cast<float>(clamp01d(lab[0] / 100.390625)));
          data.push_back(static_cast<float>(clamp01d((lab[1] + 128.0) * 256.0 / 65535.0)));
          data.push_back(static_cast<float>(clamp01d((lab[2] + 128.0) * 256.0 / 65535.0)));
        }
  return clut::Clut::create({n, n, n, n}, 3, std::move(data));
}

GamutBoundary gamut_boundary(const CmykModel& model, const CmykProfileSpec& spec) {
  GamutBoundary gb;
  constexpr std::size_t R = 41, H = 72;
  std::vector<double> raw(R * H, 0.0);
  for (int c = 0; c <= 20; ++c)
    for (int m = 0; m <= 20; ++m)
      for (int y = 0; y <= 20; ++y)
        for (int k = 0; k <= 10; ++k) {
          const double cv = c / 20.0, mv = m / 20.0, yv = y / 20.0, kv = k / 10.0;
          // The small tolerance keeps mixes that lie exactly on the limit from being lost to
          // rounding.
          if (cv + mv + yv + kv > spec.ink_limit + 1e-9) continue;
          const V3 lab = model.lab({cv, mv, yv, kv});
          const double chroma = std::hypot(lab[1], lab[2]);
          double hue = std::fmod(std::atan2(lab[2], lab[1]), kTwoPi);
          if (hue < 0.0) hue += kTwoPi;
          double row = std::round(lab[0] / 100.0 * 40.0);
          row = row < 0.0 ? 0.0 : (row > 40.0 ? 40.0 : row);
          // Hue is a circle: 359 degrees rounds to column 72, which the remainder folds back to
          // column 0.
          const auto col = static_cast<std::size_t>(std::round(hue / kTwoPi * 72.0)) % H;
          double& cell = raw[static_cast<std::size_t>(row) * H + col];
          if (chroma > cell) cell = chroma;
          if (lab[0] < gb.min_lightness) gb.min_lightness = lab[0];
        }
  // Lightness rows stop at the edges, while hue columns wrap round.
  auto at = [&](const std::vector<double>& t, long r, long c) {
    r = r < 0 ? 0 : (r > 40 ? 40 : r);
    c = (c + 72) % 72;
    return t[static_cast<std::size_t>(r) * H + static_cast<std::size_t>(c)];
  };
  // Taking the largest neighbour fills cells that no sample hit; the averaging after it softens
  // the steps this leaves. Each pass writes a new array so that it reads only values of the
  // previous one.
  std::vector<double> spread(R * H), smooth(R * H);
  for (long r = 0; r < 41; ++r)
    for (long c = 0; c < 72; ++c) {
      double v = 0.0;
      for (long dr = -1; dr <= 1; ++dr)
        for (long dc = -1; dc <= 1; ++dc) v = std::max(v, at(raw, r + dr, c + dc));
      spread[static_cast<std::size_t>(r) * H + static_cast<std::size_t>(c)] = v;
    }
  for (long r = 0; r < 41; ++r)
    for (long c = 0; c < 72; ++c) {
      double s = 0.0;
      for (long dr = -1; dr <= 1; ++dr)
        for (long dc = -1; dc <= 1; ++dc) s += at(spread, r + dr, c + dc);
      smooth[static_cast<std::size_t>(r) * H + static_cast<std::size_t>(c)] = s / 9.0;
    }
  gb.max_chroma = std::move(smooth);
  return gb;
}

namespace {

V3 perceptual_target(const GamutBoundary& gb, const V3& lab) {
  const double minl = gb.min_lightness;
  // Squeezes lightness so that 0 lands on the darkest printable value and 100 stays: with minl =
  // 10, L = 50 becomes 55. The grid reaches slightly above 100, hence the cap.
  const double l2 = minl + std::min(lab[0], 100.0) * (100.0 - minl) / 100.0;
  const double m = std::hypot(lab[1], lab[2]);
  if (m < 1e-9) return {l2, 0.0, 0.0};
  const double h = std::atan2(lab[2], lab[1]);
  const double rp = clamp01d(l2 / 100.0) * 40.0;
  const auto r0 = static_cast<std::size_t>(std::floor(rp));
  const std::size_t r1 = std::min<std::size_t>(r0 + 1, 40);
  const double fr = rp - static_cast<double>(r0);
  double hh = std::fmod(h, kTwoPi);
  if (hh < 0.0) hh += kTwoPi;
  const double cp = hh / kTwoPi * 72.0;
  const double cf = std::floor(cp);
  const std::size_t c0 = static_cast<std::size_t>(cf) % 72, c1 = (static_cast<std::size_t>(cf) + 1) % 72;
  const double fc = cp - cf;
  auto v = [&](std::size_t r, std::size_t c) { return gb.max_chroma[r * 72 + c]; };
  const double a0 = v(r0, c0) + (v(r0, c1) - v(r0, c0)) * fc;
  const double a1 = v(r1, c0) + (v(r1, c1) - v(r1, c0)) * fc;
  // The lower bound keeps cmax - e above 0, as it is a divisor below.
  const double cmax = std::max(a0 + (a1 - a0) * fr, 0.001);
  const double e = 0.8 * cmax;
  double m2 = m;
  // Chroma up to 80 percent of the boundary is kept; beyond that it approaches cmax smoothly. With
  // cmax = 50 and m = 60, e is 40 and the result 40 + 10 * tanh(2), about 49.6. Hue does not
  // change.
  if (m > e) m2 = e + (cmax - e) * std::tanh((m - e) / (cmax - e));
  return {l2, m2 * std::cos(h), m2 * std::sin(h)};
}

}  // namespace

clut::Clut b2a_table(const CmykModel& model, const CmykProfileSpec& spec,
                     const GamutBoundary* boundary) {
  const std::size_t n = spec.b2a_grid;
  std::vector<float> data(n * n * n * 4);
  const double step = static_cast<double>(n - 1);
  // prev starts empty in each row and is handed on only within it, and each row writes its own
  // part of data, so the outcome does not depend on how threads share the rows.
  parallel::for_each_index(n * n, 1, [&](std::size_t row) {
    const std::size_t i = row / n, j = row % n;
    std::optional<V3> prev;
    for (std::size_t k = 0; k < n; ++k) {
      const V3 lab{static_cast<double>(i) / step * 100.0 * 65535.0 / 65280.0,
                   static_cast<double>(j) / step * 65535.0 / 256.0 - 128.0,
                   static_cast<double>(k) / step * 65535.0 / 256.0 - 128.0};
      const V3 target = boundary ? perceptual_target(*boundary, lab) : lab;
      const Separation s = separate(model, spec, target, prev);
      prev = V3{s.cmyk[0], s.cmyk[1], s.cmyk[2]};
      float* out = data.data() + (row * n + k) * 4;
      for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(s.cmyk[c]);
    }
  });
  return clut::Clut::create({n, n, n}, 4, std::move(data));
}

profile::Lut lut16(clut::Clut table) {
  profile::Lut lut;
  lut.kind = profile::LutKind::Lut16;
  lut.inputs = table.inputs;
  lut.outputs = table.outputs;
  const curve::Curve unit{curve::Table{{0.0f, 1.0f}}};
  lut.stages.push_back({pipeline::Curves{std::vector<curve::Curve>(table.inputs, unit)}});
  // Read before the table is moved from on the next line.
  const std::size_t outs = table.outputs;
  lut.stages.push_back({std::move(table)});
  lut.stages.push_back({pipeline::Curves{std::vector<curve::Curve>(outs, unit)}});
  return lut;
}

profile::Profile cmyk_profile(const CmykProfileSpec& spec) {
  const CmykModel model = CmykModel::coated(spec.dot_gain);
  clut::Clut forward = a2b_table(model, spec);
  const GamutBoundary gb = gamut_boundary(model, spec);
  clut::Clut colorimetric = b2a_table(model, spec, nullptr);
  clut::Clut perceptual = b2a_table(model, spec, &gb);
  profile::Profile p;
  p.class_ = profile::ProfileClass::of(profile::ProfileClass::Kind::Output);
  p.color_space = profile::ColorSpace::of(profile::ColorSpace::Kind::Cmyk);
  p.pcs = profile::Pcs::Lab;
  p.version = {4, 0x30};
  p.intent = Intent::Perceptual;
  for (int c = 0; c < 3; ++c) p.white_point[c] = std::round(model.paper[c] * 65536.0) / 65536.0;
  p.description = spec.name;
  p.copyright = "No copyright: CC0-1.0 public domain dedication. Generated by brevanto-cms.";
  const profile::Lut f = lut16(std::move(forward));
  p.a2b = {f, f, f};
  const profile::Lut per = lut16(std::move(perceptual));
  // The position selects the rendering intent: perceptual, relative colorimetric, saturation.
  // Saturation reuses the perceptual table, and the forward table above serves all three.
  p.b2a = {per, lut16(std::move(colorimetric)), per};
  return std::move(p).with_encoded_bytes();
}

}  // namespace brevanto::synth
