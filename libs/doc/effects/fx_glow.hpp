// The settings of an outer glow and of an inner glow; one record serves both, and the
// effect's kind says which of the two it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "doc/effects/fx_common.hpp"
#include "doc/effects/fx_contour.hpp"
#include "doc/effects/fx_paint.hpp"

namespace brevanto::effects {

// How the glow's fall-off is formed.
enum class GlowTechnique : std::uint8_t {
  // The source region grows by spread * size pixels and is blurred over the rest.
  Softer,
  // Exact distance from the edge: full strength up to spread * size, then a linear fall.
  Precise,
};

// Where an inner glow starts; an outer glow carries the setting without using it.
enum class GlowSource : std::uint8_t {
  // No glow at the edge, full strength from `size` pixels inside it.
  Center,
  // Strongest along the edge, fading inward over `size`.
  Edge,
};

}  // namespace brevanto::effects

template <>
struct brevanto::record::EnumInfo<brevanto::effects::GlowTechnique> {
  static constexpr std::string_view type_name = "GlowTechnique";
  static constexpr std::array<EnumEntry, 2> entries{{{"Softer", ""}, {"Precise", ""}}};
};

template <>
struct brevanto::record::EnumInfo<brevanto::effects::GlowSource> {
  static constexpr std::string_view type_name = "GlowSource";
  static constexpr std::array<EnumEntry, 2> entries{{{"Center", ""}, {"Edge", ""}}};
};

namespace brevanto::effects {

struct Glow {
  FxCommon common;
  // A gradient paint is sampled by the glow's strength s at position 1 - s.
  FxPaint paint;
  GlowTechnique technique = GlowTechnique::Softer;
  // Fraction of `size` at full strength before the fade (the choke of an inner glow).
  float spread = 0.0f;
  // Pixels the glow reaches from the edge: outward or inward.
  float size = 0.0f;
  Contour contour;
  // Stored and exchanged only; the glow draws the same either way.
  bool anti_alias = false;
  // Fraction of the strength over which the contour is laid (0.01 to 1).
  float range = 1.0f;
  // Stored and exchanged only; no rendering step reads it.
  float jitter = 0.0f;
  // Fraction of per-pixel random variation of the strength.
  float noise = 0.0f;
  GlowSource source = GlowSource::Edge;

  // All eleven fields; floats by value.
  bool operator==(const Glow&) const = default;

  // Eleven keys in declared order; all eleven required on reading.
  void serialize(Sink& s) const;
  static record::Result<Glow> deserialize(const json::Value& v,
                                          const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text in the derived form: "Glow { common: FxCommon { ... }, paint: Color(...),
// technique: Softer, ... source: Edge }".
void append_debug(std::string& out, const Glow& g);
std::string to_string(const Glow& g);

}  // namespace brevanto::effects
