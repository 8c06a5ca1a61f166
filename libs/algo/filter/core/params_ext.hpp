// The richer value types of the filter parameter record: the small enumerations of the
// filter kinds, the lights of Lighting Effects, the pins of Iris, Field and Spin Blur and
// the paths of Path Blur. Plain values; each writes itself as JSON, and the five records
// and LightKind also read themselves (the filter commands read lists of them from their
// parameters, leaving out an element that fails).
//
// Reading a record (Light, IrisPin, FieldPin, SpinPin, BlurPath): an object sets the
// fields it names and keeps the defaults of the others (unknown members skipped; a member
// given twice in JSON text is refused by the parser as "duplicate field"); an array gives
// the fields in declaration order, missing trailing ones keeping their defaults and a
// surplus refused ("invalid length N, expected fewer elements in array"); anything else
// is "invalid type: ..., expected struct Light" (IrisPin, ...).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/enum_table.hpp"
#include "base/record_fwd.hpp"

namespace brevanto {

// One table row per variant, in discriminant order; the stored name is the JSON name.
#define BREVANTO_FILTER_ENUM(Type, ...)                                               \
  template <>                                                                         \
  struct record::EnumInfo<Type> {                                                     \
    static constexpr std::string_view type_name = #Type;                              \
    static constexpr auto entries = std::to_array<EnumEntry>({__VA_ARGS__});          \
  }

enum class RadialMethod : std::uint8_t { Spin, Zoom };
enum class RadialQuality : std::uint8_t { Draft, Good, Best };
enum class Distribution : std::uint8_t { Uniform, Gaussian };
enum class Preserve : std::uint8_t { Squareness, Roundness };
enum class UndefinedAreas : std::uint8_t { Wrap, Repeat, Transparent };
enum class SpherizeMode : std::uint8_t { Normal, HorizontalOnly, VerticalOnly };
enum class WaveType : std::uint8_t { Sine, Triangle, Square };
enum class RippleSize : std::uint8_t { Small, Medium, Large };
enum class PolarMode : std::uint8_t { RectangularToPolar, PolarToRectangular };
enum class WindMethod : std::uint8_t { Wind, Blast, Stagger };
enum class BlurQuality : std::uint8_t { Low, Medium, High };
enum class DepthSource : std::uint8_t { None, Transparency, LayerMask };
enum class DiffuseMode : std::uint8_t { Normal, DarkenOnly, LightenOnly, Anisotropic };
enum class ExtrudeType : std::uint8_t { Blocks, Pyramids };
enum class ZigZagStyle : std::uint8_t { AroundCenter, OutFromCenter, PondRipples };
enum class MezzotintType : std::uint8_t {
  FineDots, MediumDots, GrainyDots, CoarseDots, ShortLines,
  MediumLines, LongLines, ShortStrokes, MediumStrokes, LongStrokes,
};
enum class SmartBlurMode : std::uint8_t { Normal, EdgeOnly, OverlayEdge };
enum class TextureChannel : std::uint8_t { None, Red, Green, Blue, Alpha, Luminance };
enum class HsbModel : std::uint8_t { Rgb, Hsb, Hsl };
enum class LensType : std::uint8_t { Zoom, Prime35, Prime105, MoviePrime };
enum class TileFill : std::uint8_t { Background, Foreground, Inverse, Unaltered };
enum class BlurShape : std::uint8_t {
  Circle, Ring, Square, Diamond, Triangle, Hexagon, Star, Heart, Cross,
};
enum class LightKind : std::uint8_t { Spot, Point, Infinite };

BREVANTO_FILTER_ENUM(RadialMethod, {"spin", ""}, {"zoom", ""});
BREVANTO_FILTER_ENUM(RadialQuality, {"draft", ""}, {"good", ""}, {"best", ""});
BREVANTO_FILTER_ENUM(Distribution, {"uniform", ""}, {"gaussian", ""});
BREVANTO_FILTER_ENUM(Preserve, {"squareness", ""}, {"roundness", ""});
BREVANTO_FILTER_ENUM(UndefinedAreas, {"wrap", ""}, {"repeat", ""}, {"transparent", ""});
BREVANTO_FILTER_ENUM(SpherizeMode, {"normal", ""}, {"horizontalOnly", ""}, {"verticalOnly", ""});
BREVANTO_FILTER_ENUM(WaveType, {"sine", ""}, {"triangle", ""}, {"square", ""});
BREVANTO_FILTER_ENUM(RippleSize, {"small", ""}, {"medium", ""}, {"large", ""});
BREVANTO_FILTER_ENUM(PolarMode, {"rectangularToPolar", ""}, {"polarToRectangular", ""});
BREVANTO_FILTER_ENUM(WindMethod, {"wind", ""}, {"blast", ""}, {"stagger", ""});
BREVANTO_FILTER_ENUM(BlurQuality, {"low", ""}, {"medium", ""}, {"high", ""});
BREVANTO_FILTER_ENUM(DepthSource, {"none", ""}, {"transparency", ""}, {"layerMask", ""});
BREVANTO_FILTER_ENUM(DiffuseMode, {"normal", ""}, {"darkenOnly", ""}, {"lightenOnly", ""},
                     {"anisotropic", ""});
BREVANTO_FILTER_ENUM(ExtrudeType, {"blocks", ""}, {"pyramids", ""});
BREVANTO_FILTER_ENUM(ZigZagStyle, {"aroundCenter", ""}, {"outFromCenter", ""},
                     {"pondRipples", ""});
BREVANTO_FILTER_ENUM(MezzotintType, {"fineDots", ""}, {"mediumDots", ""}, {"grainyDots", ""},
                     {"coarseDots", ""}, {"shortLines", ""}, {"mediumLines", ""},
                     {"longLines", ""}, {"shortStrokes", ""}, {"mediumStrokes", ""},
                     {"longStrokes", ""});
BREVANTO_FILTER_ENUM(SmartBlurMode, {"normal", ""}, {"edgeOnly", ""}, {"overlayEdge", ""});
BREVANTO_FILTER_ENUM(TextureChannel, {"none", ""}, {"red", ""}, {"green", ""}, {"blue", ""},
                     {"alpha", ""}, {"luminance", ""});
BREVANTO_FILTER_ENUM(HsbModel, {"rgb", ""}, {"hsb", ""}, {"hsl", ""});
BREVANTO_FILTER_ENUM(LensType, {"zoom", ""}, {"prime35", ""}, {"prime105", ""},
                     {"moviePrime", ""});
BREVANTO_FILTER_ENUM(TileFill, {"background", ""}, {"foreground", ""}, {"inverse", ""},
                     {"unaltered", ""});
BREVANTO_FILTER_ENUM(BlurShape, {"circle", ""}, {"ring", ""}, {"square", ""}, {"diamond", ""},
                     {"triangle", ""}, {"hexagon", ""}, {"star", ""}, {"heart", ""},
                     {"cross", ""});
BREVANTO_FILTER_ENUM(LightKind, {"spot", ""}, {"point", ""}, {"infinite", ""});

// One light of Lighting Effects.
struct Light {
  LightKind kind = LightKind::Spot;
  float x = 0.25f;  // position, fractions of the image width and height
  float y = 0.2f;
  float z = 0.6f;  // height above the image
  float targetX = 0.5f;  // aim, fractions of the width and height
  float targetY = 0.55f;
  float angle = 135.0f;  // degrees
  float elevation = 45.0f;  // degrees
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  float intensity = 75.0f;
  float cone = 45.0f;  // spot cone, degrees
  float hotspot = 50.0f;  // percent of the cone
  float radius = 0.8f;

