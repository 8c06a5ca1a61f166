/*
 * Turns one tone curve from JSON pairs on the 0..255 scale into points on the 0..1 scale, and
 * back. Reading validates, scales, sorts and then thins the points, in that order, since thinning
 * compares neighbours and needs them sorted. Writing rounds to two decimals of a level, so reading
 * a written curve back can merge points and change their number.
 */
#include "engine/commands/adjust/curve_params.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace brevanto::adjust_params {

namespace {

// The IEEE 754 total order of two floats (-0 before +0).
bool curve_total_less(float a, float b) {
  // For a negative float the mask flips the lower 31 bits, which reverses the order of negative
  // bit patterns. -0 becomes -1 and so sorts just before +0, whose key is 0.
  auto key = [](float v) {
    auto i = std::bit_cast<std::int32_t>(v);
    return i ^ ((i >> 31) & 0x7fffffff);
  };
  return key(a) < key(b);
}

// v to two decimals in single precision.
float curve_two_decimals(float v) { return std::round(v * 100.0f) / 100.0f; }

}  // namespace

std::expected<adjust::Curve, EngineError> parse_curve(std::string_view context,
                                                      std::string_view key,
                                                      const json::Value& value) {
  auto refuse = [&] {
    std::string msg;
    json::append_quoted_name(msg, key);
    msg += " must be an array of 2..=19 [input, output] pairs in 0..255";
    return std::unexpected(EngineError::invalid_params(context, msg));
  };
  const json::Array* list = value.if_array();
  // Up to 64 pairs may come in because thinning can still bring them down to 19; the final count
  // is checked at the end.
  if (list == nullptr || list->size() < 2 || list->size() > 64) return refuse();
  adjust::Curve points;
  points.reserve(list->size());
  for (const json::Value& item : *list) {
    const json::Array* pair = item.if_array();
    if (pair == nullptr || pair->size() != 2) return refuse();
    float xy[2];
    for (int k = 0; k < 2; ++k) {
      const json::Number* n = (*pair)[k].if_number();
      if (n == nullptr || !std::isfinite(n->as_f64())) return refuse();
      xy[k] = std::clamp(static_cast<float>(n->as_f64()), 0.0f, 255.0f) / 255.0f;
    }
    points.push_back({xy[0], xy[1]});
  }
  // Stable, so of several points with the same input the one listed first is kept below.
  std::stable_sort(points.begin(), points.end(), [](const adjust::CurvePoint& a,
                                                    const adjust::CurvePoint& b) {
    return curve_total_less(a.input, b.input);
  });
  adjust::Curve kept;
  // The distance is taken from the last point kept, not the last one seen: of inputs at levels 10,
  // 10.4 and 10.8, the second is dropped and the third stays.
  for (const adjust::CurvePoint& p : points)
    if (kept.empty() || std::fabs(p.input - kept.back().input) >= kHalfLevel) kept.push_back(p);
  if (kept.size() < 2 || kept.size() > 19) return refuse();
  return kept;
}

json::Value curve_arr(const adjust::Curve& points) {
  json::Array out;
  // Two points are the least parse_curve accepts, so even an unset curve is written in a form that
  // can be read back.
  if (points.size() < 2) {
    out.push_back(json::Value(json::Array{json::Value(0.0), json::Value(0.0)}));
    out.push_back(json::Value(json::Array{json::Value(255.0), json::Value(255.0)}));
    return json::Value(std::move(out));
  }
  for (const adjust::CurvePoint& p : points)
    out.push_back(json::Value(json::Array{json::Value(double{curve_two_decimals(p.input * 255.0f)}),
                                          json::Value(double{curve_two_decimals(p.output * 255.0f)})}));
  return json::Value(std::move(out));
}

}  // namespace brevanto::adjust_params
