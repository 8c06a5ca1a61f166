#include "doc/effects/fx_gradient.hpp"

#include <cstddef>

#include "base/fields.hpp"
#include "doc/effects/gradient_style_records.hpp"

namespace brevanto::effects {

namespace {

// The stop whose value applies at t, walking the list in its given order: the first stop
// at or before the start, else the pair around the first later stop at or after t
// (interpolated by `lerp(a, b, f)`), else the last stop.
template <class Stop, class Value, class Get, class Lerp>
Value walk(const std::vector<Stop>& stops, float t, Get get, Lerp lerp) {
  if (stops.size() == 1 || t <= stops.front().first) return get(stops.front());
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const float p1 = stops[i].first;
    if (p1 >= t) {
      const float p0 = stops[i - 1].first;
      // Coincident or descending neighbours: the earlier stop wins.
      const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
      return lerp(get(stops[i - 1]), get(stops[i]), f);
    }
  }
  return get(stops.back());
}

float lerp1(float a, float b, float f) {
  return a + (b - a) * f;
}

}  // namespace

std::array<float, 3> Gradient::rgb_at(float t) const {
  if (stops.empty()) return {t, t, t};
  using Stop = std::pair<float, Color>;
  using Rgb = std::array<float, 3>;
  return walk<Stop, Rgb>(
      stops, t, [](const Stop& s) { return s.second.to_rgb(); },
      [](const Rgb& a, const Rgb& b, float f) {
        return Rgb{lerp1(a[0], b[0], f), lerp1(a[1], b[1], f), lerp1(a[2], b[2], f)};
      });
}

float Gradient::opacity_at(float t) const {
  if (opacity_stops.empty()) return 1.0f;
  using Stop = std::pair<float, float>;
  return walk<Stop, float>(
      opacity_stops, t, [](const Stop& s) { return s.second; }, lerp1);
}

template <class Self, class V>
void Gradient::fields(Self& self, V& v) {
  // Stop colours follow the rules of the source; a stop names its surplus alike from both.
  v("stops", self.stops);
  v("opacity_stops", self.opacity_stops);
  v("style", self.style);
  v("angle", self.angle);
  v("scale", self.scale);
  v("reverse", self.reverse);
  v("align", self.align);
  v("offset", self.offset);
}

void Gradient::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Gradient> Gradient::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  return record::read_fields<Gradient>(v, "Gradient", o);
}

void append_debug(std::string& out, const Gradient& g) {
  record::append_debug_fields(out, "Gradient", g);
}

std::string to_string(const Gradient& g) {
  std::string out;
  append_debug(out, g);
  return out;
}

}  // namespace brevanto::effects
