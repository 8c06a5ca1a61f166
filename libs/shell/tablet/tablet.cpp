/*
 * Turns one pen event record into a bounded sample and hands it on. State::handle scales the raw
 * valuators by their declared ranges, sample_from limits the results, and deliver limits them once
 * more before it calls the sink. NaN stands for "no usable value" on the way: the scaling
 * functions return it for an empty range, and the limiting step then picks the fallback, full
 * pressure or a zero angle.
 */
#include "shell/tablet/tablet.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::tablet {

namespace {

// x modulo 360 into [0, 360); 360 after rounding and non-finite values become 0.
float turn(double x) {
  if (!std::isfinite(x)) return 0.0f;
  double r = std::fmod(x, 360.0);
  // fmod keeps the sign of x, so -90 arrives here as -90 and becomes 270.
  if (r < 0) r += 360.0;
  const float f = static_cast<float>(r);
  // A tiny negative angle such as -1e-12 lies just below 360 as a double but rounds to 360 as a
  // float, which the half-open range excludes.
  return f >= 360.0f ? 0.0f : f;
}

bool is_pen(DeviceKind d) { return d == DeviceKind::Pen || d == DeviceKind::Eraser; }

}  // namespace

double unit_pressure(const Valuator& v) {
  const double span = v.max - v.min;
  return span > 0 ? (v.value - v.min) / span : std::nan("");
}

double unit_tilt(const Valuator& v) {
  // For a range of -64 to 63, half is 63.5 and the middle -0.5, so 63 gives 1 and -64 gives -1.
  const double half = (v.max - v.min) / 2;
  return half > 0 ? (v.value - (v.min + half)) / half : std::nan("");
}

double rotation_degrees(const Valuator& v) {
  const double span = v.max - v.min;
  return span > 0 ? (v.value - v.min) * 360.0 / span : std::nan("");
}

namespace {

// A pressure limited to 0..1: an infinity is limited as any other value (−∞ is no pressure
// at all, +∞ full pressure); NaN, which says nothing, is full pressure.
float unit_limited(double pressure) {
  return std::isnan(pressure) ? 1.0f : static_cast<float>(std::clamp(pressure, 0.0, 1.0));
}

}  // namespace

Sample sample_from(double pressure, double tilt_x, double tilt_y, double rotation, bool eraser) {
  Sample s;
  s.pressure = unit_limited(pressure);
  s.tilt_x = std::isfinite(tilt_x) ? static_cast<float>(std::clamp(tilt_x, -1.0, 1.0) * 60.0) : 0.0f;
  s.tilt_y = std::isfinite(tilt_y) ? static_cast<float>(std::clamp(tilt_y, -1.0, 1.0) * 60.0) : 0.0f;
  s.rotation = turn(rotation);
  s.eraser = eraser;
  return s;
}

Sample normalise(Sample s) {
  s.pressure = unit_limited(s.pressure);
  s.tilt_x = std::isfinite(s.tilt_x) ? std::clamp(s.tilt_x, -90.0f, 90.0f) : 0.0f;
  s.tilt_y = std::isfinite(s.tilt_y) ? std::clamp(s.tilt_y, -90.0f, 90.0f) : 0.0f;
  s.rotation = turn(s.rotation);
  return s;
}

Handled State::handle(const EventRecord& e) {
  using K = EventRecord::Kind;
  switch (e.kind) {
    case K::ProximityIn:
      if (e.device == DeviceKind::Cursor) {
        eraser_ = false;
        return NoSample{};
      }
      eraser_ = e.device == DeviceKind::Eraser;
      // Pressure is passed as 0 and not as NaN, which would come out as full pressure before the
      // pen has touched.
      return sample_from(0, 0, 0, 0, eraser_);
    case K::ProximityOut:
      eraser_ = false;
      return NoSample{};
    case K::Motion:
    case K::ButtonPress:
    case K::ButtonRelease: {
      if (!is_pen(e.device)) return e.device == DeviceKind::Mouse ? Handled(NoSample{}) : Handled(Ignore{});
      if (e.kind == K::ButtonRelease) return Ignore{};
      const double nan = std::nan("");
      // The eraser flag comes from the last proximity record, not from this event's device, so
      // that record has to be handled first. A pen without a pressure value draws at full
      // pressure; missing tilt or rotation counts as 0.
      return sample_from(e.pressure ? unit_pressure(*e.pressure) : nan,
                         e.tilt_x ? unit_tilt(*e.tilt_x) : 0.0, e.tilt_y ? unit_tilt(*e.tilt_y) : 0.0,
                         e.rotation ? rotation_degrees(*e.rotation) : 0.0, eraser_);
    }
    case K::Other:
      break;
  }
  return Ignore{};
}

void deliver(const Sink& sink, const Handled& h) {
  // Calling an empty std::function would throw.
  if (!sink) return;
  if (const Sample* s = std::get_if<Sample>(&h))
    sink(normalise(*s));
  else if (std::holds_alternative<NoSample>(h))
    sink(std::nullopt);
}

}  // namespace brevanto::tablet