  bool operator==(const Light&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Light> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// One pin of Iris Blur.
struct IrisPin {
  float x = 0.5f;
  float y = 0.5f;
  float radiusX = 0.35f;
  float radiusY = 0.25f;
  float angle = 0.0f;
  float roundness = 0.0f;
  float feather = 0.5f;
  float blur = 15.0f;

  bool operator==(const IrisPin&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<IrisPin> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
};

// One pin of Field Blur.
struct FieldPin {
  float x = 0.5f;
  float y = 0.5f;
  float blur = 15.0f;

  bool operator==(const FieldPin&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<FieldPin> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
};

// One pin of Spin Blur.
struct SpinPin {
  float x = 0.5f;
  float y = 0.5f;
  float radiusX = 0.3f;
  float radiusY = 0.3f;
  float angle = 0.0f;
  float blurAngle = 15.0f;

  bool operator==(const SpinPin&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<SpinPin> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
};

// One path of Path Blur.
struct BlurPath {
  std::vector<std::array<float, 2>> points{{0.2f, 0.5f}, {0.8f, 0.5f}};
  float speed = 50.0f;
  float taper = 0.0f;

  bool operator==(const BlurPath&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<BlurPath> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
};

std::string to_string(const Light& l);
std::string to_string(const IrisPin& p);
std::string to_string(const FieldPin& p);
std::string to_string(const SpinPin& p);
std::string to_string(const BlurPath& p);

#undef BREVANTO_FILTER_ENUM

}  // namespace brevanto
