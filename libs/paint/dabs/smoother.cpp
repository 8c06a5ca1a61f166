#include "paint/dabs/smoother.hpp"

#include <algorithm>
#include <cmath>

#include "paint/dabs/float_ops.hpp"

namespace brevanto::paint {

namespace {

constexpr double kFrameMs = 16.0;
constexpr int kMaxFrames = 64;

// The smoothed point at (x, y) carrying the pen readings and time of the raw point.
StrokePoint moved_to(const StrokePoint& raw, double x, double y) {
  StrokePoint p = raw;
  p.x = x;
  p.y = y;
  return p;
}

}  // namespace

void Smoother::push(const StrokePoint& point, std::vector<StrokePoint>& out) {
  // A sample without a finite position is not a place on the canvas: it is dropped, so that
  // it neither becomes a dab nor poisons the smoothed path after it.
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
  const std::optional<StrokePoint> previous = previous_input;
  previous_input = point;
  if (!(settings.amount > 0.0f)) {
    out.push_back(point);
    return;
  }
  if (!last) {
    last = point;
    out.push_back(point);
    return;
  }
  const float a = fmin_of(settings.amount, 1.0f);

  if (settings.pulled_string) {
    double r = static_cast<double>(a) * 100.0;
    if (settings.adjust_for_zoom) r /= zoom;
    const double dx = point.x - last->x;
    const double dy = point.y - last->y;
    const double d = std::hypot(dx, dy);
    if (!(d > r) || !std::isfinite(d)) return;  // slack string, or a distance beyond doubles
    const double k = (d - r) / d;
    *last = moved_to(point, last->x + dx * k, last->y + dy * k);
    out.push_back(*last);
    return;
  }

  const double dt = previous ? point.time - previous->time : 0.0;
  if (previous && previous->x == point.x && previous->y == point.y && !settings.catch_up) return;
  const double keep = static_cast<double>(fmin_of(a, 0.95f));
  double f = 1.0 - keep;
  int n = 1;
  if (dt > 0.0 && std::isfinite(dt)) {
    const double s = dt / kFrameMs;
    n = static_cast<int>(std::clamp(std::ceil(s), 1.0, static_cast<double>(kMaxFrames)));
    f = 1.0 - std::pow(keep, fmin_of(s, static_cast<double>(kMaxFrames)) / n);
  }
  double x = last->x, y = last->y;
  // Points further apart than a double spans would move the smoothed point to an infinity
  // it could not come back from: such a point moves nothing.
  if (!std::isfinite(x + f * (point.x - x)) || !std::isfinite(y + f * (point.y - y))) return;
  for (int i = 0; i < n; ++i) {
    x += f * (point.x - x);
    y += f * (point.y - y);
    out.push_back(moved_to(point, x, y));
  }
  last = out.back();
}

}  // namespace brevanto::paint
