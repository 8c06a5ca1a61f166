// The parameter records of the core filter commands: each command's id, label, menu and
// traits, its one field list (ranges, defaults and word lists, as record::Param keys) and
// the settings of its filter kind that the record gives (clamped as each filter's reader
// clamps). The commands' summaries, dispatch rules and reading are generated from these
// records and from the list `Core` (engine/commands/filter/), so a record says everything
// about its command's parameters; the reading is the command parameters' one reader, which
// never refuses a filter field (a missing key or one of another JSON type keeps the
// record's default).
//
// Field types and what they mean here:
//     float          a number; a Param range is the rule and the summary
//     WholeNumber    a whole number, shown as i32
//     Seed           a seed, shown as u32; the rule is an integer in 0..4294967295
//     std::string    a word of the Param's list; the record's default ("" shows none)
//     optional<bool> a JSON boolean, shown as `bool` (no default shown)
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "algo/filter/core/filter_params.hpp"
#include "base/json.hpp"
#include "base/param_key.hpp"

namespace brevanto::filters::records {

namespace fk = filter_kinds;
using record::Param;

inline constexpr std::string_view kBlur[] = {"Filter", "Blur"};
inline constexpr std::string_view kSharpen[] = {"Filter", "Sharpen"};
inline constexpr std::string_view kNoise[] = {"Filter", "Noise"};
inline constexpr std::string_view kPixelate[] = {"Filter", "Pixelate"};
inline constexpr std::string_view kStylize[] = {"Filter", "Stylize"};
inline constexpr std::string_view kDistort[] = {"Filter", "Distort"};
inline constexpr std::string_view kOther[] = {"Filter", "Other"};
inline constexpr std::string_view kFilterMenu[] = {"Filter"};

inline constexpr double kHuge = std::numeric_limits<double>::max();

// ---- the filters' own number rules, as field types of the one reader -----------------
// Each reads a JSON number (any other value is not taken: the field keeps its default) and
// converts to the type the settings want.

// A whole number: rounded halves away from zero and clamped to 32 bits, NaN as 0.
struct WholeNumber {
  static constexpr auto kKind = record::ParamKind::I32;
  std::int32_t value = 0;
  operator std::int32_t() const { return value; }  // NOLINT: the number it holds
  static bool take(const json::Value& v, WholeNumber& out);
};
// The core filters' seed: an unsigned integer up to 4294967295 as it is, any other number
// as a whole number taken as the same 32 bits. Left out (or no number) it is 0.
struct Seed {
  static constexpr auto kKind = record::ParamKind::U32;
  std::uint32_t value = 0;
  operator std::uint32_t() const { return value; }  // NOLINT: the seed it holds
  static bool take(const json::Value& v, Seed& out);
};
// The extended filters' integer rule: a number as a signed 64-bit integer, fractions
// rounded halves away from zero, everything saturated.
struct ExtInteger {
  static constexpr auto kKind = record::ParamKind::Number;
  std::int64_t value = 0;
  operator std::int64_t() const { return value; }  // NOLINT: the integer it holds
  static bool take(const json::Value& v, ExtInteger& out);
};
// The extended filters' seed: that integer's low 32 bits (4294967296 gives 0, -1
// 4294967295).
struct ExtSeed {
  static constexpr auto kKind = record::ParamKind::U32;
  std::uint32_t value = 0;
  operator std::uint32_t() const { return value; }  // NOLINT: the seed it holds
  static bool take(const json::Value& v, ExtSeed& out);
};

// A number clamped into its key's range (the reader's clamp equals the rule's range
// wherever a filter clamps).
inline float clamp(float v, const Param& key) {
  return std::clamp(v, static_cast<float>(key.min), static_cast<float>(key.max));
}
inline std::int32_t clamp(std::int32_t v, const Param& key) {
  return std::clamp(v, static_cast<std::int32_t>(key.min), static_cast<std::int32_t>(key.max));
}

// The six commands with fixed settings: no parameters of their own.
template <const std::string_view& Id, const std::string_view& Label, const auto& Menu>
struct Fixed {
  // One of the six fixed-setting commands (filters::preset): its label is the undo label.
  static constexpr bool kPreset = true;
  static constexpr std::string_view kId = Id;
  static constexpr std::string_view kLabel = Label;
  static constexpr const auto& kMenu = Menu;
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

#define BREVANTO_NAME(name, text) inline constexpr std::string_view name = text
BREVANTO_NAME(kBlurId, "filter.blur.blur");
BREVANTO_NAME(kBlurLabel, "Blur");
BREVANTO_NAME(kBlurMoreId, "filter.blur.blurMore");
BREVANTO_NAME(kBlurMoreLabel, "Blur More");
BREVANTO_NAME(kSharpenId, "filter.sharpen.sharpen");
BREVANTO_NAME(kSharpenLabel, "Sharpen");
BREVANTO_NAME(kSharpenMoreId, "filter.sharpen.sharpenMore");
BREVANTO_NAME(kSharpenMoreLabel, "Sharpen More");
BREVANTO_NAME(kSharpenEdgesId, "filter.sharpen.sharpenEdges");
BREVANTO_NAME(kSharpenEdgesLabel, "Sharpen Edges");
BREVANTO_NAME(kDespeckleId, "filter.noise.despeckle");
BREVANTO_NAME(kDespeckleLabel, "Despeckle");
BREVANTO_NAME(kFindEdgesId, "filter.stylize.findEdges");
BREVANTO_NAME(kFindEdgesLabel, "Find Edges");
BREVANTO_NAME(kSolarizeId, "filter.stylize.solarize");
BREVANTO_NAME(kSolarizeLabel, "Solarize");
#undef BREVANTO_NAME

struct BlurCmd : Fixed<kBlurId, kBlurLabel, kBlur> {
  FilterParams settings() const { return fk::GaussianBlur{0.6f}; }
};
struct BlurMoreCmd : Fixed<kBlurMoreId, kBlurMoreLabel, kBlur> {
  FilterParams settings() const { return fk::GaussianBlur{1.4f}; }
};
struct SharpenCmd : Fixed<kSharpenId, kSharpenLabel, kSharpen> {
  FilterParams settings() const { return fk::UnsharpMask{60.0f, 0.5f, 0.0f}; }
};
struct SharpenMoreCmd : Fixed<kSharpenMoreId, kSharpenMoreLabel, kSharpen> {
  FilterParams settings() const { return fk::UnsharpMask{150.0f, 0.6f, 0.0f}; }
};
struct SharpenEdgesCmd : Fixed<kSharpenEdgesId, kSharpenEdgesLabel, kSharpen> {
  FilterParams settings() const { return fk::UnsharpMask{100.0f, 0.8f, 6.0f}; }
};
struct DespeckleCmd : Fixed<kDespeckleId, kDespeckleLabel, kNoise> {
  FilterParams settings() const { return fk::SurfaceBlur{2.0f, 12.0f}; }
};
// Find Edges and Solarize read nothing, but their labels are the kind's.
struct FindEdgesCmd : Fixed<kFindEdgesId, kFindEdgesLabel, kStylize> {
  static constexpr bool kPreset = false;
  FilterParams settings() const { return fk::FindEdges{}; }
};
struct SolarizeCmd : Fixed<kSolarizeId, kSolarizeLabel, kStylize> {
  static constexpr bool kPreset = false;
  FilterParams settings() const { return fk::Solarize{}; }
};

struct GaussianBlurCmd {
  static constexpr std::string_view kId = "filter.blur.gaussianBlur";
  static constexpr std::string_view kLabel = "Gaussian Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kRadius{.key = "radius", .min = 0.1, .max = 1000, .length = true};
  float radius = 1.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius);
  }
  FilterParams settings() const { return fk::GaussianBlur{clamp(radius, kRadius)}; }
};

