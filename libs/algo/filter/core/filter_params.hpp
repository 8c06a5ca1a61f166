// The filter parameter record: which of the 60 filter kinds to run and that kind's
// settings. Each kind is one file pair, libs/algo/filter/<family>/<name>.{hpp,cpp}: the
// header holds the kind's struct (namespace filter_kinds, with one field list from which its
// JSON form and debug text come) and its commands' parameter records, the source its halo,
// its tile routine and its descriptor (core/filter_descriptor.hpp). FilterParams holds one
// kind's struct. The kinds' order is the discriminant (0 to 59) that dispatch, labels, halos
// and the JSON writer follow.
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

// Each kind's own header: its settings (namespace filter_kinds) and the parameter records of
// its commands, one per filter in list order (Maximum's holds the record it shares with
// Minimum).
#include "algo/filter/blur/gaussian_blur.hpp"
#include "algo/filter/blur/box_blur.hpp"
#include "algo/filter/blur/motion_blur.hpp"
#include "algo/filter/blur/radial_blur.hpp"
#include "algo/filter/blur/surface_blur.hpp"
#include "algo/filter/sharpen/unsharp_mask.hpp"
#include "algo/filter/sharpen/smart_sharpen.hpp"
#include "algo/filter/other/high_pass.hpp"
#include "algo/filter/noise/add_noise.hpp"
#include "algo/filter/noise/median_filter.hpp"
#include "algo/filter/noise/dust_and_scratches.hpp"
#include "algo/filter/other/minimum.hpp"
#include "algo/filter/other/maximum.hpp"
#include "algo/filter/other/offset.hpp"
#include "algo/filter/pixelate/mosaic.hpp"
#include "algo/filter/stylize/emboss.hpp"
#include "algo/filter/stylize/find_edges.hpp"
#include "algo/filter/stylize/solarize.hpp"
#include "algo/filter/stylize/invert.hpp"
#include "algo/filter/stylize/desaturate.hpp"
#include "algo/filter/distort/twirl.hpp"
#include "algo/filter/distort/pinch.hpp"
#include "algo/filter/distort/spherize.hpp"
#include "algo/filter/distort/wave.hpp"
#include "algo/filter/distort/ripple.hpp"
#include "algo/filter/distort/polar_coordinates.hpp"
#include "algo/filter/pixelate/color_halftone.hpp"
#include "algo/filter/pixelate/crystallize.hpp"
#include "algo/filter/pixelate/facet.hpp"
#include "algo/filter/pixelate/fragment.hpp"
#include "algo/filter/pixelate/mezzotint.hpp"
#include "algo/filter/pixelate/pointillize.hpp"
#include "algo/filter/stylize/diffuse.hpp"
#include "algo/filter/stylize/extrude.hpp"
#include "algo/filter/oil_paint/oil_paint.hpp"
#include "algo/filter/stylize/tiles.hpp"
#include "algo/filter/stylize/trace_contour.hpp"
#include "algo/filter/stylize/wind.hpp"
#include "algo/filter/distort/displace.hpp"
#include "algo/filter/distort/shear.hpp"
#include "algo/filter/distort/zigzag.hpp"
#include "algo/filter/render/fibers.hpp"
#include "algo/filter/render/lens_flare.hpp"
#include "algo/filter/render/lighting_effects.hpp"
#include "algo/filter/relight/relight.hpp"
#include "algo/filter/denoise/reduce_noise_filter.hpp"
#include "algo/filter/blur/smart_blur_filter.hpp"
#include "algo/filter/blur/lens_blur_filter.hpp"
#include "algo/filter/blur/shape_blur_filter.hpp"
#include "algo/filter/gallery/tilt_shift.hpp"
#include "algo/filter/gallery/iris_blur.hpp"
#include "algo/filter/gallery/field_blur.hpp"
#include "algo/filter/gallery/spin_blur.hpp"
#include "algo/filter/gallery/path_blur.hpp"
#include "algo/filter/other/custom.hpp"
#include "algo/filter/other/hsb_hsl.hpp"
#include "algo/filter/color_to_alpha/color_to_alpha_filter.hpp"
#include "algo/filter/video/de_interlace.hpp"
#include "algo/filter/video/ntsc_colors.hpp"
#include "algo/filter/gallery/filter_gallery.hpp"

namespace brevanto {

namespace image {
struct Image;
}

// The one list of the filter kinds, in discriminant order: each kind's struct (namespace
// filter_kinds, in the kind's header included above), its JSON name and its display label.
// The enumeration, its name table, the count, FilterParams' variant, the JSON writer's
// alternatives and the list of descriptors (filter_descriptor.hpp) are generated from it; a
// new kind is its file pair, its header's include above and one line here.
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

  // The display label: the kind's, or the one its descriptor makes from the settings
  // (Filter Gallery with exactly one effect: that effect's name).
  std::string_view label() const;
  // How far the kind reads around its output (its descriptor's halo).
  Halo halo() const;
  // The halo of a run over an image of `bounds`: halo(), except where the kind's margin
  // follows the image size (Relight with a non-zero intensity).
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
