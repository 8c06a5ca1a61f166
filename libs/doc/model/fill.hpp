// What a fill layer paints: one solid colour, a gradient, or a placed pattern. The same
// record sits in a layer's fill cache and paints the fill and stroke of a shape layer. Its
// stored form is written and read with doc/model/fill_records.hpp.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/record_fwd.hpp"
#include "color/color.hpp"
#include "doc/model/color_visit.hpp"
#include "doc/effects/gradient_style.hpp"

namespace brevanto {

struct Fill {
  struct Solid {
    Color color;

    bool operator==(const Solid&) const = default;
  };

  struct Gradient {
    // Location (0..1 along the gradient) and colour, in the order given; not sorted.
    ColorStops stops;
    float angle = 0.0f;  // degrees
    float scale = 1.0f;  // 1.0 is 100 %
    effects::GradientStyle style = effects::GradientStyle::Linear;
    bool reverse = false;  // runs from the last stop to the first
    // Location and opacity, both 0..1; empty means fully opaque throughout.
    std::vector<std::pair<float, float>> opacity_stops;
    // Entry i: where, within the segment from colour stop i to i + 1 (in location
    // order), the blend is half way; a segment without an entry has 0.5.
    std::vector<float> midpoints;
    // Shift of the centre as fractions of the filled frame's width and height.
    std::pair<float, float> offset{0.0f, 0.0f};
    bool dither = false;
    bool align = true;  // the align-with-layer option, kept for the gradient fill commands

    bool operator==(const Gradient&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };

  struct Pattern {
    std::string name;    // resolved with pattern::find together with `id`
    float scale = 1.0f;  // 1.0 is 100 %
    std::string id;      // may be empty: the name alone finds the pattern
    float angle = 0.0f;  // degrees
    // Link with layer: the phase counts from the top-left corner of the layer's frame
    // instead of the canvas origin, so the pattern moves with the layer.
    bool link = true;
    std::pair<float, float> phase{0.0f, 0.0f};  // the pattern origin's offset, document pixels

    bool operator==(const Pattern&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };

  // The variant order is the stored order: Solid, Gradient, Pattern.
  std::variant<Solid, Gradient, Pattern> value;

  // Fills have no meaningful default; this one (a solid of the default colour) exists
  // only so that containers and the record reader can hold a fill before one is read.
  Fill() = default;
  Fill(Solid s) : value(std::move(s)) {}
  Fill(Gradient g) : value(std::move(g)) {}
  Fill(Pattern p) : value(std::move(p)) {}

  // The fill with its colours converted to `target` through Color::in_mode: a solid's
  // colour, every gradient colour stop's colour (order, locations and every other field
  // untouched); a pattern fill is returned unchanged.
  Fill in_mode(ColorMode target) const&;
  Fill in_mode(ColorMode target) &&;
  // Calls f on those colours (the solid's, or each gradient stop's in list order).
  void for_each_color(ColorVisit f);

  // Copies are deep. Equal when of the same variant with every field equal; floats by
  // IEEE comparison, so a fill holding a NaN is not equal to itself.
  bool operator==(const Fill&) const = default;

  // {"Solid": colour}, {"Gradient": {...}} or {"Pattern": {...}}, every key of the body
  // written in field order, defaults included.
  void serialize(Sink& s) const;

  // Reads the same forms. A gradient or pattern body is an object; where the fill lies
  // within a layer's content record (ReadOptions::in_layer_content) it may also be the
  // array of its field values in field order, trailing fields with a default left out.
  static record::Result<Fill> deserialize(const json::Value& v, const record::ReadOptions& o = {});

  // The alternatives by stored name, in the variant's order (base/fields.hpp).
  template <class V>
  static void alternatives(V& v);
};

// Debug text: the variant name, then the fields by name in field order, as
// "Solid(Color { ... })" or "Pattern { name: \"Dots\", scale: 1.0, ... }".
std::string to_string(const Fill& f);
std::ostream& operator<<(std::ostream& o, const Fill& f);

}  // namespace brevanto
