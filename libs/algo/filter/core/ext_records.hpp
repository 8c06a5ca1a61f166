// The parameter records of the extended filter commands (Pixelate, Stylize, Distort,
// Render, Noise, Blur, Blur Gallery, Other, Video) and of Color to Alpha: one field list
// each, from which the summary `command.list` shows and the word lists dispatch checks
// (filters::validation's choice lists) come (engine/commands/filter/). The settings are
// given by each record's settings() (ext_records.cpp), whose defaults, clamps and word
// fallbacks are their own and may be wider than the ranges a summary advertises (Lens
// Flare's centre may lie outside the image, a Tilt-Shift angle is not clamped); the records
// say what a user is offered. Color to Alpha's settings read its colour by the command
// parameters' colour rule and are given beside its command (engine/commands/filter/).
//
// Field types and their notation here (the one parameter reader reads them, through
// records::read_record; settings() turns each record into its kind's settings):
//     double           a number with its advertised range and default
//     ExtSeed          the random `seed` (u32)
//     std::string      a word of the Param's list (no default shown)
//     optional<bool>   a boolean without a default shown; bool with one
//     json::Value      a structured value (a colour, points, lights, pins, paths), or the
//                      notation its Param shows (doc, text, int[25], color=#ffffff)
//     Given<T>         as T, where a key given differs from one left out
// Lighting Effects also reads two keys its summary has never shown (v.hidden).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "algo/filter/core/filter_records.hpp"
#include "base/json.hpp"
#include "base/param_key.hpp"

