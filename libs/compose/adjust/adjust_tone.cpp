#include "compose/adjust/adjust_tone.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "base/parallel.hpp"
#include "compose/core/psblend.hpp"

namespace brevanto::adjust {

namespace {

constexpr float kNearDuplicate = 0.000001f;

// The value clamped to 0..1, NaN read as 0.
using psblend::clamp01;

// Stable sort by input, then drop every point whose input lies within 0.000001 of the
// last kept one (the first of such a run stays). `flags` travel with their points.
template <typename Item, typename InputOf>
void sort_and_dedupe(std::vector<Item>& items, InputOf input_of) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return input_of(a) < input_of(b); });
  std::vector<Item> kept;
  kept.reserve(items.size());
  for (const Item& it : items) {
    if (!kept.empty() && input_of(it) - input_of(kept.back()) < kNearDuplicate) continue;
    kept.push_back(it);
  }
  items = std::move(kept);
}

// The spline table of points already sorted and free of near duplicates (two or more).
ToneTable spline_table(std::span<const CurvePoint> pts) {
  const std::size_t n = pts.size();
  std::vector<double> x(n), y(n), m(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = pts[i].input;
    y[i] = pts[i].output;
  }
  // Natural spline: M_0 = M_(n-1) = 0; the inner second derivatives solve a
  // tridiagonal system (forward elimination, then back substitution).
  if (n > 2) {
    const std::size_t inner = n - 2;
    std::vector<double> diag(inner), upper(inner), rhs(inner);
    for (std::size_t i = 0; i < inner; ++i) {
      const double h0 = x[i + 1] - x[i];
      const double h1 = x[i + 2] - x[i + 1];
      diag[i] = (h0 + h1) / 3.0;
      upper[i] = h1 / 6.0;
      rhs[i] = (y[i + 2] - y[i + 1]) / h1 - (y[i + 1] - y[i]) / h0;
    }
    for (std::size_t i = 1; i < inner; ++i) {
      const double lower = (x[i + 1] - x[i]) / 6.0;  // h_i / 6 multiplies M_i
      const double w = lower / diag[i - 1];
      diag[i] -= w * upper[i - 1];
      rhs[i] -= w * rhs[i - 1];
    }
    m[inner] = rhs[inner - 1] / diag[inner - 1];
    for (std::size_t i = inner - 1; i-- > 0;) m[i + 1] = (rhs[i] - upper[i] * m[i + 2]) / diag[i];
  }

  ToneTable out(kToneTableSize);
  std::size_t j = 0;
  for (std::size_t k = 0; k < kToneTableSize; ++k) {
    const float e = static_cast<float>(k) / 4095.0f;
    const double ed = e;
    double v;
    if (ed <= x[0]) {
      v = y[0];
    } else if (ed >= x[n - 1]) {
      v = y[n - 1];
    } else {
      while (!(ed <= x[j + 1])) ++j;  // e increases with k, so the segment only moves on
      const double h = x[j + 1] - x[j];
      const double a = (x[j + 1] - ed) / h;
      const double b = (ed - x[j]) / h;
      v = a * y[j] + b * y[j + 1] + ((a * a * a - a) * m[j] + (b * b * b - b) * m[j + 1]) * h * h / 6.0;
    }
    out[k] = clamp01(static_cast<float>(v));
  }
  return out;
}

// Entry k of a table built from a function of the input k / 4095.
template <class F>
ToneTable build_table(F&& f) {
  ToneTable t(kToneTableSize);
  for (std::size_t k = 0; k < kToneTableSize; ++k) t[k] = f(static_cast<float>(k) / 4095.0f);
  return t;
}

ToneTableSet identity_set() {
  ToneTableSet s;
  for (ToneTable& t : s.t) t = identity_ramp();
  return s;
}

// Whether levels_stage quantises its input for these arguments.
bool quantises(bool quantise, float q) { return quantise && std::isfinite(q) && q >= 1.0f; }

// levels_stage on an input that is already quantised (or, with `qz` false, not to be).
float levels_quantised(const LevelsChannel& c, float x, bool qz, float q) {
  const float range = std::fmax(c.in_white - c.in_black, 0.000001f);
  float t = clamp01((x - c.in_black) / range);
  if (qz) t = std::floor(t * q + 0.5f + 0.001f) / q;
  const float g = c.gamma > 0.01f ? c.gamma : 0.01f;
  float p = std::pow(t, 1.0f / g);
  if (g > 1.0f) {
    // Limit the steep start of a brightening curve: a smooth minimum with a line.
    const float s = t * 0.93f * std::pow(2.0f, g);
    if (p > 0.000001f && s > 0.000001f) {
      p = std::pow(std::pow(p, -10.0f) + std::pow(s, -10.0f), -0.1f);
    } else {
      p = std::min(p, s);
    }
  }
  return c.out_black + p * (c.out_white - c.out_black);
}