struct BoxBlurCmd {
  static constexpr std::string_view kId = "filter.blur.boxBlur";
  static constexpr std::string_view kLabel = "Box Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kRadius{.key = "radius", .min = 1, .max = 2000, .length = true};
  float radius = 1.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius);
  }
  FilterParams settings() const { return fk::BoxBlur{clamp(radius, kRadius)}; }
};

struct MotionBlurCmd {
  static constexpr std::string_view kId = "filter.blur.motionBlur";
  static constexpr std::string_view kLabel = "Motion Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kAngle{.key = "angle", .min = -360, .max = 360};
  static constexpr Param kDistance{.key = "distance", .min = 1, .max = 2000, .length = true};
  float angle = 0.0f;
  float distance = 10.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAngle, self.angle).opt(kDistance, self.distance);
  }
  // The angle is not clamped: only validation bounds it.
  FilterParams settings() const { return fk::MotionBlur{angle, clamp(distance, kDistance)}; }
};

struct RadialBlurCmd {
  static constexpr std::string_view kId = "filter.blur.radialBlur";
  static constexpr std::string_view kLabel = "Radial Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kAmount{.key = "amount", .min = 1, .max = 100};
  static constexpr Param kMethod{.key = "method", .words = "spin|zoom"};
  static constexpr Param kQuality{.key = "quality", .words = "draft|good|best"};
  static constexpr Param kCenterX{.key = "centerX", .min = 0, .max = 1};
  static constexpr Param kCenterY{.key = "centerY", .min = 0, .max = 1};
  float amount = 10.0f;
  std::string method;
  std::string quality = "good";
  float centerX = 0.5f;
  float centerY = 0.5f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount)
        .opt(kMethod, self.method)
        .opt(kQuality, self.quality)
        .opt(kCenterX, self.centerX)
        .opt(kCenterY, self.centerY);
  }
  FilterParams settings() const {
    const RadialQuality q = quality == "draft"  ? RadialQuality::Draft
                            : quality == "best" ? RadialQuality::Best
                                                : RadialQuality::Good;
    return fk::RadialBlur{clamp(amount, kAmount),
                          method == "zoom" ? RadialMethod::Zoom : RadialMethod::Spin, q, centerX,
                          centerY};
  }
};

