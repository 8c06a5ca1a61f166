// The settings of a drop shadow and of an inner shadow; one record serves both, and the
// effect's kind says which of the two it is.
#pragma once

#include <string>

#include "color/color.hpp"
#include "doc/effects/fx_common.hpp"
#include "doc/effects/fx_contour.hpp"

namespace brevanto::effects {

struct Shadow {
  FxCommon common;
  Color color;
  // Degrees the light comes from, counter-clockwise from the positive x axis. The shadow
  // moves the opposite way by (-cos angle, +sin angle) * distance, y pointing down. Kept
  // as stored while use_global_light substitutes the document's angle.
  float angle = 0.0f;
  bool use_global_light = false;
  // Pixels.
  float distance = 0.0f;
  // Fraction of `size` by which the shape grows before softening (the choke of an inner
  // shadow); the rest of `size` is blur.
  float spread = 0.0f;
  // Pixels of growing and softening together.
  float size = 0.0f;
  Contour contour;
  // Stored and exchanged only; the shadow draws the same either way.
  bool anti_alias = false;
  // Fraction of per-pixel random variation of the coverage.
  float noise = 0.0f;
  // Drop shadow only: hidden under the layer's own pixels by their fill opacity. An inner
  // shadow keeps the flag without using it.
  bool knocks_out = false;

  // All eleven fields; floats by value.
  bool operator==(const Shadow&) const = default;

  // Eleven keys in declared order; all eleven required on reading.
  void serialize(Sink& s) const;
  static record::Result<Shadow> deserialize(const json::Value& v,
                                            const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text in the derived form: "Shadow { common: FxCommon { ... }, color: Color { ... },
// angle: 120.0, ... }".
void append_debug(std::string& out, const Shadow& s);
std::string to_string(const Shadow& s);

}  // namespace brevanto::effects
