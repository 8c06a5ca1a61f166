// The settings of an adjustment layer: seventeen kinds, each carrying exactly what its
// pixel operation needs, and the small records several kinds share.
//
// The model is plain data and checks no ranges: the commands validate what they put in,
// the pixel operations clamp what they must. Equality is field-wise with IEEE float
// comparison (NaN equals nothing, 0 equals -0); a lookup table compares by its values,
// never by identity.
//
// Stored form: an adjustment writes itself as {"Kind": {fields in declaration order}}
// (Invert as the bare string "Invert") through record::write / record::to_text /
// record::to_value, and reads back with record::read / record::read_value, from the
// object form or the array form of each body. The same writing calls drive the
// finite-number check, so a NaN in a Levels gamma is reported at
// "...adjustment.Levels.per_channel[1].gamma". Files that write or read adjustments
// include doc/adjust/adjustment_records.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/record_fwd.hpp"
#include "doc/adjust/adjust_curve.hpp"

namespace brevanto::adjust {

// The colour space in which Levels and Curves work.
enum class ToneSpace : std::uint8_t { Rgb, Cmyk, Lab };

}  // namespace brevanto::adjust

namespace brevanto::adjust {

// One input-to-output tone mapping; points are fractions 0..1 of full scale. The default
// value is the identity mapping (0, 1, 1, 0, 1).
struct LevelsChannel {
  float in_black = 0.0f;
  float in_white = 1.0f;
  float gamma = 1.0f;  // midtone exponent, 1 = linear
  float out_black = 0.0f;
  float out_white = 1.0f;

  bool operator==(const LevelsChannel&) const = default;