// One Levels stage as levels_stage computes it, for many inputs. A quantised stage sees at
// most round(q) + 1 distinct inputs in 0..1: for coarse steps (the 8-bit depths) each is
// evaluated once up front and an input reads the result of the step it rounds to, so a
// table of 4096 entries costs a few hundred evaluations of the powers instead of 4096.
// An input outside 0..1 (a master stage fed by a channel whose output range leaves it) is
// evaluated on its own. The results are the very same floats.
class LevelsStage {
 public:
  LevelsStage(const LevelsChannel& c, bool quantise, float q) : c_(c), qz_(quantises(quantise, q)), q_(q) {
    if (!qz_ || q >= static_cast<float>(kToneTableSize) / 2) return;
    steps_.resize(static_cast<std::size_t>(std::round(q)) + 1);
    for (std::size_t i = 0; i < steps_.size(); ++i)
      steps_[i] = levels_quantised(c_, static_cast<float>(i) / q_, true, q_);
  }
  float operator()(float x) const {
    if (!qz_) return levels_quantised(c_, x, false, q_);
    const float step = std::round(x * q_);
    if (step >= 0.0f && step < static_cast<float>(steps_.size())) return steps_[static_cast<std::size_t>(step)];
    return levels_quantised(c_, step / q_, true, q_);
  }

 private:
  LevelsChannel c_;
  bool qz_;
  float q_;
  std::vector<float> steps_;  // the result of each step's input, step / q
};

ToneTableSet levels_luts(const Levels& lv, bool quantise, float q) {
  static const LevelsChannel identity{};
  const LevelsChannel& master = lv.space == ToneSpace::Lab ? identity : lv.master;
  const LevelsChannel& fourth = lv.space == ToneSpace::Cmyk ? lv.black : identity;
  const LevelsStage after(master, quantise, q);
  const std::array<LevelsStage, 4> first{LevelsStage(lv.per_channel[0], quantise, q),
                                         LevelsStage(lv.per_channel[1], quantise, q),
                                         LevelsStage(lv.per_channel[2], quantise, q), LevelsStage(fourth, quantise, q)};
  ToneTableSet s;
  for (ToneTable& t : s.t) t.resize(kToneTableSize);
  // Without kept steps (no quantisation, or the 16-bit steps) every entry costs up to ten
  // powers, about 2 ms for the four tables on one core: the entries are shared out over the
  // workers, each computed as on its own.
  parallel::for_ranges(4 * kToneTableSize, 1024, [&](std::size_t b, std::size_t e) {
    for (std::size_t n = b; n < e; ++n) {
      const std::size_t i = n / kToneTableSize, k = n % kToneTableSize;
      s.t[i][k] = after(first[i](static_cast<float>(k) / 4095.0f));
    }
  });
  return s;
}

ToneTableSet curves_luts(const Curves& cv) {
  const ToneTable m = cv.space == ToneSpace::Lab ? identity_ramp() : curve_lut(cv.master);
  static const Curve empty;
  ToneTableSet s;
  for (std::size_t i = 0; i < 4; ++i) {
    const Curve& p = i < 3 ? cv.per_channel[i] : (cv.space == ToneSpace::Cmyk ? cv.black : empty);
    ToneTable c = curve_lut(p);
    for (float& v : c) v = tone_lookup(m, v);  // the channel curve first, then the master
    s.t[i] = std::move(c);
  }
  return s;
}

}  // namespace

ToneTable identity_ramp() {
  ToneTable t(kToneTableSize);
  for (std::size_t k = 0; k < kToneTableSize; ++k) t[k] = static_cast<float>(k) / 4095.0f;
  return t;
}

bool is_identity(const LevelsChannel& c) {
  return c.in_black == 0.0f && c.in_white == 1.0f && c.gamma == 1.0f && c.out_black == 0.0f &&
         c.out_white == 1.0f;
}