struct SurfaceBlurCmd {
  static constexpr std::string_view kId = "filter.blur.surfaceBlur";
  static constexpr std::string_view kLabel = "Surface Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kRadius{.key = "radius", .min = 1, .max = 100, .length = true};
  static constexpr Param kThreshold{.key = "threshold", .min = 2, .max = 255};
  float radius = 5.0f;
  float threshold = 15.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius).opt(kThreshold, self.threshold);
  }
  FilterParams settings() const {
    return fk::SurfaceBlur{clamp(radius, kRadius), clamp(threshold, kThreshold)};
  }
};

struct UnsharpMaskCmd {
  static constexpr std::string_view kId = "filter.sharpen.unsharpMask";
  static constexpr std::string_view kLabel = "Unsharp Mask…";
  static constexpr const auto& kMenu = kSharpen;
  static constexpr Param kAmount{.key = "amount", .min = 1, .max = 500};
  static constexpr Param kRadius{.key = "radius", .min = 0.1, .max = 1000, .length = true};
  static constexpr Param kThreshold{.key = "threshold", .min = 0, .max = 255};
  float amount = 50.0f;
  float radius = 1.0f;
  float threshold = 0.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount).opt(kRadius, self.radius).opt(kThreshold, self.threshold);
  }
  FilterParams settings() const {
    return fk::UnsharpMask{clamp(amount, kAmount), clamp(radius, kRadius),
                           clamp(threshold, kThreshold)};
  }
};

struct SmartSharpenCmd {
  static constexpr std::string_view kId = "filter.sharpen.smartSharpen";
  static constexpr std::string_view kLabel = "Smart Sharpen…";
  static constexpr const auto& kMenu = kSharpen;
  static constexpr Param kAmount{.key = "amount", .min = 1, .max = 500};
  static constexpr Param kRadius{.key = "radius", .min = 0.1, .max = 64, .length = true};
  static constexpr Param kReduceNoise{.key = "reduceNoise", .min = 0, .max = 100};
  float amount = 100.0f;
  float radius = 1.0f;
  float reduceNoise = 10.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount).opt(kRadius, self.radius).opt(kReduceNoise, self.reduceNoise);
  }
  FilterParams settings() const {
    return fk::SmartSharpen{clamp(amount, kAmount), clamp(radius, kRadius),
                            clamp(reduceNoise, kReduceNoise)};
  }
};

