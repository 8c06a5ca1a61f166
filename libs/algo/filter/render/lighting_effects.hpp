// Lighting Effects: the kind's settings (filter_kinds::LightingEffects) and the parameter records
// of the commands that run it. Its halo, tile routine and descriptor are in lighting_effects.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct LightingEffects {
  std::vector<Light> lights{};
  float gloss = 0.0f;
  float metallic = 0.0f;
  float exposure = 0.0f;
  float ambience = 0.0f;
  TextureChannel texture{};
  float height = 0.0f;
  bool whiteIsHigh = false;
  bool operator==(const LightingEffects&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("lights", self.lights);
    v("gloss", self.gloss);
    v("metallic", self.metallic);
    v("exposure", self.exposure);
    v("ambience", self.ambience);
    v("texture", self.texture);
    v("height", self.height);
    v("whiteIsHigh", self.whiteIsHigh);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(LightingEffectsCmd, LightingEffects, "filter.render.lightingEffects", "Lighting Effects…", kRender)
  std::string lightType;
  double intensity = 75, lightX = 0.25, lightY = 0.2, lightZ = 0.6, targetX = 0.5, targetY = 0.55,
        cone = 45, hotspot = 50, angle = 135, elevation = 45, gloss = 0, metallic = 0, exposure = 0,
        ambience = 8;
  std::string texture;
  double height = 50;
  bool whiteIsHigh = true;
  json::Value lights;
  // The one light's colour and radius: read, never shown in the summary.
  json::Value color;
  double radius = 0.8;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "lightType", .words = "spot|point|infinite"}, self.lightType)
        .opt(Param{.key = "intensity", .min = -100, .max = 100}, self.intensity)
        .opt(Param{.key = "lightX", .min = 0, .max = 1}, self.lightX)
        .opt(Param{.key = "lightY", .min = 0, .max = 1}, self.lightY)
        .opt(Param{.key = "lightZ", .min = 0, .max = 2}, self.lightZ)
        .opt(Param{.key = "targetX", .min = 0, .max = 1}, self.targetX)
        .opt(Param{.key = "targetY", .min = 0, .max = 1}, self.targetY)
        .opt(Param{.key = "cone", .min = 1, .max = 89}, self.cone)
        .opt(Param{.key = "hotspot", .min = 0, .max = 100}, self.hotspot)
        .opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "elevation", .min = 0, .max = 90}, self.elevation)
        .opt(Param{.key = "gloss", .min = -100, .max = 100}, self.gloss)
        .opt(Param{.key = "metallic", .min = -100, .max = 100}, self.metallic)
        .opt(Param{.key = "exposure", .min = -100, .max = 100}, self.exposure)
        .opt(Param{.key = "ambience", .min = -100, .max = 100}, self.ambience)
        .opt(Param{.key = "texture", .words = "none|red|green|blue|alpha|luminance"}, self.texture)
        .opt(Param{.key = "height", .min = 0, .max = 100}, self.height)
        .opt("whiteIsHigh", self.whiteIsHigh)
        .opt(Param{.key = "lights", .takes = record::json_type::sequence}, self.lights)
        .hidden("color", self.color)
        .hidden("radius", self.radius);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
