// One layer effect: which of the ten kinds it is, with that kind's settings.
//
// Each kind has its own settings record. The records are values: a copy is deep, equality
// compares every setting (floats by IEEE rules), and each writes and reads its own stored
// form and appends its own debug text. The operations on `Effect` below only dispatch to
// them, so a setting added to a record takes part in all of them through that record.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/record.hpp"

namespace brevanto::effects {

// The settings of the ten kinds, in stored order. Each record provides
//   operator==                         every setting compared
//   serialize / deserialize            its stored form, the payload of {"Kind": ...}
//   append_debug(out)                  its settings as debug text, appended after the
//                                      kind's name (nothing while it has no settings)

struct DropShadow {
  bool operator==(const DropShadow&) const = default;
  void serialize(Sink& s) const;
  static record::Result<DropShadow> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct InnerShadow {
  bool operator==(const InnerShadow&) const = default;
  void serialize(Sink& s) const;
  static record::Result<InnerShadow> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct OuterGlow {
  bool operator==(const OuterGlow&) const = default;
  void serialize(Sink& s) const;
  static record::Result<OuterGlow> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct InnerGlow {
  bool operator==(const InnerGlow&) const = default;
  void serialize(Sink& s) const;
  static record::Result<InnerGlow> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct Stroke {
  bool operator==(const Stroke&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Stroke> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct ColorOverlay {
  bool operator==(const ColorOverlay&) const = default;
  void serialize(Sink& s) const;
  static record::Result<ColorOverlay> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct GradientOverlay {
  bool operator==(const GradientOverlay&) const = default;
  void serialize(Sink& s) const;
  static record::Result<GradientOverlay> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct PatternOverlay {
  bool operator==(const PatternOverlay&) const = default;
  void serialize(Sink& s) const;
  static record::Result<PatternOverlay> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct Satin {
  bool operator==(const Satin&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Satin> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

struct BevelEmboss {
  bool operator==(const BevelEmboss&) const = default;
  void serialize(Sink& s) const;
  static record::Result<BevelEmboss> deserialize(const json::Value& v);
  void append_debug(std::string& out) const;
};

// The kinds' stored names, in variant order.
inline constexpr std::array<std::string_view, 10> kEffectNames{
    "DropShadow", "InnerShadow",     "OuterGlow",      "InnerGlow", "Stroke",
    "ColorOverlay", "GradientOverlay", "PatternOverlay", "Satin",     "BevelEmboss"};

struct Effect {
  using Kind = std::variant<DropShadow, InnerShadow, OuterGlow, InnerGlow, Stroke, ColorOverlay,
                            GradientOverlay, PatternOverlay, Satin, BevelEmboss>;
  Kind value;

  // A default drop shadow; it exists so that containers and the record reader can hold an
  // effect before one is read.
  Effect() = default;
  template <class Settings>
    requires std::is_constructible_v<Kind, Settings&&> &&
             (!std::is_same_v<std::remove_cvref_t<Settings>, Effect>)
  Effect(Settings&& s) : value(std::forward<Settings>(s)) {}

  // The stored name of the kind ("DropShadow").
  std::string_view name() const { return kEffectNames[value.index()]; }

  // Same kind and every setting equal.
  bool operator==(const Effect&) const = default;

  // {"Kind": settings}.
  void serialize(Sink& s) const;
  // The one-key object form. A bare kind name is refused (every kind carries settings);
  // an unknown name is refused with the list of the ten names.
  static record::Result<Effect> deserialize(const json::Value& v);
};

static_assert(std::variant_size_v<Effect::Kind> == kEffectNames.size());

// Debug text: the kind's name followed by its settings ("DropShadow" while the settings
// record has no fields).
std::string to_string(const Effect& e);
std::ostream& operator<<(std::ostream& o, const Effect& e);

}  // namespace brevanto::effects
