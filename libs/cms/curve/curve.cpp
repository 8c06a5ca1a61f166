/*
 * Evaluates tone curves and inverts them. Curve::eval64 and Curve::eval_inverse64 switch on the
 * variant's index, so their case numbers depend on the order of the alternatives in Curve::v. A
 * parametric curve is inverted by para_inverse where it can be, else by bisection over para, with
 * para_at_one helping to tell whether the curve rises or falls. Sampled curves go through
 * table_eval and table_inverse.
 */
#include "cms/curve/curve.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::curve {
namespace {

// u^g for u > 0, else 0: the guarded power of the parametric types.
double pos_pow(double u, double g) { return u > 0.0 ? std::pow(u, g) : 0.0; }

// A negative base with a fractional exponent would give NaN, so the sign is taken out first: x =
// -0.5 with g = 2 gives -0.25.
double signed_pow(double x, double g) { return x < 0.0 ? -std::pow(-x, g) : std::pow(x, g); }

// The curve's value at 1, from the formula of its type (the bisection's end value).
double para_at_one(std::uint16_t t, const Params& p) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  // Whether the power part has begun by x = 1. With a = 2 and b = -1 it starts at 0.5, so it has;
  // the test of a comes first to avoid dividing by zero.
  const bool reaches = a != 0.0 && -b / a <= 1.0;
  switch (t) {
    case 0: return 1.0;
    case 1: return reaches && a + b > 0.0 ? std::pow(a + b, g) : 0.0;
    case 2: return c + (reaches && a + b > 0.0 ? std::pow(a + b, g) : 0.0);
    case 3: return d <= 1.0 ? pos_pow(a + b, g) : c;
    default: return d <= 1.0 ? pos_pow(a + b, g) + e : c + f;
  }
}

}  // namespace

double para(std::uint16_t t, const Params& p, double x) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  switch (t) {
    case 0: return signed_pow(x, g);
    case 1:
      if (a == 0.0 || x < -b / a) return 0.0;
      return pos_pow(a * x + b, g);
    case 2:
      if (a == 0.0 || x < -b / a) return c;
      return c + pos_pow(a * x + b, g);
    case 3:
      // Without offset and linear part the curve is a plain power and is mirrored. The inner call
      // gets a positive x, so it recurses only once.
      if (x < 0.0 && b == 0.0 && d == 0.0) return -para(3, p, -x);
      if (x < d) return c * x;
      return pos_pow(a * x + b, g);
    default:
      if (x < d) return c * x + f;
      return pos_pow(a * x + b, g) + e;
  }
}

std::optional<double> para_inverse(std::uint16_t t, const Params& p, double y) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  // With an exponent this close to 0 the reciprocal is useless; returning nothing sends
  // eval_inverse64 to its bisection.
  if (std::fabs(g) < 1e-12) return std::nullopt;
  const double inv = 1.0 / g;
  switch (t) {
    case 0: return signed_pow(y, inv);
    case 1:
      if (a == 0.0) return std::nullopt;
      // A whole stretch of x gives 0 here; the inverse picks the point where the power part
      // starts.
      if (y <= 0.0) return -b / a;
      return (std::pow(y, inv) - b) / a;
    case 2: {
      if (a == 0.0) return std::nullopt;
      if (y <= c) return -b / a;
      return (pos_pow(y - c, inv) - b) / a;
    }
    case 3: {
      if (a == 0.0) return std::nullopt;
      if (y < 0.0 && b == 0.0 && d == 0.0) {
        const std::optional<double> r = para_inverse(3, p, -y);
        if (!r) return std::nullopt;
        return -*r;
      }
      // yb is the power part's value at the break d and decides which part to invert. With g = 2,
      // a = 1, b = 0, c = 0.5, d = 0.5 it is 0.25: y = 0.49 gives 0.7, and y = 0.16 gives 0.32
      // from the linear part.
      const double yb = pos_pow(a * d + b, g);
      if (y >= yb) return (pos_pow(y, inv) - b) / a;
      return c == 0.0 ? 0.0 : y / c;
    }
    default: {
      if (a == 0.0) return std::nullopt;
      const double yb = pos_pow(a * d + b, g) + e;
      if (y >= yb) return (pos_pow(y - e, inv) - b) / a;
      return c == 0.0 ? 0.0 : (y - f) / c;
    }
  }
}

