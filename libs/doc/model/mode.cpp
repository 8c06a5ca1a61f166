#include "doc/model/mode.hpp"

#include <algorithm>


namespace brevanto::mode {

// ---- Colour table ----------------------------------------------------------------------

void ColorTable::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "colors", colors);
  record::field(s, "transparent", transparent);
  s.end_object();
}

record::Result<ColorTable> ColorTable::deserialize(const json::Value& v) {
  ColorTable t;
  record::StructReader r(v, "ColorTable", 2);
  r.req("colors", t.colors);
  r.opt("transparent", t.transparent);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return t;
}

// ---- Duotone -----------------------------------------------------------------------------

DuotoneInk DuotoneInk::create(std::string name, std::array<float, 3> color) {
  return DuotoneInk{std::move(name), color, {{0.0f, 0.0f}, {1.0f, 1.0f}}};
}

void DuotoneInk::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "name", name);
  record::field(s, "color", color);
  record::field(s, "curve", curve);
  s.end_object();
}

record::Result<DuotoneInk> DuotoneInk::deserialize(const json::Value& v) {
  DuotoneInk ink;
  record::StructReader r(v, "DuotoneInk", 3);
  r.req("name", ink.name);
  r.req("color", ink.color);
  r.req("curve", ink.curve);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return ink;
}

void Duotone::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "inks", inks);
  record::field(s, "psd_raw", psd_raw);
  s.end_object();
}

record::Result<Duotone> Duotone::deserialize(const json::Value& v) {
  Duotone d;
  record::StructReader r(v, "Duotone", 2);
  r.req("inks", d.inks).opt("psd_raw", d.psd_raw);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return d;
}

namespace {

// The ink amount a transfer curve gives for coverage t: linear between the points, the
// end points' outputs beyond them; no curve means the amount equals the coverage.
float ink_amount(const std::vector<adjust::CurvePoint>& curve, float t) {
  if (curve.empty()) return t;
  if (curve.size() == 1 || t <= curve.front().input) return curve.front().output;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const adjust::CurvePoint& a = curve[i - 1];
    const adjust::CurvePoint& b = curve[i];
    if (b.input >= t) {
      // Coincident inputs would divide by zero; the floor keeps the step finite.
      const float span = std::max(b.input - a.input, 0.000001f);
      return a.output + (t - a.input) * (b.output - a.output) / span;
    }
  }
  return curve.back().output;
}

}  // namespace

std::array<float, 3> Duotone::render(float grey) const {
  std::array<float, 3> rgb{1.0f, 1.0f, 1.0f};
  if (inks.empty()) return rgb;
  const float t = 1.0f - std::clamp(grey, 0.0f, 1.0f);
  for (const DuotoneInk& ink : inks) {
    const float e = ink_amount(ink.curve, t);
    for (std::size_t c = 0; c < 3; ++c) rgb[c] *= 1.0f - (1.0f - ink.color[c]) * e;
  }
  return rgb;
}

// ---- Stack mode ----------------------------------------------------------------------------

}  // namespace brevanto::mode
