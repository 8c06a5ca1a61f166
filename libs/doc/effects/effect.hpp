// One layer effect: which of the ten kinds it is, with that kind's settings.
//
// Seven kinds wrap a settings record of their own (the two shadows share `Shadow`, the two
// glows `Glow`); the three overlays carry their fields directly. Every kind is a value: a
// copy is deep, equality compares every setting (floats by IEEE rules), and each kind
// writes and reads its own stored form, the payload of the one-key object {"Kind": ...}.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/record.hpp"
#include "color/color.hpp"
#include "doc/model/color_visit.hpp"
#include "doc/effects/fx_bevel.hpp"
#include "doc/effects/fx_common.hpp"
#include "doc/effects/fx_gradient.hpp"
#include "doc/effects/fx_glow.hpp"
#include "doc/effects/fx_shadow.hpp"
#include "doc/effects/fx_stroke.hpp"

namespace brevanto::effects {

// A kind that wraps a settings record: the record itself, told apart from the other kind
// that wraps the same record (drop and inner shadow, outer and inner glow) by `Tag`, the
// kind's index. Its stored payload is the record's own stored form.
template <class Record, std::size_t Tag>
struct Wrapping : Record {
  Wrapping() = default;
  explicit Wrapping(Record r) : Record(std::move(r)) {}

  const Record& settings() const { return *this; }
  Record& settings() { return *this; }

  bool operator==(const Wrapping&) const = default;

  static record::Result<Wrapping> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {}) {
    auto r = Record::deserialize(v, o);
    if (!r) return std::unexpected(std::move(r.error()));
    return Wrapping(std::move(*r));
  }
};

using DropShadow = Wrapping<Shadow, 0>;
using InnerShadow = Wrapping<Shadow, 1>;
using OuterGlow = Wrapping<Glow, 2>;
using InnerGlow = Wrapping<Glow, 3>;
using Stroke = Wrapping<StrokeFx, 4>;
using BevelEmboss = Wrapping<Bevel, 9>;
// The satin kind is the `Satin` record itself (fx_stroke.hpp).

// Covers the layer's shape with one colour.
struct ColorOverlay {
  FxCommon common;
  Color color;

  bool operator==(const ColorOverlay&) const = default;

  // {"common", "color"}, both required. Read from an object; from buffered content also
  // from an array of the two values.
  void serialize(Sink& s) const;
  static record::Result<ColorOverlay> deserialize(const json::Value& v,
                                                  const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Lays a gradient over the layer's shape.
struct GradientOverlay {
  FxCommon common;
  Gradient gradient;
  // Exchanged with PSD layer-effect descriptors.
  bool dither = false;

  bool operator==(const GradientOverlay&) const = default;

  // {"common", "gradient", "dither"}, all required; the array form as for ColorOverlay.
  void serialize(Sink& s) const;
  static record::Result<GradientOverlay> deserialize(const json::Value& v,
                                                     const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Fills the layer's shape with a document pattern, found by `id` first and then by `name`.
struct PatternOverlay {
  FxCommon common;
  std::string name;
  std::string id;
  // Size factor: 1.0 draws the pattern at its own size.
  float scale = 1.0f;
  // Rotation in degrees.
  float angle = 0.0f;
  // The pattern's origin moves with the layer (true) or stays at the document origin.
  bool link = true;
  // Offset (x, y) of the pattern's origin, in pixels.
  std::pair<float, float> phase{0.0f, 0.0f};

  bool operator==(const PatternOverlay&) const = default;

  // All seven fields are written. On reading "common", "name", "id" and "scale" are
  // required; "angle" (0), "link" (true) and "phase" ((0, 0)) take their defaults when
  // left out. The array form (buffered content only) holds 4 to 7 values.
  void serialize(Sink& s) const;
  static record::Result<PatternOverlay> deserialize(const json::Value& v,
                                                    const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The kinds' stored names, in variant order.
inline constexpr std::array<std::string_view, 10> kEffectNames{
    "DropShadow", "InnerShadow",     "OuterGlow",      "InnerGlow", "Stroke",
    "ColorOverlay", "GradientOverlay", "PatternOverlay", "Satin",     "BevelEmboss"};

struct Effect {
  using Kind = std::variant<DropShadow, InnerShadow, OuterGlow, InnerGlow, Stroke, ColorOverlay,
                            GradientOverlay, PatternOverlay, Satin, BevelEmboss>;
  Kind value;

  // A drop shadow of default settings; it exists so that containers and the record reader
  // can hold an effect before one is read.
  Effect() = default;
  template <class Settings>
    requires std::is_constructible_v<Kind, Settings&&> &&
             (!std::is_same_v<std::remove_cvref_t<Settings>, Effect>)
  Effect(Settings&& s) : value(std::forward<Settings>(s)) {}

  // The stored name of the kind ("DropShadow").
  std::string_view name() const { return kEffectNames[value.index()]; }

  // A deep copy (as is every copy: an effect shares nothing with another).
  Effect clone() const { return *this; }

  // The effect's own enabled flag: the common settings' flag, or the bevel's own; a kind
  // whose settings carry no flag counts as enabled.
  bool enabled() const {
    return std::visit(
        [](const auto& s) {
          if constexpr (requires { s.common.enabled; })
            return static_cast<bool>(s.common.enabled);
          else if constexpr (requires { s.enabled; })
            return static_cast<bool>(s.enabled);
          else
            return true;
        },
        value);
  }

  // The effect with every colour it holds replaced by Color::in_mode(target): the shadow,
  // satin and colour overlay colours, the colour or gradient stop colours of a glow's or
  // stroke's paint, the gradient overlay's stop colours and the bevel's highlight and
  // shadow colours. Everything else, patterns and opacity stops included, is unchanged.
  Effect in_mode(ColorMode target) const;
  // Calls f on each of those colours, in that order (a bevel's highlight before its
  // shadow, gradient stops in list order); f may change them.
  void for_each_color(ColorVisit f);

  // Same kind and every setting equal.
  bool operator==(const Effect&) const = default;

  // {"Kind": settings}.
  void serialize(Sink& s) const;
  // The one-key object form. A bare kind name is refused (every kind carries settings);
  // an unknown name is refused with the list of the ten names.
  static record::Result<Effect> deserialize(const json::Value& v,
                                            const record::ReadOptions& o = {});
  // The kinds by stored name, in the variant's order (base/fields.hpp).
  template <class V>
  static void alternatives(V& v);
};

static_assert(std::variant_size_v<Effect::Kind> == kEffectNames.size());

// A list of effects: a JSON array of effects in list order. The first entry that fails
// to read refuses the whole list with its error. Written with record::write.
record::Result<std::vector<Effect>> read_effect_list(const json::Value& v,
                                                     const record::ReadOptions& o = {});

// Debug text in the derived form: "DropShadow(Shadow { ... })", "Satin(Satin { ... })",
// "ColorOverlay { common: FxCommon { ... }, color: Color { ... } }".
std::string to_string(const Effect& e);
std::ostream& operator<<(std::ostream& o, const Effect& e);

}  // namespace brevanto::effects