struct AddNoiseCmd {
  static constexpr std::string_view kId = "filter.noise.addNoise";
  static constexpr std::string_view kLabel = "Add Noise…";
  static constexpr const auto& kMenu = kNoise;
  static constexpr Param kAmount{.key = "amount", .min = 0.1, .max = 400};
  static constexpr Param kDistribution{.key = "distribution", .words = "uniform|gaussian"};
  static constexpr Param kMonochromatic{.key = "monochromatic", .shown = "bool", .bare = true};
  float amount = 12.5f;
  std::string distribution;
  std::optional<bool> monochromatic;
  Seed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount)
        .opt(kDistribution, self.distribution)
        .opt(kMonochromatic, self.monochromatic)
        .opt("seed", self.seed);
  }
  FilterParams settings() const {
    return fk::AddNoise{clamp(amount, kAmount),
                        distribution == "gaussian" ? Distribution::Gaussian : Distribution::Uniform,
                        monochromatic.value_or(false), seed};
  }
};

struct MedianCmd {
  static constexpr std::string_view kId = "filter.noise.median";
  static constexpr std::string_view kLabel = "Median…";
  static constexpr const auto& kMenu = kNoise;
  static constexpr Param kRadius{.key = "radius", .min = 1, .max = 500, .length = true};
  float radius = 1.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius);
  }
  FilterParams settings() const { return fk::Median{clamp(radius, kRadius)}; }
};

struct DustAndScratchesCmd {
  static constexpr std::string_view kId = "filter.noise.dustAndScratches";
  static constexpr std::string_view kLabel = "Dust & Scratches…";
  static constexpr const auto& kMenu = kNoise;
  static constexpr Param kRadius{.key = "radius", .min = 1, .max = 500, .length = true};
  static constexpr Param kThreshold{.key = "threshold", .min = 0, .max = 255};
  float radius = 1.0f;
  float threshold = 0.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius).opt(kThreshold, self.threshold);
  }
  FilterParams settings() const {
    return fk::DustAndScratches{clamp(radius, kRadius), clamp(threshold, kThreshold)};
  }
};

struct MosaicCmd {
  static constexpr std::string_view kId = "filter.pixelate.mosaic";
  static constexpr std::string_view kLabel = "Mosaic…";
  static constexpr const auto& kMenu = kPixelate;
  static constexpr Param kCellSize{.key = "cellSize", .min = 2, .max = 200, .length = true};
  float cellSize = 10.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kCellSize, self.cellSize);
  }
  FilterParams settings() const { return fk::Mosaic{clamp(cellSize, kCellSize)}; }
};

struct EmbossCmd {
  static constexpr std::string_view kId = "filter.stylize.emboss";
  static constexpr std::string_view kLabel = "Emboss…";
  static constexpr const auto& kMenu = kStylize;
  static constexpr Param kAngle{.key = "angle", .min = -180, .max = 180};
  static constexpr Param kHeight{.key = "height", .min = 1, .max = 100, .length = true};
  static constexpr Param kAmount{.key = "amount", .min = 1, .max = 500};
  float angle = 135.0f;
  float height = 3.0f;
  float amount = 100.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAngle, self.angle).opt(kHeight, self.height).opt(kAmount, self.amount);
  }
  // The angle is not clamped: only validation bounds it.
  FilterParams settings() const {
    return fk::Emboss{angle, clamp(height, kHeight), clamp(amount, kAmount)};
  }
};

struct TwirlCmd {
  static constexpr std::string_view kId = "filter.distort.twirl";
  static constexpr std::string_view kLabel = "Twirl…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kAngle{.key = "angle", .min = -999, .max = 999};
  float angle = 50.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAngle, self.angle);
  }
  FilterParams settings() const { return fk::Twirl{clamp(angle, kAngle)}; }
};

struct PinchCmd {
  static constexpr std::string_view kId = "filter.distort.pinch";
  static constexpr std::string_view kLabel = "Pinch…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kAmount{.key = "amount", .min = -100, .max = 100};
  float amount = 50.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount);
  }
  FilterParams settings() const { return fk::Pinch{clamp(amount, kAmount)}; }
};

