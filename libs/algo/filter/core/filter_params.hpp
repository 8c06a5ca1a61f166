// The filter parameter record: which of the 60 filter kinds to run and that kind's
// settings. One struct per kind (namespace filter_kinds), each with one field list from
// which its JSON form and debug text come; FilterParams holds one of them. The kinds' order
// is the discriminant (0 to 59) that dispatch, labels, halos and the JSON writer follow.
//
// Values are whatever the commands built: nothing here validates or clamps (the pixel
// routines clamp). Field defaults are plain zeros, false and the first variant; the
// commands supply the defaults users see.
//
// JSON form (output only; nothing reads a FilterParams back): an object with "filter" (the
// kind's JSON name) and one member per field; f32 as the double value of the float (0.1 is
// 0.10000000149011612), non-finite as null; enumerations as their names; colours and
// angles as four-number arrays, points as two-number arrays, lists of lights, pins, paths
// and gallery effects as arrays of their own forms. The displacement map of Displace and
// the depth map of Lens Blur are never written; copies of a record share them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "algo/filter/core/gallery_effect.hpp"
#include "algo/filter/core/params_ext.hpp"
#include "base/enum_table.hpp"
#include "base/record_fwd.hpp"
#include "geom/geom.hpp"

namespace brevanto {

namespace image {
struct Image;
}

// The one list of the filter kinds, in discriminant order: each kind's struct (namespace
// filter_kinds below), its JSON name and its display label. The enumeration, its name table,
// the count, FilterParams' variant and the JSON writer's alternatives are generated from it;
// a new kind is one line here.
#define BREVANTO_FILTER_KINDS(X) \
  X(GaussianBlur, "gaussianBlur", "Gaussian Blur") \
  X(BoxBlur, "boxBlur", "Box Blur") \
  X(MotionBlur, "motionBlur", "Motion Blur") \
  X(RadialBlur, "radialBlur", "Radial Blur") \
  X(SurfaceBlur, "surfaceBlur", "Surface Blur") \
  X(UnsharpMask, "unsharpMask", "Unsharp Mask") \
  X(SmartSharpen, "smartSharpen", "Smart Sharpen") \
  X(HighPass, "highPass", "High Pass") \
  X(AddNoise, "addNoise", "Add Noise") \
  X(Median, "median", "Median") \
  X(DustAndScratches, "dustAndScratches", "Dust & Scratches") \
  X(Minimum, "minimum", "Minimum") \
  X(Maximum, "maximum", "Maximum") \
  X(Offset, "offset", "Offset") \
  X(Mosaic, "mosaic", "Mosaic") \
  X(Emboss, "emboss", "Emboss") \
  X(FindEdges, "findEdges", "Find Edges") \
  X(Solarize, "solarize", "Solarize") \
  X(Invert, "invert", "Invert") \
  X(Desaturate, "desaturate", "Desaturate") \
  X(Twirl, "twirl", "Twirl") \
  X(Pinch, "pinch", "Pinch") \
  X(Spherize, "spherize", "Spherize") \
  X(Wave, "wave", "Wave") \
  X(Ripple, "ripple", "Ripple") \
  X(PolarCoordinates, "polarCoordinates", "Polar Coordinates") \
  X(ColorHalftone, "colorHalftone", "Color Halftone") \
  X(Crystallize, "crystallize", "Crystallize") \
  X(Facet, "facet", "Facet") \
  X(Fragment, "fragment", "Fragment") \
  X(Mezzotint, "mezzotint", "Mezzotint") \
  X(Pointillize, "pointillize", "Pointillize") \
  X(Diffuse, "diffuse", "Diffuse") \
  X(Extrude, "extrude", "Extrude") \
  X(OilPaint, "oilPaint", "Oil Paint") \
  X(Tiles, "tiles", "Tiles") \
  X(TraceContour, "traceContour", "Trace Contour") \
  X(Wind, "wind", "Wind") \
  X(Displace, "displace", "Displace") \
  X(Shear, "shear", "Shear") \
  X(ZigZag, "zigZag", "ZigZag") \
  X(Fibers, "fibers", "Fibers") \
  X(LensFlare, "lensFlare", "Lens Flare") \
  X(LightingEffects, "lightingEffects", "Lighting Effects") \
  X(Relight, "relight", "Relight") \
  X(ReduceNoise, "reduceNoise", "Reduce Noise") \
  X(SmartBlur, "smartBlur", "Smart Blur") \
  X(LensBlur, "lensBlur", "Lens Blur") \
  X(ShapeBlur, "shapeBlur", "Shape Blur") \
  X(TiltShift, "tiltShift", "Tilt-Shift") \
  X(IrisBlur, "irisBlur", "Iris Blur") \
  X(FieldBlur, "fieldBlur", "Field Blur") \
  X(SpinBlur, "spinBlur", "Spin Blur") \
  X(PathBlur, "pathBlur", "Path Blur") \
  X(Custom, "custom", "Custom") \
  X(HsbHsl, "hsbHsl", "HSB/HSL") \
  X(ColorToAlpha, "colorToAlpha", "Color to Alpha") \
  X(DeInterlace, "deInterlace", "De-Interlace") \
  X(NtscColors, "ntscColors", "NTSC Colors") \
  X(FilterGallery, "filterGallery", "Filter Gallery")

#define BREVANTO_FILTER_KIND_ENUM(Kind, name, label) Kind,
enum class FilterKind : std::uint8_t { BREVANTO_FILTER_KINDS(BREVANTO_FILTER_KIND_ENUM) };
#undef BREVANTO_FILTER_KIND_ENUM

#define BREVANTO_FILTER_KIND_COUNT(Kind, name, label) +1
inline constexpr std::size_t kFilterKinds = 0 BREVANTO_FILTER_KINDS(BREVANTO_FILTER_KIND_COUNT);
#undef BREVANTO_FILTER_KIND_COUNT

// The JSON name ("filter" member) and the display label of every kind.
#define BREVANTO_FILTER_KIND_ENTRY(Kind, name, label) {name, label},
template <>
struct record::EnumInfo<FilterKind> {
  static constexpr std::string_view type_name = "FilterKind";
  static constexpr auto entries = std::to_array<EnumEntry>({BREVANTO_FILTER_KINDS(BREVANTO_FILTER_KIND_ENTRY)});
};
#undef BREVANTO_FILTER_KIND_ENTRY

// How far a filter reads around its output: the whole image, or `margin` pixels beyond
// each side of what it produces.
struct Halo {
  bool whole = false;
  std::uint32_t margin = 0;
  bool operator==(const Halo&) const = default;
};

namespace filter_kinds {

struct GaussianBlur {
  float radius = 0.0f;
  bool operator==(const GaussianBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct BoxBlur {
  float radius = 0.0f;
  bool operator==(const BoxBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct MotionBlur {
  float angle = 0.0f;
  float distance = 0.0f;
  bool operator==(const MotionBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct RadialBlur {
  float amount = 0.0f;
  RadialMethod method{};
  RadialQuality quality{};
  float centerX = 0.0f;
  float centerY = 0.0f;
  bool operator==(const RadialBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct SurfaceBlur {
  float radius = 0.0f;
  float threshold = 0.0f;
  bool operator==(const SurfaceBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct UnsharpMask {
  float amount = 0.0f;
  float radius = 0.0f;
  float threshold = 0.0f;
  bool operator==(const UnsharpMask&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct SmartSharpen {
  float amount = 0.0f;
  float radius = 0.0f;
  float reduceNoise = 0.0f;
  bool operator==(const SmartSharpen&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct HighPass {
  float radius = 0.0f;
  bool operator==(const HighPass&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct AddNoise {
  float amount = 0.0f;
  Distribution distribution{};
  bool monochromatic = false;
  std::uint32_t seed = 0;
  bool operator==(const AddNoise&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Median {
  float radius = 0.0f;
  bool operator==(const Median&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct DustAndScratches {
  float radius = 0.0f;
  float threshold = 0.0f;
  bool operator==(const DustAndScratches&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Minimum {
  float radius = 0.0f;
  Preserve preserve{};
  bool operator==(const Minimum&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Maximum {
  float radius = 0.0f;
  Preserve preserve{};
  bool operator==(const Maximum&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Offset {
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
  UndefinedAreas undefined{};
  bool operator==(const Offset&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Mosaic {
  float cellSize = 0.0f;
  bool operator==(const Mosaic&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Emboss {
  float angle = 0.0f;
  float height = 0.0f;
  float amount = 0.0f;
  bool operator==(const Emboss&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct FindEdges {
  bool operator==(const FindEdges&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Solarize {
  bool operator==(const Solarize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Invert {
  bool operator==(const Invert&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Desaturate {
  bool operator==(const Desaturate&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Twirl {
  float angle = 0.0f;
  bool operator==(const Twirl&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Pinch {
  float amount = 0.0f;
  bool operator==(const Pinch&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Spherize {
  float amount = 0.0f;
  SpherizeMode mode{};
  bool operator==(const Spherize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Wave {
  std::uint32_t generators = 0;
  float wavelengthMin = 0.0f;
  float wavelengthMax = 0.0f;
  float amplitudeMin = 0.0f;
  float amplitudeMax = 0.0f;
  WaveType waveType{};
  UndefinedAreas undefined{};
  std::uint32_t seed = 0;
  bool operator==(const Wave&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Ripple {
  float amount = 0.0f;
  RippleSize size{};
  bool operator==(const Ripple&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct PolarCoordinates {
  PolarMode mode{};
  bool operator==(const PolarCoordinates&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct ColorHalftone {
  float maxRadius = 0.0f;
  std::array<float, 4> angles{};
  bool operator==(const ColorHalftone&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Crystallize {
  float cellSize = 0.0f;
  std::uint32_t seed = 0;
  bool operator==(const Crystallize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Facet {
  bool operator==(const Facet&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Fragment {
  bool operator==(const Fragment&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Mezzotint {
  MezzotintType kind{};
  std::uint32_t seed = 0;
  bool operator==(const Mezzotint&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Pointillize {
  float cellSize = 0.0f;
  std::uint32_t seed = 0;
  std::array<float, 4> background{};
  bool operator==(const Pointillize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Diffuse {
  DiffuseMode mode{};
  std::uint32_t seed = 0;
  bool operator==(const Diffuse&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Extrude {
  ExtrudeType kind{};
  float size = 0.0f;
  float depth = 0.0f;
  bool levelBased = false;
  bool solidFront = false;
  bool maskIncomplete = false;
  std::uint32_t seed = 0;
  bool operator==(const Extrude&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct OilPaint {
  float stylization = 0.0f;
  float cleanliness = 0.0f;
  float scale = 0.0f;
  float bristleDetail = 0.0f;
  bool lighting = false;
  float angle = 0.0f;
  float shine = 0.0f;
  bool operator==(const OilPaint&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Tiles {
  std::uint32_t count = 0;
  float maxOffset = 0.0f;
  TileFill fill{};
  std::array<float, 4> foreground{};
  std::array<float, 4> background{};
  std::uint32_t seed = 0;
  bool operator==(const Tiles&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct TraceContour {
  float level = 0.0f;
  bool upper = false;
  bool operator==(const TraceContour&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Wind {
  WindMethod method{};
  bool fromRight = false;
  std::uint32_t seed = 0;
  bool operator==(const Wind&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Displace {
  float horizontal = 0.0f;
  float vertical = 0.0f;
  bool stretch = false;
  UndefinedAreas undefined{};
  std::shared_ptr<const image::Image> map{};  // not written; shared by copies
  bool operator==(const Displace&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Shear {
  std::vector<std::array<float, 2>> points{};
  UndefinedAreas undefined{};
  bool operator==(const Shear&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct ZigZag {
  float amount = 0.0f;
  float ridges = 0.0f;
  ZigZagStyle style{};
  bool operator==(const ZigZag&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Fibers {
  float variance = 0.0f;
  float strength = 0.0f;
  std::uint32_t seed = 0;
  std::array<float, 4> foreground{};
  std::array<float, 4> background{};
  bool operator==(const Fibers&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct LensFlare {
  float brightness = 0.0f;
  float centerX = 0.0f;
  float centerY = 0.0f;
  LensType lens{};
  bool operator==(const LensFlare&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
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
  static void fields(Self& self, V& v);
};
struct Relight {
  float angle = 0.0f;
  float elevation = 0.0f;
  float intensity = 0.0f;
  float ambient = 0.0f;
  float warmth = 0.0f;
  float softness = 0.0f;
  bool operator==(const Relight&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct ReduceNoise {
  float strength = 0.0f;
  float preserveDetails = 0.0f;
  float reduceColorNoise = 0.0f;
  float sharpenDetails = 0.0f;
  bool removeJpegArtifact = false;
  bool operator==(const ReduceNoise&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct SmartBlur {
  float radius = 0.0f;
  float threshold = 0.0f;
  BlurQuality quality{};
  SmartBlurMode mode{};
  bool operator==(const SmartBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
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
  static void fields(Self& self, V& v);
};
struct ShapeBlur {
  float radius = 0.0f;
  BlurShape shape{};
  bool operator==(const ShapeBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct TiltShift {
  float blur = 0.0f;
  float centerX = 0.0f;
  float centerY = 0.0f;
  float angle = 0.0f;
  float focus = 0.0f;
  float transition = 0.0f;
  bool operator==(const TiltShift&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct IrisBlur {
  std::vector<IrisPin> pins{};
  bool operator==(const IrisBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct FieldBlur {
  std::vector<FieldPin> pins{};
  bool operator==(const FieldBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct SpinBlur {
  std::vector<SpinPin> pins{};
  bool operator==(const SpinBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct PathBlur {
  std::vector<BlurPath> paths{};
  bool operator==(const PathBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct Custom {
  std::vector<float> kernel{};
  float scale = 0.0f;
  float offset = 0.0f;
  bool operator==(const Custom&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct HsbHsl {
  HsbModel input{};
  HsbModel output{};
  bool operator==(const HsbHsl&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct ColorToAlpha {
  std::array<float, 4> color{};
  float transparencyThreshold = 0.0f;
  float opacityThreshold = 0.0f;
  bool operator==(const ColorToAlpha&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct DeInterlace {
  bool eliminateEven = false;
  bool interpolate = false;
  bool operator==(const DeInterlace&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct NtscColors {
  bool operator==(const NtscColors&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
struct FilterGallery {
  std::vector<GalleryEffect> effects{};
  bool operator==(const FilterGallery&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
}  // namespace filter_kinds

namespace detail {
// The variant of the kinds listed after a leading void (the list's separators come first).
template <class Lead, class... Kinds>
struct KindVariant;
template <class... Kinds>
struct KindVariant<void, Kinds...> {
  using type = std::variant<Kinds...>;
};
}  // namespace detail

struct FilterParams {
#define BREVANTO_FILTER_KIND_TYPE(Kind, name, label) , filter_kinds::Kind
  using Value = detail::KindVariant<void BREVANTO_FILTER_KINDS(BREVANTO_FILTER_KIND_TYPE)>::type;
#undef BREVANTO_FILTER_KIND_TYPE
  Value value;

  FilterParams() = default;
  template <class K>
    requires std::is_constructible_v<Value, K&&>
  FilterParams(K&& k) : value(std::forward<K>(k)) {}  // NOLINT: a kind is its record

  bool operator==(const FilterParams&) const = default;

  FilterKind kind() const { return static_cast<FilterKind>(value.index()); }
  template <class K>
  const K* get() const { return std::get_if<K>(&value); }

  // The display label (Filter Gallery with exactly one effect: that effect's name).
  std::string_view label() const;
  // How far the kind reads around its output.
  Halo halo() const;
  // The halo of a run over an image of `bounds`: halo(), except Relight with a non-zero
  // intensity, whose margin follows the image size.
  Halo halo_for(const Rect& bounds) const;

  // Writes the JSON form (fields in declaration order; a value sink sorts them).
  void serialize(Sink& s) const;
  template <class V>
  static void alternatives(V& v);
};

std::string to_string(const FilterParams& p);
// The JSON form as a value (members sorted by name).
json::Value to_json(const FilterParams& p);

}  // namespace brevanto