  // All five members required on reading.
  void serialize(Sink& s) const;
  static record::Result<LevelsChannel> deserialize(const json::Value& v,
                                                   const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// One of the six hue ranges of Hue/Saturation.
struct HueRange {
  float hue = 0.0f;  // hue shift in degrees
  float saturation = 0.0f;
  float lightness = 0.0f;
  // Fall-off begins, full effect begins, full effect ends, fall-off ends, in degrees going
  // round the wheel in increasing angle; values may lie outside 0..360.
  std::array<float, 4> bounds{};

  bool operator==(const HueRange&) const = default;

  // `bounds` put in order: never decreasing, spanning less than one turn, the centre of the
  // full-effect band in [-30, 330). Non-finite angles give the reds range -45, -15, 15, 45.
  std::array<float, 4> canonical_bounds() const;

  // All four members required on reading.
  void serialize(Sink& s) const;
  static record::Result<HueRange> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The six default hue ranges (reds, yellows, greens, cyans, blues, magentas), no shifts.
inline constexpr std::array<HueRange, 6> kDefaultHueRanges{{
    {0.0f, 0.0f, 0.0f, {-45.0f, -15.0f, 15.0f, 45.0f}},
    {0.0f, 0.0f, 0.0f, {15.0f, 45.0f, 75.0f, 105.0f}},
    {0.0f, 0.0f, 0.0f, {75.0f, 105.0f, 135.0f, 165.0f}},
    {0.0f, 0.0f, 0.0f, {135.0f, 165.0f, 195.0f, 225.0f}},
    {0.0f, 0.0f, 0.0f, {195.0f, 225.0f, 255.0f, 285.0f}},
    {0.0f, 0.0f, 0.0f, {255.0f, 285.0f, 315.0f, 345.0f}},
}};

// A curve: points as stored (the commands keep them sorted by input). Fewer than two
// points is the identity curve.
using Curve = std::vector<CurvePoint>;

// ---- The seventeen kinds, in kind order ------------------------------------------------
// Member defaults are neutral settings (or the commands' starting values); the stored
// form supplies only the defaults its reader documents.

struct BrightnessContrast {
  float brightness = 0.0f;  // -150..150, 0 = unchanged
  float contrast = 0.0f;    // -50..100, 0 = unchanged
  bool legacy = false;      // the legacy (linear) formula
  bool operator==(const BrightnessContrast&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Levels {
  LevelsChannel master;                     // applied to all channels
  std::array<LevelsChannel, 3> per_channel;  // R,G,B / C,M,Y / L,a,b by `space`
  ToneSpace space = ToneSpace::Rgb;
  LevelsChannel black;  // the black channel, Cmyk only
  bool operator==(const Levels&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Curves {
  Curve master;
  std::array<Curve, 3> per_channel;  // channel order as Levels
  ToneSpace space = ToneSpace::Rgb;
  Curve black;  // the black channel, Cmyk only
  bool operator==(const Curves&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Exposure {
  float exposure = 0.0f;  // stops, 0 = unchanged
  float offset = 0.0f;    // added to each channel value
  float gamma = 1.0f;     // 1 = unchanged
  bool operator==(const Exposure&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Vibrance {
  float vibrance = 0.0f;    // -100..100
  float saturation = 0.0f;  // -100..100
  bool operator==(const Vibrance&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct HueSaturation {
  float hue = 0.0f;  // shift in degrees; with `colorize` the absolute hue
  float saturation = 0.0f;
  float lightness = 0.0f;
  bool colorize = false;
  std::array<HueRange, 6> ranges = kDefaultHueRanges;
  bool operator==(const HueSaturation&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct ColorBalance {
  // Cyan-red, magenta-green, yellow-blue shifts, each -100..100.
  std::array<float, 3> shadows{};
  std::array<float, 3> midtones{};
  std::array<float, 3> highlights{};
  bool preserve_luminosity = true;
  bool operator==(const ColorBalance&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct BlackWhite {
  // Reds, yellows, greens, cyans, blues, magentas in percent.
  std::array<float, 6> weights{40.0f, 60.0f, 40.0f, 60.0f, 20.0f, 80.0f};
  std::optional<std::array<float, 3>> tint;  // red, green, blue 0..1; absent = no tint
  bool operator==(const BlackWhite&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct PhotoFilter {
  std::array<float, 3> color{};  // sRGB-encoded red, green, blue 0..1
  float density = 0.25f;         // fraction 0..1
  bool preserve_luminosity = true;
  bool operator==(const PhotoFilter&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct ChannelMixer {
  // One row per output red, green, blue: red, green, blue contributions and a constant.
  // With `monochrome` the first row is the gray mix.
  std::array<std::array<float, 4>, 3> matrix{{{1.0f, 0.0f, 0.0f, 0.0f},
                                              {0.0f, 1.0f, 0.0f, 0.0f},
                                              {0.0f, 0.0f, 1.0f, 0.0f}}};
  bool monochrome = false;
  bool operator==(const ChannelMixer&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// An immutable 3D table shared between all copies of the adjustment that holds it.
using LutTable = std::shared_ptr<const std::vector<float>>;

struct ColorLookup {
  std::string name;  // a built-in look's name or the loaded file's base name
  // size³ entries of red, green, blue, the red index varying fastest; absent = no table.
  LutTable lut;
  std::uint32_t size = 0;  // grid points per axis
  bool tetrahedral = false;
  bool dither = false;

  // Tables compare by length and values (never by identity); both absent is equal.
  bool operator==(const ColorLookup& o) const;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Invert {
  bool operator==(const Invert&) const = default;
};

struct Posterize {
  std::uint32_t levels = 4;  // tone levels per channel
  bool operator==(const Posterize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Threshold {
  float level = 128.0f / 255.0f;  // fraction 0..1 of full scale
  bool operator==(const Threshold&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A colour stop: position 0..1, then red, green, blue 0..1.
using GradientStop = std::pair<float, std::array<float, 3>>;

struct GradientMap {
  std::vector<GradientStop> stops;
  bool reverse = false;
  bool dither = false;
  bool operator==(const GradientMap&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct SelectiveColor {
  bool relative = true;
  // Reds, yellows, greens, cyans, blues, magentas, whites, neutrals, blacks; each row the
  // cyan, magenta, yellow and black changes in percent.
  std::array<std::array<float, 4>, 9> adjustments{};
  bool operator==(const SelectiveColor&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A PSD adjustment block that matched no kind, kept to be written back unchanged.
struct Unsupported {
  std::string psd_key;  // four-character block key
  std::vector<std::uint8_t> raw;
  bool operator==(const Unsupported&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The kinds in their fixed order; the value is the kind's index.
enum class Kind : std::uint8_t {
  BrightnessContrast,
  Levels,
  Curves,
  Exposure,
  Vibrance,
  HueSaturation,
  ColorBalance,
  BlackWhite,
  PhotoFilter,
  ChannelMixer,
  ColorLookup,
  Invert,
  Posterize,
  Threshold,
  GradientMap,
  SelectiveColor,
  Unsupported,
};
inline constexpr std::size_t kKindCount = 17;

// The kinds' names as stored, in kind order.
inline constexpr std::array<std::string_view, kKindCount> kKindNames{
    "BrightnessContrast", "Levels",        "Curves",       "Exposure",       "Vibrance",
    "HueSaturation",      "ColorBalance",  "BlackWhite",   "PhotoFilter",    "ChannelMixer",
    "ColorLookup",        "Invert",        "Posterize",    "Threshold",      "GradientMap",
    "SelectiveColor",     "Unsupported"};

constexpr std::string_view kind_name(Kind k) { return kKindNames[static_cast<std::size_t>(k)]; }

// An adjustment: one of the seventeen kinds with its settings. Default-constructed it is a
// BrightnessContrast that changes nothing.
struct Adjustment {
  // The variant order is Kind's order.
  using Value = std::variant<BrightnessContrast, Levels, Curves, Exposure, Vibrance,
                             HueSaturation, ColorBalance, BlackWhite, PhotoFilter, ChannelMixer,
                             ColorLookup, Invert, Posterize, Threshold, GradientMap,
                             SelectiveColor, Unsupported>;
  Value value;

  Adjustment() = default;
  // From one kind's settings: `Adjustment a = adjust::Levels{};`.
  template <class K>
    requires(!std::is_same_v<std::remove_cvref_t<K>, Adjustment> &&
             !std::is_same_v<std::remove_cvref_t<K>, Value> &&
             std::is_constructible_v<Value, K &&>)
  Adjustment(K&& k) : value(std::forward<K>(k)) {}

  Kind kind() const { return static_cast<Kind>(value.index()); }

  // The settings of kind K, or nullptr when the adjustment is of another kind.
  template <class K>
  const K* get_if() const {
    return std::get_if<K>(&value);
  }

  // The same kind, then that kind's fields (IEEE float comparison).
  bool operator==(const Adjustment&) const = default;

  // {"Kind": {fields}} (Invert: "Invert"); non-finite floats are written as the sink
  // writes them (null by the JSON sinks).
  void serialize(Sink& s) const;
  // From the object or array form of the body; the messages of the record reader.
  static record::Result<Adjustment> deserialize(const json::Value& v);
  // The kinds by stored name, in kind order (base/fields.hpp).
  template <class V>
  static void alternatives(V& v);
};

// The text form: the kind's name, then each field's name and value in declaration order,
// nested records by their names, lists in full (the lookup table's values included),
// floats in their shortest exact decimal form, NaN as one fixed word and -0 apart from 0.
// Equal adjustments give the same text and adjustments that differ in any field give
// different texts; the compositors hash it into their cache keys.
std::string text_form(const Adjustment& a);

}  // namespace brevanto::adjust

namespace brevanto {
// The name the layer tree uses for an adjustment layer's content.
using Adjustment = adjust::Adjustment;
}  // namespace brevanto
