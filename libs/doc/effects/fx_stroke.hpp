// The settings of the stroke effect and of the satin effect.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "color/color.hpp"
#include "doc/effects/fx_common.hpp"
#include "doc/effects/fx_contour.hpp"
#include "doc/effects/fx_paint.hpp"

namespace brevanto::effects {

// Where the stroke's band lies against the edge of the layer's shape.
enum class StrokePosition : std::uint8_t {
  Outside,  // `size` pixels outside the edge
  Inside,   // `size` pixels inside the edge
  Center,   // half of `size` on each side
};

}  // namespace brevanto::effects

template <>
struct brevanto::record::EnumInfo<brevanto::effects::StrokePosition> {
  static constexpr std::string_view type_name = "StrokePosition";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"Outside", ""}, {"Inside", ""}, {"Center", ""}}};
};

namespace brevanto::effects {

struct StrokeFx {
  FxCommon common;
  // Width of the band in pixels; for Center half of it lies on each side.
  float size = 0.0f;
  StrokePosition position = StrokePosition::Outside;
  FxPaint paint;

  // All four fields; floats by value.
  bool operator==(const StrokeFx&) const = default;

  // {"common", "size", "position", "paint"}; all four required on reading.
  void serialize(Sink& s) const;
  static record::Result<StrokeFx> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Satin {
  FxCommon common;
  // Painted through the satin mask.
  Color color;
  // Degrees; direction of the offset between the two copies of the shape. Not reduced to
  // a range.
  float angle = 0.0f;
  // Pixels each copy moves from the layer's position.
  float distance = 0.0f;
  // Blur radius of the copies, in pixels.
  float size = 0.0f;
  Contour contour;
  // Stored and exchanged only; the satin draws the same either way.
  bool anti_alias = false;
  // The mask becomes 1 minus itself.
  bool invert = false;

  // All eight fields; floats by value.
  bool operator==(const Satin&) const = default;

  // Eight keys in declared order; all eight required on reading.
  void serialize(Sink& s) const;
  static record::Result<Satin> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text in the derived form: "StrokeFx { common: ..., size: 3.0, position: Outside,
// paint: Color(...) }", "Satin { common: ..., color: ..., angle: 19.0, ... }".
void append_debug(std::string& out, const StrokeFx& s);
void append_debug(std::string& out, const Satin& s);
std::string to_string(const StrokeFx& s);
std::string to_string(const Satin& s);

}  // namespace brevanto::effects
