// The parameter records of the three Render commands. Each field list gives the command's
// summary and form (commands::with_schema) and is read strictly from the generator
// parameter map (render_cmds.cpp): a key of another JSON type, an unknown choice name, a
// negative or too large integer refuses the command. Colours are listed as JSON values:
// `normalized` has rebuilt a readable one as [r, g, b, a] and removed any other.
#pragma once

#include <cstdint>
#include <string>

#include "algo/render_generators/flame.hpp"
#include "base/json.hpp"
#include "base/param_key.hpp"

namespace brevanto::render_cmds {

using record::Param;

struct FlameParams {
  render2::FlameType flameType = render2::FlameType::OneFlameAlongPath;
  float length = 150;
  bool randomizeLength = false;
  float width = 40;
  float angle = 0;
  float interval = 60;
  bool adjustIntervalForLoops = true;
  bool useCustomColor = false;  // taken out of the map before reading (run_flame)
  json::Value color;
  float turbulent = 25, jag = 25, opacity = 75, flameLines = 20, flameBottomAlignment = 20;
  render2::FlameStyle flameStyle = render2::FlameStyle::Normal;
  render2::FlameShape flameShape = render2::FlameShape::Parallel;
  bool randomizeShapes = false;
  std::uint32_t seed = 0;
  std::uint32_t quality = 2;  // a word or a number turned into 0..4 before reading (run_flame)
  std::string path;           // steers the drawing: taken out of the map
  bool newLayer = false;      // likewise
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "flameType"}, self.flameType)
        .opt(Param{.key = "length", .min = 1, .max = 1000}, self.length)
        .opt(Param{.key = "randomizeLength"}, self.randomizeLength)
        .opt(Param{.key = "width", .min = 1, .max = 1000}, self.width)
        .opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "interval", .min = 1, .max = 1000}, self.interval)
        .opt(Param{.key = "adjustIntervalForLoops"}, self.adjustIntervalForLoops)
        .opt(Param{.key = "useCustomColor"}, self.useCustomColor)
        .opt(Param{.key = "color",
                   .shown = "color",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.color)
        .opt(Param{.key = "turbulent", .min = 0, .max = 100}, self.turbulent)
        .opt(Param{.key = "jag", .min = 0, .max = 100}, self.jag)
        .opt(Param{.key = "opacity", .min = 0, .max = 100}, self.opacity)
        .opt(Param{.key = "flameLines", .min = 1, .max = 100}, self.flameLines)
        .opt(Param{.key = "flameBottomAlignment", .min = 0, .max = 100}, self.flameBottomAlignment)
        .opt(Param{.key = "flameStyle"}, self.flameStyle)
        .opt(Param{.key = "flameShape"}, self.flameShape)
        .opt(Param{.key = "randomizeShapes"}, self.randomizeShapes)
        .opt(Param{.key = "seed"}, self.seed)
        .opt(Param{.key = "quality", .min = 0, .max = 4}, self.quality)
        .opt(Param{.key = "path", .shown = "text"}, self.path)
        .opt(Param{.key = "newLayer"}, self.newLayer);
  }
};

struct TreeParams {
  std::uint32_t baseTreeType = 1;  // a type name is turned into its index before reading
  std::uint32_t lightDirection = 3;
  float leavesAmount = 50, leavesSize = 100, branchesHeight = 100, branchesThickness = 100;
  bool defaultLeaves = true;
  json::Value leavesColor;
  bool customBranchColor = false;
  json::Value branchesColor;
  bool flatShading = false;
  std::uint32_t seed = 0;
  double x = 0.5, y = 0.95, size = 0.8;  // read as numbers, used as 32-bit floats
  bool newLayer = false;  // steers the drawing: taken out of the map
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "baseTreeType", .min = 1, .max = 34}, self.baseTreeType)
        .opt(Param{.key = "lightDirection", .min = 1, .max = 5}, self.lightDirection)
        .opt(Param{.key = "leavesAmount", .min = 0, .max = 100}, self.leavesAmount)
        .opt(Param{.key = "leavesSize", .min = 0, .max = 200}, self.leavesSize)
        .opt(Param{.key = "branchesHeight", .min = 50, .max = 300}, self.branchesHeight)
        .opt(Param{.key = "branchesThickness", .min = 50, .max = 200}, self.branchesThickness)
        .opt(Param{.key = "defaultLeaves"}, self.defaultLeaves)
        .opt(Param{.key = "leavesColor",
                   .shown = "color",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.leavesColor)
        .opt(Param{.key = "customBranchColor"}, self.customBranchColor)
        .opt(Param{.key = "branchesColor",
                   .shown = "color",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.branchesColor)
        .opt(Param{.key = "flatShading"}, self.flatShading)
        .opt(Param{.key = "seed"}, self.seed)
        .opt(Param{.key = "x", .min = 0, .max = 1}, self.x)
        .opt(Param{.key = "y", .min = 0, .max = 1}, self.y)
        .opt(Param{.key = "size", .min = 0.05, .max = 2}, self.size)
        .opt(Param{.key = "newLayer"}, self.newLayer);
  }
};

struct FrameParams {
  std::uint32_t frame = 1;  // a style name is turned into its index before reading
  float margin = 4, size = 50, arrangement = 50;
  std::uint32_t lines = 1;
  float thickness = 30, fade = 0;
  json::Value vineColor, flowerColor, leafColor;
  std::uint32_t seed = 0;
  bool newLayer = false;  // steers the drawing: taken out of the map
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "frame", .min = 1, .max = 16}, self.frame)
        .opt(Param{.key = "margin", .min = 0, .max = 30}, self.margin)
        .opt(Param{.key = "size", .min = 1, .max = 100}, self.size)
        .opt(Param{.key = "arrangement", .min = 1, .max = 100}, self.arrangement)
        .opt(Param{.key = "lines", .min = 1, .max = 5}, self.lines)
        .opt(Param{.key = "thickness", .min = 1, .max = 100}, self.thickness)
        .opt(Param{.key = "fade", .min = 0, .max = 100}, self.fade)
        .opt(Param{.key = "vineColor",
                   .shown = "color",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.vineColor)
        .opt(Param{.key = "flowerColor",
                   .shown = "color",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.flowerColor)
        .opt(Param{.key = "leafColor",
                   .shown = "color",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.leafColor)
        .opt(Param{.key = "seed"}, self.seed)
        .opt(Param{.key = "newLayer"}, self.newLayer);
  }
};

}  // namespace brevanto::render_cmds