float table_eval(std::span<const float> t, float x) {
  const std::size_t n = t.size();
  if (n == 0) return x;
  if (n == 1) return t[0];
  // NaN would pass through clamp and reach the integer cast below, which is undefined for it.
  if (std::isnan(x)) return x;
  x = std::clamp(x, 0.0f, 1.0f);
  const float pos = x * static_cast<float>(n - 1);
  const std::size_t j = std::min(static_cast<std::size_t>(pos), n - 2);
  return t[j] + (pos - static_cast<float>(j)) * (t[j + 1] - t[j]);
}

float table_inverse(std::span<const float> t, float y) {
  const std::size_t n = t.size();
  if (n < 2) return y;
  const float first = t[0], last = t[n - 1];
  const bool increasing = last >= first;
  constexpr float eps = 1e-7f;
  const float span = static_cast<float>(n - 1);
  // The end of the flat start: (k - 1) / (n - 1) for the first k away from t[0].
  const auto flat_start_end = [&]() -> float {
    // Sample 0 never differs from itself, so k - 1 cannot wrap. Samples 0, 0, 0, 1 give 2/3.
    for (std::size_t k = 0; k < n; ++k)
      if (std::fabs(t[k] - first) > eps) return static_cast<float>(k - 1) / span;
    return 1.0f;
  };
  // The start of the flat end: (k + 1) / (n - 1) for the last k away from t[n - 1].
  const auto flat_end_start = [&]() -> float {
    // The last sample never differs from itself, so the result stays within 1. Samples 0, 1, 1, 1
    // give 1/3.
    for (std::size_t k = n; k-- > 0;)
      if (std::fabs(t[k] - last) > eps) return static_cast<float>(k + 1) / span;
    return 0.0f;
  };
  if (increasing) {
    if (y <= first) return flat_start_end();
    if (y >= last) return flat_end_start();
  } else {
    if (y <= last) return flat_end_start();
    if (y >= first) return flat_start_end();
  }
  // For a rising table t[lo] < y <= t[hi] holds throughout, for a falling one t[lo] >= y > t[hi],
  // so the two end up as neighbours around y.
  std::size_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    const bool below = increasing ? t[mid] < y : t[mid] >= y;
    (below ? lo : hi) = mid;
  }
  const float p = t[lo], q = t[hi];
  // Nearly equal neighbours give the middle of the cell instead of a division by almost zero.
  // Samples 0, 0.2, 1 with y = 0.6 end at lo = 1, fraction 0.5, position 0.75.
  const float fraction = std::fabs(q - p) <= 1e-12f ? 0.5f : (y - p) / (q - p);
  return (static_cast<float>(lo) + fraction) / span;
}

double Curve::eval64(double x) const {
  switch (v.index()) {
    case 0: return x;
    case 1: return signed_pow(x, std::get<Gamma>(v).g);
    case 2: {
      const Parametric& p = std::get<Parametric>(v);
      return para(p.function_type, p.params, x);
    }
    default:
      return static_cast<double>(table_eval(std::get<Table>(v).samples, static_cast<float>(x)));
  }
}

double Curve::eval_inverse64(double y) const {
  switch (v.index()) {
    case 0: return y;
    case 1: {
      const double g = std::get<Gamma>(v).g;
      if (std::fabs(g) < 1e-12) return y;
      return signed_pow(y, 1.0 / g);
    }
    case 2: {
      const Parametric& p = std::get<Parametric>(v);
      if (const std::optional<double> r = para_inverse(p.function_type, p.params, y)) return *r;
      const double y0 = para(p.function_type, p.params, 0.0);
      const double y1 = para_at_one(p.function_type, p.params);
      const bool decreasing = y1 < y0;
      double lo = 0.0, hi = 1.0;
      for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2.0;
        // Comparing with decreasing flips the test for a falling curve, so one loop serves both
        // directions.
        if ((para(p.function_type, p.params, mid) < y) != decreasing)
          lo = mid;
        else
          hi = mid;
      }
      return (lo + hi) / 2.0;
    }
    default:
      return static_cast<double>(
          table_inverse(std::get<Table>(v).samples, static_cast<float>(y)));
  }
}

}  // namespace brevanto::curve
