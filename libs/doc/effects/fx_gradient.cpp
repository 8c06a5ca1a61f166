#include "doc/effects/fx_gradient.hpp"

#include <cstddef>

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

void Gradient::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "stops", stops);
  record::field(s, "opacity_stops", opacity_stops);
  record::field(s, "style", style);
  record::field(s, "angle", angle);
  record::field(s, "scale", scale);
  record::field(s, "reverse", reverse);
  record::field(s, "align", align);
  record::field(s, "offset", offset);
  s.end_object();
}

record::Status read_style(const json::Value& v, GradientStyle& out, ReadFrom from) {
  return fx::read_enum(v, out, from);
}

record::Result<Gradient> Gradient::deserialize(const json::Value& v, ReadFrom from) {
  Gradient g;
  record::StructReader r(v, "Gradient", 8);
  r.req_with("stops", g.stops, [from](const json::Value& f, ColorStops& out) {
    return fx::read_list(f, out, [from](const json::Value& e, std::pair<float, Color>& stop) {
      return fx::read_tuple2(
          e, stop, [](const json::Value& x, float& p) { return record::read(x, p); },
          [from](const json::Value& x, Color& c) { return fx::read_color(x, c, from); });
    });
  });
  r.req("opacity_stops", g.opacity_stops);
  r.req_with("style", g.style,
             [from](const json::Value& f, GradientStyle& out) { return read_style(f, out, from); });
  r.req("angle", g.angle);
  r.req("scale", g.scale);
  r.req("reverse", g.reverse);
  r.req("align", g.align);
  r.req("offset", g.offset);
  if (auto st = fx::finish(r, v, 8, from); !st) return std::unexpected(std::move(st.error()));
  return g;
}

void append_debug(std::string& out, const Gradient& g) {
  out += "Gradient { stops: [";
  for (std::size_t i = 0; i < g.stops.size(); ++i) {
    if (i) out += ", ";
    out += "(";
    fx::append_debug_f32(out, g.stops[i].first);
    out += ", ";
    out += to_string(g.stops[i].second);
    out += ")";
  }
  out += "], opacity_stops: [";
  for (std::size_t i = 0; i < g.opacity_stops.size(); ++i) {
    if (i) out += ", ";
    out += "(";
    fx::append_debug_f32(out, g.opacity_stops[i].first);
    out += ", ";
    fx::append_debug_f32(out, g.opacity_stops[i].second);
    out += ")";
  }
  out += "], style: ";
  out += record::name_of(g.style);
  out += ", angle: ";
  fx::append_debug_f32(out, g.angle);
  out += ", scale: ";
  fx::append_debug_f32(out, g.scale);
  out += ", reverse: ";
  fx::append_debug_bool(out, g.reverse);
  out += ", align: ";
  fx::append_debug_bool(out, g.align);
  out += ", offset: (";
  fx::append_debug_f32(out, g.offset.first);
  out += ", ";
  fx::append_debug_f32(out, g.offset.second);
  out += ") }";
}

std::string to_string(const Gradient& g) {
  std::string out;
  append_debug(out, g);
  return out;
}

}  // namespace brevanto::effects