namespace brevanto::filters::ext_records {

using record::Param;
using record::Given;
using records::kBlur;
using records::kDistort;
using records::kNoise;
using records::kOther;
using records::kPixelate;
using records::kStylize;
using records::ExtSeed;

inline constexpr std::string_view kRender[] = {"Filter", "Render"};
inline constexpr std::string_view kBlurGallery[] = {"Filter", "Blur Gallery"};
inline constexpr std::string_view kVideo[] = {"Filter", "Video"};

constexpr Param flag_key(std::string_view key) { return Param{.key = key, .shown = "bool", .bare = true}; }
constexpr Param json_key(std::string_view key, std::string_view shown) {
  return Param{.key = key, .shown = shown, .bare = true};
}

#define BREVANTO_EXT(Name, IdText, LabelText, Menu)          \
  struct Name {                                              \
    static constexpr std::string_view kId = IdText;          \
    static constexpr std::string_view kLabel = LabelText;    \
    static constexpr const auto& kMenu = Menu;            \
    FilterParams settings() const;

BREVANTO_EXT(ColorHalftoneCmd, "filter.pixelate.colorHalftone", "Color Halftone…", kPixelate)
  double maxRadius = 8, channel1 = 108, channel2 = 162, channel3 = 90, channel4 = 45;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "maxRadius", .min = 4, .max = 127}, self.maxRadius)
        .opt(Param{.key = "channel1", .min = -360, .max = 360}, self.channel1)
        .opt(Param{.key = "channel2", .min = -360, .max = 360}, self.channel2)
        .opt(Param{.key = "channel3", .min = -360, .max = 360}, self.channel3)
        .opt(Param{.key = "channel4", .min = -360, .max = 360}, self.channel4);
  }
};
BREVANTO_EXT(CrystallizeCmd, "filter.pixelate.crystallize", "Crystallize…", kPixelate)
  double cellSize = 10;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "cellSize", .min = 3, .max = 300}, self.cellSize).opt("seed", self.seed);
  }
};
BREVANTO_EXT(FacetCmd, "filter.pixelate.facet", "Facet", kPixelate)
  template <class Self, class V>
  static void fields(Self&, V&) {}
};
BREVANTO_EXT(FragmentCmd, "filter.pixelate.fragment", "Fragment", kPixelate)
  template <class Self, class V>
  static void fields(Self&, V&) {}
};
BREVANTO_EXT(MezzotintCmd, "filter.pixelate.mezzotint", "Mezzotint…", kPixelate)
  std::string type;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "type", .words = "fineDots|mediumDots|grainyDots|coarseDots|shortLines|mediumLines|longLines|shortStrokes|mediumStrokes|longStrokes"}, self.type)
        .opt("seed", self.seed);
  }
};
BREVANTO_EXT(PointillizeCmd, "filter.pixelate.pointillize", "Pointillize…", kPixelate)
  // Paints with the session's colours unless the parameters give them: the runner puts them
  // into the parameters (filters::inject_colours), so a smart filter keeps the colours it ran with.
  static constexpr bool kToolColours = true;
  double cellSize = 5;
  ExtSeed seed;
  json::Value background;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "cellSize", .min = 3, .max = 300}, self.cellSize).opt("seed", self.seed).opt("background", self.background);
  }
};
BREVANTO_EXT(DiffuseCmd, "filter.stylize.diffuse", "Diffuse…", kStylize)
  std::string mode;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "mode", .words = "normal|darkenOnly|lightenOnly|anisotropic"}, self.mode).opt("seed", self.seed);
  }
};
BREVANTO_EXT(ExtrudeCmd, "filter.stylize.extrude", "Extrude…", kStylize)
  std::string type;
  double size = 30, depth = 30;
  std::string depthMode;
  std::optional<bool> solidFrontFaces, maskIncompleteBlocks;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "type", .words = "blocks|pyramids"}, self.type)
        .opt(Param{.key = "size", .min = 2, .max = 255}, self.size)
        .opt(Param{.key = "depth", .min = 1, .max = 255}, self.depth)
        .opt(Param{.key = "depthMode", .words = "random|levelBased"}, self.depthMode)
        .opt(flag_key("solidFrontFaces"), self.solidFrontFaces)
        .opt(flag_key("maskIncompleteBlocks"), self.maskIncompleteBlocks)
        .opt("seed", self.seed);
  }
};
BREVANTO_EXT(OilPaintCmd, "filter.stylize.oilPaint", "Oil Paint…", kStylize)
  double stylization = 4, cleanliness = 5, scale = 1, bristleDetail = 5;
  bool lighting = true;
  double angle = -60, shine = 1;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "stylization", .min = 0.1, .max = 10}, self.stylization)
        .opt(Param{.key = "cleanliness", .min = 0, .max = 10}, self.cleanliness)
        .opt(Param{.key = "scale", .min = 0.1, .max = 10}, self.scale)
        .opt(Param{.key = "bristleDetail", .min = 0, .max = 10}, self.bristleDetail)
        .opt("lighting", self.lighting)
        .opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "shine", .min = 0, .max = 10}, self.shine);
  }
};
BREVANTO_EXT(TilesCmd, "filter.stylize.tiles", "Tiles…", kStylize)
  // Paints with the session's colours unless the parameters give them: the runner puts them
  // into the parameters (filters::inject_colours), so a smart filter keeps the colours it ran with.
  static constexpr bool kToolColours = true;
  double count = 10, maxOffset = 10;
  std::string fill;
  ExtSeed seed;
  json::Value foreground, background;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "count", .min = 1, .max = 99}, self.count)
        .opt(Param{.key = "maxOffset", .min = 1, .max = 99}, self.maxOffset)
        .opt(Param{.key = "fill", .words = "background|foreground|inverse|unaltered"}, self.fill)
        .opt("seed", self.seed)
        .opt("foreground", self.foreground)
        .opt("background", self.background);
  }
};
BREVANTO_EXT(TraceContourCmd, "filter.stylize.traceContour", "Trace Contour…", kStylize)
  double level = 128;
  std::string edge;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "level", .min = 0, .max = 255}, self.level).opt(Param{.key = "edge", .words = "lower|upper"}, self.edge);
  }
};
BREVANTO_EXT(WindCmd, "filter.stylize.wind", "Wind…", kStylize)
  std::string method, direction;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "method", .words = "wind|blast|stagger"}, self.method)
        .opt(Param{.key = "direction", .words = "fromRight|fromLeft"}, self.direction)
        .opt("seed", self.seed);
  }
};
BREVANTO_EXT(DisplaceCmd, "filter.distort.displace", "Displace…", kDistort)
  double horizontal = 10, vertical = 10;
  std::string fit;
  Given<std::string> undefinedAreas;  // a text given, even of no known word, is read
  json::Value mapDocument, mapPath, mapLayer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "horizontal", .min = -999, .max = 999}, self.horizontal)
        .opt(Param{.key = "vertical", .min = -999, .max = 999}, self.vertical)
        .opt(Param{.key = "fit", .words = "stretch|tile"}, self.fit)
        .opt(Param{.key = "undefinedAreas", .words = "repeat|wrap"}, self.undefinedAreas)
        .opt(json_key("mapDocument", "doc"), self.mapDocument)
        .opt(json_key("mapPath", "text"), self.mapPath)
        .opt("mapLayer", self.mapLayer);
  }
};
BREVANTO_EXT(ShearCmd, "filter.distort.shear", "Shear…", kDistort)
  double amount = 0;
  Given<std::string> undefinedAreas;  // a text given, even of no known word, is read
  json::Value points;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "amount", .min = -100, .max = 100}, self.amount)
        .opt(Param{.key = "undefinedAreas", .words = "wrap|repeat"}, self.undefinedAreas)
        .opt("points", self.points);
  }
};
BREVANTO_EXT(ZigZagCmd, "filter.distort.zigZag", "ZigZag…", kDistort)
  double amount = 10, ridges = 5;
  std::string style;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "amount", .min = -100, .max = 100}, self.amount)
        .opt(Param{.key = "ridges", .min = 0, .max = 20}, self.ridges)
        .opt(Param{.key = "style", .words = "pondRipples|outFromCenter|aroundCenter"}, self.style);
  }
};
BREVANTO_EXT(FibersCmd, "filter.render.fibers", "Fibers…", kRender)
  // Paints with the session's colours unless the parameters give them: the runner puts them
  // into the parameters (filters::inject_colours), so a smart filter keeps the colours it ran with.
  static constexpr bool kToolColours = true;
  double variance = 16, strength = 4;
  ExtSeed seed;
  json::Value foreground, background;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "variance", .min = 1, .max = 64}, self.variance)
        .opt(Param{.key = "strength", .min = 1, .max = 64}, self.strength)
        .opt("seed", self.seed)
        .opt("foreground", self.foreground)
        .opt("background", self.background);
  }
};
BREVANTO_EXT(LensFlareCmd, "filter.render.lensFlare", "Lens Flare…", kRender)
  double brightness = 100, centerX = 0.5, centerY = 0.5;
  std::string lens;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "brightness", .min = 10, .max = 300}, self.brightness)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "lens", .words = "zoom|prime35|prime105|moviePrime"}, self.lens);
  }
};
BREVANTO_EXT(LightingEffectsCmd, "filter.render.lightingEffects", "Lighting Effects…", kRender)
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
        .opt("lights", self.lights)
        .hidden("color", self.color)
        .hidden("radius", self.radius);
  }
};
BREVANTO_EXT(RelightCmd, "filter.render.relight", "Relight…", kRender)
  // Its row checks every number against its range before the runner (filters_ext::run_relight)
  // and refuses a locked layer in its enable test (filters_ext::relight_enabled).
  static constexpr bool kChecksItsNumbers = true;
  double angle = 45, elevation = 40, intensity = 40, ambient = 55, warmth = 0, softness = 25;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "elevation", .min = 0, .max = 90}, self.elevation)
        .opt(Param{.key = "intensity", .min = 0, .max = 100}, self.intensity)
        .opt(Param{.key = "ambient", .min = 0, .max = 100}, self.ambient)
        .opt(Param{.key = "warmth", .min = -100, .max = 100}, self.warmth)
        .opt(Param{.key = "softness", .min = 1, .max = 100}, self.softness);
  }
};
BREVANTO_EXT(ReduceNoiseCmd, "filter.noise.reduceNoise", "Reduce Noise…", kNoise)
  double strength = 6, preserveDetails = 60, reduceColorNoise = 45, sharpenDetails = 25;
  std::optional<bool> removeJpegArtifact;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "strength", .min = 0, .max = 10}, self.strength)
        .opt(Param{.key = "preserveDetails", .min = 0, .max = 100}, self.preserveDetails)
        .opt(Param{.key = "reduceColorNoise", .min = 0, .max = 100}, self.reduceColorNoise)
        .opt(Param{.key = "sharpenDetails", .min = 0, .max = 100}, self.sharpenDetails)
        .opt(flag_key("removeJpegArtifact"), self.removeJpegArtifact);
  }
};
BREVANTO_EXT(SmartBlurCmd, "filter.blur.smartBlur", "Smart Blur…", kBlur)
  double radius = 3, threshold = 25;
  std::string quality, mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "radius", .min = 0.1, .max = 100}, self.radius)
        .opt(Param{.key = "threshold", .min = 0.1, .max = 100}, self.threshold)
        .opt(Param{.key = "quality", .words = "high|medium|low"}, self.quality)
        .opt(Param{.key = "mode", .words = "normal|edgeOnly|overlayEdge"}, self.mode);
  }
};
BREVANTO_EXT(LensBlurCmd, "filter.blur.lensBlur", "Lens Blur…", kBlur)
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
BREVANTO_EXT(ShapeBlurCmd, "filter.blur.shapeBlur", "Shape Blur…", kBlur)
  double radius = 10;
  std::string shape;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "radius", .min = 5, .max = 1000}, self.radius)
        .opt(Param{.key = "shape", .words = "circle|ring|square|diamond|triangle|hexagon|star|heart|cross"}, self.shape);
  }
};
BREVANTO_EXT(TiltShiftCmd, "filter.blurGallery.tiltShift", "Tilt-Shift…", kBlurGallery)
  double blur = 15, centerX = 0.5, centerY = 0.5, angle = 0, focus = 0.1, transition = 0.15;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "blur", .min = 0, .max = 500}, self.blur)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "angle", .min = -90, .max = 90}, self.angle)
        .opt(Param{.key = "focus", .min = 0, .max = 1}, self.focus)
        .opt(Param{.key = "transition", .min = 0.01, .max = 1}, self.transition);
  }
};
BREVANTO_EXT(IrisBlurCmd, "filter.blurGallery.irisBlur", "Iris Blur…", kBlurGallery)
  double blur = 15, centerX = 0.5, centerY = 0.5, radiusX = 0.35, radiusY = 0.25, angle = 0, roundness = 0,
        feather = 0.5;
  json::Value pins;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "blur", .min = 0, .max = 500}, self.blur)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "radiusX", .min = 0.01, .max = 1}, self.radiusX)
        .opt(Param{.key = "radiusY", .min = 0.01, .max = 1}, self.radiusY)
        .opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "roundness", .min = 0, .max = 100}, self.roundness)
        .opt(Param{.key = "feather", .min = 0, .max = 0.99}, self.feather)
        .opt("pins", self.pins);
  }
};
BREVANTO_EXT(FieldBlurCmd, "filter.blurGallery.fieldBlur", "Field Blur…", kBlurGallery)
  double blur = 15, centerX = 0.5, centerY = 0.5;
  json::Value pins;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "blur", .min = 0, .max = 500}, self.blur)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt("pins", self.pins);
  }
};
BREVANTO_EXT(SpinBlurCmd, "filter.blurGallery.spinBlur", "Spin Blur…", kBlurGallery)
  double blurAngle = 15, centerX = 0.5, centerY = 0.5, radiusX = 0.3, radiusY = 0.3, angle = 0;
  json::Value pins;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "blurAngle", .min = 0, .max = 360}, self.blurAngle)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "radiusX", .min = 0.01, .max = 1}, self.radiusX)
        .opt(Param{.key = "radiusY", .min = 0.01, .max = 1}, self.radiusY)
        .opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt("pins", self.pins);
  }
};
BREVANTO_EXT(PathBlurCmd, "filter.blurGallery.pathBlur", "Path Blur…", kBlurGallery)
  double speed = 50, taper = 0, startX = 0.2, startY = 0.5, endX = 0.8, endY = 0.5;
  json::Value paths;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "speed", .min = 0, .max = 500}, self.speed)
        .opt(Param{.key = "taper", .min = 0, .max = 100}, self.taper)
        .opt(Param{.key = "startX", .min = 0, .max = 1}, self.startX)
        .opt(Param{.key = "startY", .min = 0, .max = 1}, self.startY)
        .opt(Param{.key = "endX", .min = 0, .max = 1}, self.endX)
        .opt(Param{.key = "endY", .min = 0, .max = 1}, self.endY)
        .opt("paths", self.paths);
  }
};
BREVANTO_EXT(CustomCmd, "filter.other.custom", "Custom…", kOther)
  json::Value kernel;
  double scale = 1, offset = 0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(json_key("kernel", "int[25]"), self.kernel)
        .opt(Param{.key = "scale", .min = 1, .max = 9999}, self.scale)
        .opt(Param{.key = "offset", .min = -9999, .max = 9999}, self.offset);
  }
};
BREVANTO_EXT(HsbHslCmd, "filter.other.hsbHsl", "HSB/HSL", kOther)
  std::string inputMode;
  Given<std::string> rowOrder;  // left out it differs from a text of no known word
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "inputMode", .words = "rgb|hsb|hsl"}, self.inputMode)
        .opt(Param{.key = "rowOrder", .words = "hsb|hsl|rgb"}, self.rowOrder);
  }
};
BREVANTO_EXT(DeInterlaceCmd, "filter.video.deInterlace", "De-Interlace…", kVideo)
  std::string eliminate, createBy;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "eliminate", .words = "oddFields|evenFields", .fallback = "oddFields"}, self.eliminate)
        .opt(Param{.key = "createBy", .words = "interpolation|duplication", .fallback = "interpolation"},
             self.createBy);
  }
};
BREVANTO_EXT(NtscColorsCmd, "filter.video.ntscColors", "NTSC Colors", kVideo)
  template <class Self, class V>
  static void fields(Self&, V&) {}
};
// Color to Alpha: its handler checks the colour and the thresholds on this record, with
// its own messages (color_to_alpha_cmds::run), so each field records whether it was given.
BREVANTO_EXT(ColorToAlphaCmd, "filter.other.colorToAlpha", "Color to Alpha…", kOther)
  static constexpr std::string_view kNotAnObject = "params must be a JSON object";
  Given<json::Value> color;
  Given<double> transparencyThreshold{false, 0.0};
  Given<double> opacityThreshold{false, 1.0};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(json_key("color", "color=#ffffff"), self.color)
        .opt(Param{.key = "transparencyThreshold", .min = 0, .max = 1}, self.transparencyThreshold)
        .opt(Param{.key = "opacityThreshold", .min = 0, .max = 1}, self.opacityThreshold);
  }
};
#undef BREVANTO_EXT

