// The Flame generator: fire along paths, as soft additive glow ellipses and bundles of
// tapered tongues (short Max-blended segments) that rise from the path, sway and flicker
// under value noise and fade from a pale core to a dark red tip. One SplitMix64 state per
// call; the same settings and paths give the same primitive list. A call never returns
// more flames once its list holds kMaxFlamePrims primitives, whatever the flame type and
// however many paths it is given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "algo/render_generators/prim.hpp"
#include "base/splitmix.hpp"
#include "base/enum_table.hpp"

namespace brevanto::render2 {

enum class FlameType : std::uint8_t {
  OneFlameAlongPath,
  MultipleFlamesAlongPath,
  MultipleFlamesPathDirections,
  MultipleFlamesVariousLength,
  CandleLight,
  MultipleFlamesOneDirection,
};
enum class FlameStyle : std::uint8_t { Normal, Violent, Flat };
enum class FlameShape : std::uint8_t { Parallel, ToCenter, Spread, Oval, Pointed };

struct FlameSettings {
  FlameType flameType = FlameType::OneFlameAlongPath;
  float length = 150;
  bool randomizeLength = false;
  float width = 40;
  float angle = 0;  // degrees, 0 up, clockwise
  float interval = 60;
  bool adjustIntervalForLoops = true;
  std::optional<Rgba> color;  // none: the fire ramp
  float turbulent = 25;
  float jag = 25;
  float opacity = 75;
  float flameLines = 20;
  float flameBottomAlignment = 20;
  FlameStyle flameStyle = FlameStyle::Normal;
  FlameShape flameShape = FlameShape::Parallel;
  bool randomizeShapes = false;
  std::uint32_t seed = 0;
  std::uint32_t quality = 2;  // 0..4, above 4 acts as 4
};

inline constexpr std::size_t kMaxFlamePrims = 65'536;

using Polyline = std::vector<std::array<float, 2>>;

// The primitives of every non-empty path, in generation order.
std::vector<Prim> flame(const FlameSettings& settings, const std::vector<Polyline>& paths);
// Appends one flame along the spine (nothing for a spine shorter than 1 pixel).
void draw_flame(std::vector<Prim>& prims, const Spine& spine, const FlameSettings& settings, SplitMix64& rng,
                float width);
// The colour and alpha at relative height f (0 base, 1 tip).
Rgba flame_colour(const FlameSettings& settings, float f);

}  // namespace brevanto::render2

namespace brevanto::record {
template <>
struct EnumInfo<render2::FlameType> {
  static constexpr std::string_view type_name = "FlameType";
  static constexpr std::array<EnumEntry, 6> entries{{{"oneFlameAlongPath", ""},
                                                     {"multipleFlamesAlongPath", ""},
                                                     {"multipleFlamesPathDirections", ""},
                                                     {"multipleFlamesVariousLength", ""},
                                                     {"candleLight", ""},
                                                     {"multipleFlamesOneDirection", ""}}};
};
template <>
struct EnumInfo<render2::FlameStyle> {
  static constexpr std::string_view type_name = "FlameStyle";
  static constexpr std::array<EnumEntry, 3> entries{{{"normal", ""}, {"violent", ""}, {"flat", ""}}};
};
template <>
struct EnumInfo<render2::FlameShape> {
  static constexpr std::string_view type_name = "FlameShape";
  static constexpr std::array<EnumEntry, 5> entries{
      {{"parallel", ""}, {"toCenter", ""}, {"spread", ""}, {"oval", ""}, {"pointed", ""}}};
};
}  // namespace brevanto::record