struct SpherizeCmd {
  static constexpr std::string_view kId = "filter.distort.spherize";
  static constexpr std::string_view kLabel = "Spherize…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kAmount{.key = "amount", .min = -100, .max = 100};
  static constexpr Param kMode{.key = "mode", .words = "normal|horizontalOnly|verticalOnly"};
  float amount = 100.0f;
  std::string mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount).opt(kMode, self.mode);
  }
  FilterParams settings() const {
    const SpherizeMode m = mode == "horizontalOnly" ? SpherizeMode::HorizontalOnly
                           : mode == "verticalOnly" ? SpherizeMode::VerticalOnly
                                                    : SpherizeMode::Normal;
    return fk::Spherize{clamp(amount, kAmount), m};
  }
};

struct WaveCmd {
  static constexpr std::string_view kId = "filter.distort.wave";
  static constexpr std::string_view kLabel = "Wave…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kGenerators{.key = "generators", .min = 1, .max = 999};
  static constexpr Param kWavelengthMin{.key = "wavelengthMin", .min = 1, .max = 998, .length = true};
  static constexpr Param kWavelengthMax{.key = "wavelengthMax", .min = 2, .max = 999, .length = true};
  static constexpr Param kAmplitudeMin{.key = "amplitudeMin", .min = 1, .max = 998, .length = true};
  static constexpr Param kAmplitudeMax{.key = "amplitudeMax", .min = 1, .max = 999, .length = true};
  static constexpr Param kType{.key = "type", .words = "sine|triangle|square"};
  static constexpr Param kUndefined{.key = "undefinedAreas", .words = "wrap|repeat"};
  WholeNumber generators{5};
  float wavelengthMin = 10.0f;
  float wavelengthMax = 120.0f;
  float amplitudeMin = 5.0f;
  float amplitudeMax = 35.0f;
  std::string type;
  std::string undefinedAreas;
  Seed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kGenerators, self.generators)
        .opt(kWavelengthMin, self.wavelengthMin)
        .opt(kWavelengthMax, self.wavelengthMax)
        .opt(kAmplitudeMin, self.amplitudeMin)
        .opt(kAmplitudeMax, self.amplitudeMax)
        .opt(kType, self.type)
        .opt(kUndefined, self.undefinedAreas)
        .opt("seed", self.seed);
  }
  // Minima and maxima are clamped each on its own: a minimum above its maximum stays.
  FilterParams settings() const {
    const WaveType t = type == "triangle" ? WaveType::Triangle
                       : type == "square" ? WaveType::Square
                                          : WaveType::Sine;
    const UndefinedAreas u = undefinedAreas == "transparent" ? UndefinedAreas::Transparent
                             : undefinedAreas == "repeat"    ? UndefinedAreas::Repeat
                                                             : UndefinedAreas::Wrap;
    return fk::Wave{static_cast<std::uint32_t>(clamp(generators, kGenerators)),
                    clamp(wavelengthMin, kWavelengthMin),
                    clamp(wavelengthMax, kWavelengthMax),
                    clamp(amplitudeMin, kAmplitudeMin),
                    clamp(amplitudeMax, kAmplitudeMax),
                    t,
                    u,
                    seed};
  }
};

struct RippleCmd {
  static constexpr std::string_view kId = "filter.distort.ripple";
  static constexpr std::string_view kLabel = "Ripple…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kAmount{.key = "amount", .min = -999, .max = 999};
  static constexpr Param kSize{.key = "size", .words = "small|medium|large"};
  float amount = 100.0f;
  std::string size;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount).opt(kSize, self.size);
  }
  FilterParams settings() const {
    const RippleSize s = size == "small"   ? RippleSize::Small
                         : size == "large" ? RippleSize::Large
                                           : RippleSize::Medium;
    return fk::Ripple{clamp(amount, kAmount), s};
  }
};

