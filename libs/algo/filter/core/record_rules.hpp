// What the filters' own files (libs/algo/filter/<family>/<name>.hpp) declare their kinds and
// parameter records with: the menus, the number rules of the records' field types, the
// clamp of a number into its key's range, the fixed-setting commands' base, the extended
// records' declaration macro and the value rules their settings share. Nothing here names
// a filter.
//
// Field types of a parameter record and what they mean:
//     float, double  a number; a Param range is the rule and the summary
//     WholeNumber    a whole number, shown as i32
//     Seed           a seed, shown as u32; the rule is an integer in 0..4294967295
//     ExtInteger     the extended filters' integer (64 bits, saturating)
//     ExtSeed        the extended filters' `seed` (u32)
//     std::string    a word of the Param's list; the record's default ("" shows none)
//     optional<bool> a JSON boolean, shown as `bool` (no default shown)
//     json::Value    a structured value (a colour, points, lights, pins, paths), or the
//                    notation its Param shows (doc, text, int[25], color=#ffffff)
//     Given<T>       as T, where a key given differs from one left out
// All of them are read by the one parameter reader (engine/commands/filter/
// filter_records.hpp: records::read_record), which never refuses a filter field: a missing
// key or one of another JSON type keeps the record's default.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/filter/core/gallery_effect.hpp"
#include "algo/filter/core/params_ext.hpp"
#include "base/enum_table.hpp"
#include "base/json.hpp"
#include "base/param_key.hpp"

namespace brevanto {

namespace image {
struct Image;
}

namespace filter_kinds {}

namespace filters::records {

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

}  // namespace filters::records

namespace filters::ext_records {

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
// A key of plain JSON values shown by its notation, with the JSON types it takes
// (record::json_type; 0: any) and whether the filter's reader refuses another type with its
// own text.
constexpr Param json_key(std::string_view key, std::string_view shown, std::uint8_t takes = 0,
                         bool own_type_rule = false) {
  return Param{
      .key = key, .shown = shown, .bare = true, .own_type_rule = own_type_rule, .takes = takes};
}

// An extended record: its id, label and menu, and its settings() of kind `Kind`, defined
// in the filter's own .cpp file (with the value rules below); the fields follow.
#define BREVANTO_EXT(Name, Kind, IdText, LabelText, Menu)   \
  struct Name {                                             \
    static constexpr std::string_view kId = IdText;         \
    static constexpr std::string_view kLabel = LabelText;   \
    static constexpr const auto& kMenu = Menu;              \
    filter_kinds::Kind settings() const;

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

}  // namespace filters::ext_records

// The helpers the extended records' settings share (a named namespace: unity builds join
// the filters' files).
namespace filters::ext_rules {

using Colour = std::array<float, 4>;
inline constexpr Colour kBlack{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

inline float num(double v) { return static_cast<float>(v); }
inline float clamped(double v, float lo, float hi) { return std::clamp(num(v), lo, hi); }
inline float at_least(double v, float lo) { return std::fmax(num(v), lo); }

// The word rule over an enumeration's stored names: the equal word's variant, any other
// text (none given included) the fallback.
template <class E>
E word(const std::string& text, E fallback) {
  const auto& entries = record::EnumInfo<E>::entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == text) return static_cast<E>(i);
  return fallback;
}

// Spin angles: clamped, a value too large for a float gives 0.
inline float bounded(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }

}  // namespace filters::ext_rules

}  // namespace brevanto
