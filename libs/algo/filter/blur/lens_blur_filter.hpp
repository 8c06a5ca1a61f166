// Lens Blur: the kind's settings (filter_kinds::LensBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in lens_blur_filter.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct LensBlur {
  float radius = 0.0f;
  std::uint32_t blades = 0;
  float curvature = 0.0f;
  float rotation = 0.0f;
  DepthSource depth{};
  float focalDistance = 0.0f;
  bool invertDepth = false;
  float brightness = 0.0f;
  float threshold = 0.0f;
  float noise = 0.0f;
  Distribution distribution{};
  bool monochromatic = false;
  std::uint32_t seed = 0;
  std::shared_ptr<const image::Image> depthMap{};  // not written; shared by copies
  bool operator==(const LensBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
    v("blades", self.blades);
    v("curvature", self.curvature);
    v("rotation", self.rotation);
    v("depth", self.depth);
    v("focalDistance", self.focalDistance);
    v("invertDepth", self.invertDepth);
    v("brightness", self.brightness);
    v("threshold", self.threshold);
    v("noise", self.noise);
    v("distribution", self.distribution);
    v("monochromatic", self.monochromatic);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(LensBlurCmd, LensBlur, "filter.blur.lensBlur", "Lens Blur…", kBlur)
  double radius = 15;
  std::string shape;
  double bladeCurvature = 0, rotation = 0;
  std::string depthMap;
  double focalDistance = 0;
  std::optional<bool> invert;
  double brightness = 0, threshold = 255, noise = 0;
  std::string distribution;
  std::optional<bool> monochromatic;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "radius", .min = 0, .max = 100}, self.radius)
        .opt(Param{.key = "shape", .words = "hexagon|triangle|square|pentagon|heptagon|octagon"}, self.shape)
        .opt(Param{.key = "bladeCurvature", .min = 0, .max = 100}, self.bladeCurvature)
        .opt(Param{.key = "rotation", .min = 0, .max = 360}, self.rotation)
        .opt(Param{.key = "depthMap", .words = "none|transparency|layerMask"}, self.depthMap)
        .opt(Param{.key = "focalDistance", .min = 0, .max = 255}, self.focalDistance)
        .opt(flag_key("invert"), self.invert)
        .opt(Param{.key = "brightness", .min = 0, .max = 100}, self.brightness)
        .opt(Param{.key = "threshold", .min = 0, .max = 255}, self.threshold)
        .opt(Param{.key = "noise", .min = 0, .max = 100}, self.noise)
        .opt(Param{.key = "distribution", .words = "uniform|gaussian"}, self.distribution)
        .opt(flag_key("monochromatic"), self.monochromatic)
        .opt("seed", self.seed);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