struct PolarCoordinatesCmd {
  static constexpr std::string_view kId = "filter.distort.polarCoordinates";
  static constexpr std::string_view kLabel = "Polar Coordinates…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kMode{.key = "mode", .words = "rectangularToPolar|polarToRectangular",
                               .fallback = "rectangularToPolar"};
  std::string mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kMode, self.mode);
  }
  FilterParams settings() const {
    return fk::PolarCoordinates{mode == "polarToRectangular" ? PolarMode::PolarToRectangular
                                                             : PolarMode::RectangularToPolar};
  }
};

struct HighPassCmd {
  static constexpr std::string_view kId = "filter.other.highPass";
  static constexpr std::string_view kLabel = "High Pass…";
  static constexpr const auto& kMenu = kOther;
  static constexpr Param kRadius{.key = "radius", .min = 0.1, .max = 1000, .length = true};
  float radius = 10.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius);
  }
  FilterParams settings() const { return fk::HighPass{clamp(radius, kRadius)}; }
};

// Minimum and Maximum share their record; the kind decides the settings.
template <bool Max>
struct MinMaxCmd {
  static constexpr std::string_view kId = Max ? "filter.other.maximum" : "filter.other.minimum";
  static constexpr std::string_view kLabel = Max ? "Maximum…" : "Minimum…";
  static constexpr const auto& kMenu = kOther;
  static constexpr Param kRadius{.key = "radius", .min = 0.2, .max = 500, .length = true};
  static constexpr Param kPreserve{.key = "preserve", .words = "squareness|roundness"};
  float radius = 1.0f;
  std::string preserve;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius).opt(kPreserve, self.preserve);
  }
  FilterParams settings() const {
    const Preserve p = preserve == "roundness" ? Preserve::Roundness : Preserve::Squareness;
    if constexpr (Max) return fk::Maximum{clamp(radius, kRadius), p};
    else return fk::Minimum{clamp(radius, kRadius), p};
  }
};

struct OffsetCmd {
  static constexpr std::string_view kId = "filter.other.offset";
  static constexpr std::string_view kLabel = "Offset…";
  static constexpr const auto& kMenu = kOther;
  // Any finite number passes; the reader rounds and clamps to the 32-bit range.
  static constexpr Param kHorizontal{.key = "horizontal", .min = -kHuge, .max = kHuge, .shown = "px", .bare = true, .length = true};
  static constexpr Param kVertical{.key = "vertical", .min = -kHuge, .max = kHuge, .shown = "px", .bare = true, .length = true};
  static constexpr Param kUndefined{.key = "undefinedAreas", .words = "wrap|repeat|transparent"};
  WholeNumber horizontal;
  WholeNumber vertical;
  std::string undefinedAreas;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kHorizontal, self.horizontal).opt(kVertical, self.vertical).opt(kUndefined, self.undefinedAreas);
  }
  FilterParams settings() const {
    const UndefinedAreas u = undefinedAreas == "transparent" ? UndefinedAreas::Transparent
                             : undefinedAreas == "repeat"    ? UndefinedAreas::Repeat
                                                             : UndefinedAreas::Wrap;
    return fk::Offset{horizontal, vertical, u};
  }
};

// The 30 filter commands in registry order.
using Core = std::tuple<GaussianBlurCmd, BlurCmd, BlurMoreCmd, SharpenCmd, SharpenMoreCmd,
                        SharpenEdgesCmd, DespeckleCmd, BoxBlurCmd, MotionBlurCmd, RadialBlurCmd,
                        SurfaceBlurCmd, UnsharpMaskCmd, SmartSharpenCmd, AddNoiseCmd, MedianCmd,
                        DustAndScratchesCmd, MosaicCmd, EmbossCmd, FindEdgesCmd, SolarizeCmd,
                        TwirlCmd, PinchCmd, SpherizeCmd, WaveCmd, RippleCmd, PolarCoordinatesCmd,
                        HighPassCmd, MinMaxCmd<false>, MinMaxCmd<true>, OffsetCmd>;

// Whether record P is one of the six fixed-setting commands.
template <class P>
constexpr bool is_preset() {
  if constexpr (requires { P::kPreset; }) return P::kPreset;
  else return false;
}

}  // namespace brevanto::filters::records
