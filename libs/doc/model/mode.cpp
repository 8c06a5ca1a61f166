/*
 * Stores and loads the palette and duotone records, and works out the colour a duotone prints.
 * Each record names its stored fields once, in `fields`, and its writing and reading both go
 * through the shared record helpers. Rendering turns a grey level into coverage, passes that
 * through each ink's curve, and darkens white paper by the resulting amounts.
 */
#include "doc/model/mode.hpp"

#include "base/fields.hpp"

#include <algorithm>


namespace brevanto::mode {

// ---- Colour table ----------------------------------------------------------------------

template <class Self, class V>
void ColorTable::fields(Self& self, V& v) {
  // The order here is also the order of the array form, so moving or renaming an entry changes the
  // stored format.
  v("colors", self.colors);
  v.opt("transparent", self.transparent);
}

void ColorTable::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<ColorTable> ColorTable::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<ColorTable>(v, "ColorTable", o);
}

// ---- Duotone -----------------------------------------------------------------------------

DuotoneInk DuotoneInk::create(std::string name, std::array<float, 3> color) {
  return DuotoneInk{std::move(name), color, {{0.0f, 0.0f}, {1.0f, 1.0f}}};
}

template <class Self, class V>
void DuotoneInk::fields(Self& self, V& v) {
  v("name", self.name);
  v("color", self.color);
  v("curve", self.curve);
}

void DuotoneInk::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<DuotoneInk> DuotoneInk::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<DuotoneInk>(v, "DuotoneInk", o);
}

template <class Self, class V>
void Duotone::fields(Self& self, V& v) {
  v("inks", self.inks);
  v.opt("psd_raw", self.psd_raw);
}

void Duotone::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Duotone> Duotone::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Duotone>(v, "Duotone", o);
}

namespace {

// The ink amount a transfer curve gives for coverage t: linear between the points, the
// end points' outputs beyond them; no curve means the amount equals the coverage.
float ink_amount(const std::vector<adjust::CurvePoint>& curve, float t) {
  if (curve.empty()) return t;
  // A single point has no segment to interpolate, so its output holds for every coverage.
  if (curve.size() == 1 || t <= curve.front().input) return curve.front().output;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const adjust::CurvePoint& a = curve[i - 1];
    const adjust::CurvePoint& b = curve[i];
    // The first point at or past t closes the segment. With points (0, 0), (0.5, 0.8), (1, 1) and
    // t = 0.75, the result is 0.8 + 0.25 * 0.2 / 0.5 = 0.9.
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
    // Amount 0 leaves the channel alone and amount 1 multiplies it by the ink's full colour; a
    // channel of 0.2 at amount 0.5 gives a factor of 0.6.
    for (std::size_t c = 0; c < 3; ++c) rgb[c] *= 1.0f - (1.0f - ink.color[c]) * e;
  }
  return rgb;
}

// ---- Stack mode ----------------------------------------------------------------------------

}  // namespace brevanto::mode