bool is_identity_curve(std::span<const CurvePoint> curve) {
  if (curve.size() < 2) return true;
  return curve.size() == 2 && curve[0].input == 0.0f && curve[0].output == 0.0f &&
         curve[1].input == 1.0f && curve[1].output == 1.0f;
}

float levels_float(const LevelsChannel& c, float v) {
  float t = (v - c.in_black) / std::fmax(c.in_white - c.in_black, 0.000001f);
  if (c.gamma != 1.0f) {
    const float g = c.gamma > 0.01f ? c.gamma : 0.01f;  // NaN and small gammas read as 0.01
    if (!std::isnan(t)) t = std::copysign(std::pow(std::fabs(t), 1.0f / g), t);
  }
  return c.out_black + t * (c.out_white - c.out_black);
}

float levels_stage(const LevelsChannel& c, float x, bool quantise, float q) {
  const bool qz = quantises(quantise, q);
  if (qz) x = std::round(x * q) / q;
  return levels_quantised(c, x, qz, q);
}

ToneTable curve_lut(std::span<const CurvePoint> points) {
  if (points.size() < 2) return identity_ramp();
  std::vector<CurvePoint> pts(points.begin(), points.end());
  sort_and_dedupe(pts, [](const CurvePoint& p) { return p.input; });
  if (pts.size() < 2) return identity_ramp();
  return spline_table(pts);
}

ToneTable contour_curve_lut(std::span<const CurvePoint> points, std::span<const bool> corners) {
  bool any_corner = false;
  for (std::size_t i = 0; i < points.size() && i < corners.size(); ++i) any_corner |= corners[i];
  if (!any_corner || points.size() == 1) return curve_lut(points);

  struct Marked {
    CurvePoint p;
    bool corner;
  };
  std::vector<Marked> items;
  items.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    items.push_back({points[i], i < corners.size() && corners[i]});
  sort_and_dedupe(items, [](const Marked& m) { return m.p.input; });
  if (items.size() < 2) return curve_lut(points);

  const std::size_t n = items.size();
  ToneTable result;
  std::size_t start = 0;
  while (start < n - 1) {
    // The segment runs to the next corner after its start, or to the last point.
    std::size_t end = start + 1;
    while (end < n - 1 && !items[end].corner) ++end;
    std::vector<CurvePoint> seg;
    for (std::size_t i = start; i <= end; ++i) seg.push_back(items[i].p);
    ToneTable table = curve_lut(seg);
    if (result.empty()) {
      result = std::move(table);
    } else {
      const float from = items[start].p.input;
      for (std::size_t k = 0; k < kToneTableSize; ++k)
        if (static_cast<float>(k) / 4095.0f >= from) result[k] = table[k];
    }
    start = end;
  }
  return result;
}

ToneTableSet tone_luts_q(const Adjustment& adjustment, bool quantise, float levels) {
  if (const Levels* lv = adjustment.get_if<Levels>()) return levels_luts(*lv, quantise, levels);
  if (const Curves* cv = adjustment.get_if<Curves>()) return curves_luts(*cv);
  return identity_set();
}

ToneTableSet tone_luts_depth(const Adjustment& adjustment, std::optional<SampleType> depth) {
  const Levels* lv = adjustment.get_if<Levels>();
  if (lv && lv->space == ToneSpace::Rgb && depth == SampleType::F32) {
    ToneTableSet s;
    for (std::size_t i = 0; i < 3; ++i) {
      s.t[i] = build_table([&](float x) {
        return clamp01(levels_float(lv->master, levels_float(lv->per_channel[i], x)));
      });
    }
    s.t[3] = identity_ramp();
    return s;
  }
  if (depth == SampleType::U8) return tone_luts_q(adjustment, true, 255.0f);
  if (depth == SampleType::U16) return tone_luts_q(adjustment, true, 32768.0f);
  return tone_luts_q(adjustment, false, 0.0f);
}

std::array<bool, 3> float_tone_identity(const Adjustment& adjustment,
                                        std::optional<SampleType> depth) {
  std::array<bool, 3> flags{false, false, false};
  const Curves* cv = adjustment.get_if<Curves>();
  if (depth != SampleType::F32 || !cv || cv->space != ToneSpace::Rgb) return flags;
  if (!is_identity_curve(cv->master)) return flags;
  for (std::size_t i = 0; i < 3; ++i) flags[i] = is_identity_curve(cv->per_channel[i]);
  return flags;
}

}  // namespace brevanto::adjust