// The value rules the conversions share, which the single-value readers (filters_ext) use
// as well:
// a colour: "#rrggbb" (a pair "+d" is one digit), or an array of three or four numbers
// (others 0, alpha 1); anything else the fallback;
std::array<float, 4> colour_of(const json::Value& v, const std::array<float, 4>& fallback);
// "undefinedAreas" read as text (else `fallback`): "transparent", "repeat", else wrap;
UndefinedAreas undefined_of(const Given<std::string>& areas, std::string_view fallback);
// a list of pins, lights or paths: an array whose objects or arrays read as T (others are
// skipped); none read is no list. Made for Light, IrisPin, FieldPin, SpinPin and BlurPath.
template <class T>
std::optional<std::vector<T>> list_of(const json::Value& v);

// The 32 extended commands in registry order (Relight's row has its own handler and
// enable test; Color to Alpha is not among them: it follows the table).
using Extended = std::tuple<ColorHalftoneCmd, CrystallizeCmd, FacetCmd, FragmentCmd, MezzotintCmd,
                            PointillizeCmd, DiffuseCmd, ExtrudeCmd, OilPaintCmd, TilesCmd,
                            TraceContourCmd, WindCmd, DisplaceCmd, ShearCmd, ZigZagCmd, FibersCmd,
                            LensFlareCmd, LightingEffectsCmd, RelightCmd, ReduceNoiseCmd,
                            SmartBlurCmd, LensBlurCmd, ShapeBlurCmd, TiltShiftCmd, IrisBlurCmd,
                            FieldBlurCmd, SpinBlurCmd, PathBlurCmd, CustomCmd, HsbHslCmd,
                            DeInterlaceCmd, NtscColorsCmd>;

}  // namespace brevanto::filters::ext_records
