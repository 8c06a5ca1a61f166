// The settings of the bevel and emboss effect, with its style, technique and optional
// profile contour and pattern texture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "color/color.hpp"
#include "doc/effects/fx_common.hpp"
#include "doc/effects/fx_contour.hpp"

namespace brevanto::effects {

// Where the relief lies against the edge of the layer's shape.
enum class BevelStyle : std::uint8_t {
  OuterBevel,    // outside the shape
  InnerBevel,    // inside the shape
  Emboss,        // half of `size` on each side of the edge
  PillowEmboss,  // as Emboss, the outside half's slope reversed
  StrokeEmboss,  // made and lit as InnerBevel
};

// How the relief's height map is made from the shape.
enum class BevelTechnique : std::uint8_t {
  Smooth,      // the shape blurred: rounded slopes
  ChiselHard,  // distances to the edge: straight slopes
  ChiselSoft,  // as ChiselHard, then blurred over a quarter of `size`
};

}  // namespace brevanto::effects

template <>
struct brevanto::record::EnumInfo<brevanto::effects::BevelStyle> {
  static constexpr std::string_view type_name = "BevelStyle";
  static constexpr std::array<EnumEntry, 5> entries{{{"OuterBevel", ""},
                                                     {"InnerBevel", ""},
                                                     {"Emboss", ""},
                                                     {"PillowEmboss", ""},
                                                     {"StrokeEmboss", ""}}};
};

template <>
struct brevanto::record::EnumInfo<brevanto::effects::BevelTechnique> {
  static constexpr std::string_view type_name = "BevelTechnique";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"Smooth", ""}, {"ChiselHard", ""}, {"ChiselSoft", ""}}};
};

namespace brevanto::effects {

// A curve the relief's height passes through before lighting.
struct BevelContour {
  Contour contour;
  // Fraction (0.5 is 50 %); stored and exchanged only, not read by the rendering.
  float range = 0.5f;
  // Stored and exchanged only, not read by the rendering.
  bool anti_alias = false;

  bool operator==(const BevelContour&) const = default;

  // {"contour", "range", "anti_alias"}; all three required on reading.
  void serialize(Sink& s) const;
  static record::Result<BevelContour> deserialize(const json::Value& v,
                                                  const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A document pattern pressed into the relief, found by `id` first and then by `name`.
struct BevelTexture {
  std::string name;
  std::string id;
  // Each pattern pixel spans `scale` document pixels; 1.0 is 100 %.
  float scale = 1.0f;
  // Strength of the texture's relief; negative values turn it over.
  float depth = 1.0f;
  // One minus the pattern's value is used.
  bool invert = false;
  // Anchored to the layer (true) or to the document's origin (false).
  bool link = true;
  // Offset (x, y) of the pattern's origin from its anchor, in document pixels.
  std::pair<float, float> phase{0.0f, 0.0f};

  // All seven fields; texts byte for byte, floats by value.
  bool operator==(const BevelTexture&) const = default;

  // {"name", "id", "scale", "depth", "invert", "link", "phase"}; all required on reading.
  void serialize(Sink& s) const;
  static record::Result<BevelTexture> deserialize(const json::Value& v,
                                                  const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Bevel {
  bool enabled = false;
  BevelStyle style = BevelStyle::InnerBevel;
  BevelTechnique technique = BevelTechnique::Smooth;
  // Factor on the slope of the height map; 1.0 is 100 %.
  float depth = 1.0f;
  // Up (true) or Down (false), which negates the slope.
  bool up = true;
  // Width of the relief in pixels.
  float size = 0.0f;
  // Blur radius in pixels applied to the relief before lighting.
  float soften = 0.0f;
  // Degrees the light comes from, counter-clockwise from the positive x axis.
  float angle = 0.0f;
  // Degrees of the light above the layer's plane.
  float altitude = 0.0f;
  // The document's global light supplies angle and altitude; the own values stay stored.
  bool use_global_light = false;
  Contour gloss_contour;
  // Blend mode, opacity and switch of the highlight and of the shadow.
  FxCommon highlight;
  Color highlight_color;
  FxCommon shadow;
  Color shadow_color;
  std::optional<BevelContour> contour;
  std::optional<BevelTexture> texture;

  // All seventeen fields; an absent sub-record equals only an absent one.
  bool operator==(const Bevel&) const = default;

  // Seventeen keys in declared order, an absent sub-record as null. On reading the first
  // fifteen are required; "contour" and "texture" may be left out or null, and the array
  // form may end after 15 or 16 elements.
  void serialize(Sink& s) const;
  static record::Result<Bevel> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text in the derived form: "BevelContour { contour: Linear, range: 0.5,
// anti_alias: false }", "BevelTexture { name: \"Dots\", ..., phase: (0.0, 0.0) }",
// "Bevel { enabled: true, style: InnerBevel, ..., contour: None, texture: Some(...) }".
void append_debug(std::string& out, const BevelContour& c);
void append_debug(std::string& out, const BevelTexture& t);
void append_debug(std::string& out, const Bevel& b);
std::string to_string(const BevelContour& c);
std::string to_string(const BevelTexture& t);
std::string to_string(const Bevel& b);

}  // namespace brevanto::effects
