#include "engine/prefs/pressure_curve.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>

namespace brevanto::prefs {

namespace {

constexpr float kMinInputGap = 1e-6f;
constexpr std::size_t kMaxCurvePoints = 16;

float clamp_unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

PressureCurve identity_curve() { return PressureCurve{}; }

}  // namespace

PressureCurve PressureCurve::create(std::span<const PressurePoint> points) {
  std::vector<PressurePoint> kept;
  kept.reserve(points.size());
  for (const PressurePoint& p : points)
    if (std::isfinite(p[0]) && std::isfinite(p[1]))
      kept.push_back({clamp_unit(p[0]), clamp_unit(p[1])});
  if (kept.size() < 2) return identity_curve();
  std::stable_sort(kept.begin(), kept.end(), [](const PressurePoint& a, const PressurePoint& b) {
    return std::strong_order(a[0], b[0]) < 0;
  });
  std::vector<PressurePoint> merged{kept.front()};
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (std::fabs(kept[i][0] - merged.back()[0]) < kMinInputGap)
      merged.back()[1] = kept[i][1];
    else
      merged.push_back(kept[i]);
  }
  if (merged.size() < 2) return identity_curve();
  if (merged.size() > kMaxCurvePoints) merged.resize(kMaxCurvePoints);

  const std::size_t n = merged.size();
  PressureCurve c;
  c.inputs.resize(n);
  c.outputs.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    c.inputs[k] = merged[k][0];
    c.outputs[k] = k == 0 ? merged[k][1] : std::max(merged[k][1], c.outputs[k - 1]);
  }
  std::vector<float> delta(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k)
    delta[k] = (c.outputs[k + 1] - c.outputs[k]) / (c.inputs[k + 1] - c.inputs[k]);
  std::vector<float>& m = c.tangents;
  m.resize(n);
  m[0] = delta[0];
  m[n - 1] = delta[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k)
    m[k] = delta[k - 1] * delta[k] <= 0.0f ? 0.0f : (delta[k - 1] + delta[k]) / 2.0f;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (delta[k] == 0.0f) {
      m[k] = 0.0f;
      m[k + 1] = 0.0f;
      continue;
    }
    const float a = m[k] / delta[k];
    const float b = m[k + 1] / delta[k];
    const float r = a * a + b * b;
    if (std::isinf(r)) {
      // A tangent next to a nearly flat segment (its output rising by a subnormal step)
      // can be more than 1e19 times the segment's slope: the squares leave the float
      // range and t becomes 0, which scales every finite ratio to 0 and an infinite one
      // to NaN. Both tangents are 0 then, the value the finite ratios get anyway.
      m[k] = 0.0f;
      m[k + 1] = 0.0f;
    } else if (r > 9.0f) {
      const float t = 3.0f / std::sqrt(r);
      m[k] = delta[k] * (t * a);
      m[k + 1] = delta[k] * (t * b);
    }
  }
  return c;
}

float PressureCurve::eval(float pressure) const {
  const float t = std::isnan(pressure) ? 0.0f : clamp_unit(pressure);
  const std::size_t n = inputs.size();
  if (t <= inputs[0]) return outputs[0];
  if (t >= inputs[n - 1]) return outputs[n - 1];
  // The segment k with inputs[k] <= t < inputs[k + 1].
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(inputs.begin(), inputs.end(), t) - inputs.begin()) - 1;
  const float h = inputs[k + 1] - inputs[k];
  const float s = (t - inputs[k]) / h;
  const float s2 = s * s;
  const float s3 = s2 * s;
  const float v = (2.0f * s3 - 3.0f * s2 + 1.0f) * outputs[k] + h * (s3 - 2.0f * s2 + s) * tangents[k] +
                  (3.0f * s2 - 2.0f * s3) * outputs[k + 1] + h * (s3 - s2) * tangents[k + 1];
  const float lo = std::min(outputs[k], outputs[k + 1]);
  const float hi = std::max(outputs[k], outputs[k + 1]);
  return std::clamp(v, lo, hi);
}

}  // namespace brevanto::prefs
