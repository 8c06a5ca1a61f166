// The keys of the adjustment kinds' settings, one record per kind (and per nested object),
// read with commands::read_keys (params/param_record.hpp: the one parameter reader). The kinds' readers
// (adjust_params.cpp, look_params.cpp) check and take each value with their own rules; the
// same field lists give the kinds' schemas and so the summaries of their commands
// (settings_schema below, in field-list order; keys the summaries never showed are
// hidden fields).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "doc/adjust/adjustment.hpp"
#include "engine/commands/params/setting_keys.hpp"

namespace brevanto::commands {
// Declared by name only, because settings_schema returns a pointer to it; code that looks inside a
// schema needs the full definition.
struct ParamSchema;
}

namespace brevanto::adjust_records {

using commands::Param;
using commands::Setting;
using commands::SettingKey;

// The six hue ranges of Black & White and Hue/Saturation, in slot order.
inline constexpr std::string_view kHueRanges[] = {"reds", "yellows", "greens", "cyans", "blues", "magentas"};

// One Levels channel: the composite at the top level, or a channel's nested object.
struct LevelsChannelKeys {
  // The record bounds each key on its own and holds no rule between them: inBlack 200 with inWhite
  // 100 fits both ranges, although the points are crossed. Any rule on their order belongs to the
  // code that takes the values.
  Setting<double> in_black{0}, gamma{1}, in_white{255}, out_black{0}, out_white{255};
  // Self is deduced, so one list serves a const and a mutable record alike, and V is whatever
  // walks the list. The records below share this shape: a member that its fields function doesn't
  // pass to the visitor is never seen by it, so a new setting needs both a member and an entry.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The chain works because opt gives back something that opt can be called on again; a new
    // visitor has to keep that up.
    v.opt(Param{"inBlack", 0, 253}, self.in_black)
        .opt(Param{"gamma", 0.01, 9.99}, self.gamma)
        .opt(Param{"inWhite", 2, 255}, self.in_white)
        .opt(Param{"outBlack", 0, 255}, self.out_black)
        .opt(Param{"outWhite", 0, 255}, self.out_white);
  }
};

// The tone keys of Levels and Curves: the composite's ("points", "gray"), and the channel
// keys of each space, which also tell the space.
struct ToneKeys {
  // LevelsKeys and CurvesKeys embed these members but write out their own field lists, since the
  // same slot holds an object for Levels and an array for Curves. A member added here must
  // therefore be added to both of those lists too.
  SettingKey points, gray, red, green, blue, cyan, magenta, yellow, black, lightness, a, b;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("points", self.points).opt("gray", self.gray);
    // These three ask for an object, the shape of a Levels channel; the other keys of this list
    // name no type.
    v.opt(Param{.key = "red", .takes = record::json_type::map}, self.red)
        .opt(Param{.key = "green", .takes = record::json_type::map}, self.green)
        .opt(Param{.key = "blue", .takes = record::json_type::map}, self.blue);
    v.opt("cyan", self.cyan).opt("magenta", self.magenta).opt("yellow", self.yellow).opt("black", self.black);
    v.opt("lightness", self.lightness).opt("a", self.a).opt("b", self.b);
  }
};

// Levels as its summary shows it: the composite's keys at the top level, then the RGB
// channels' objects; the other spaces' channel keys are read but were never listed.
struct LevelsKeys {
  // Kept apart from the tones because the composite has no object of its own: its five values sit
  // beside the channel keys in the parameters.
  LevelsChannelKeys composite;
  ToneKeys tones;
  // The note names in words the channel keys that the list below hides, so a key added to or
  // dropped from the hidden ones should be matched here by hand.
  static constexpr std::string_view kNote =
      R"~((top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))~";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Handing the same visitor on puts the five composite keys at the top level and first in
    // order. The call goes to the static function directly, so no nested object arises.
    LevelsChannelKeys::fields(self.composite, v);
    v.opt(Param{.key = "red", .takes = record::json_type::map}, self.tones.red)
        .opt(Param{.key = "green", .takes = record::json_type::map}, self.tones.green)
        .opt(Param{.key = "blue", .takes = record::json_type::map}, self.tones.blue);
    // With the three channels above, these nine complete the twelve members of ToneKeys; leaving
    // one out would stop its key from being read through this record.
    v.hidden("points", self.tones.points).hidden("gray", self.tones.gray);
    v.hidden("cyan", self.tones.cyan).hidden("magenta", self.tones.magenta).hidden("yellow", self.tones.yellow);
    v.hidden("black", self.tones.black).hidden("lightness", self.tones.lightness);
    v.hidden("a", self.tones.a).hidden("b", self.tones.b);
  }
};

// Curves as its summary shows it; "eyedropper" is taken by the Curves eyedropper's own
// record (curves_eyedropper.cpp) before the curves are read.
struct CurvesKeys {
  // The same slots as in Levels, but here each is meant to hold a list of points instead of an
  // object.
  ToneKeys tones;
  SettingKey eyedropper;
  static constexpr std::string_view kNote =
      R"~((curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel; eyedropper = the dialog's Set Black/Neutral Gray/White Point picker {"point":"black|gray|white","at":[x,y]} or {"point",…,"color":[r,g,b] 0..1}, RGB and Grayscale (no gray) only, applied over the given curves))~";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The array type says nothing about the contents: the limits of 2 to 19 points and 0..255
    // stand only in the note, so the record itself doesn't hold a curve to them.
    v.opt(Param{.key = "points", .takes = record::json_type::sequence}, self.tones.points);
    v.opt(Param{.key = "red", .takes = record::json_type::sequence}, self.tones.red)
        .opt(Param{.key = "green", .takes = record::json_type::sequence}, self.tones.green)
        .opt(Param{.key = "blue", .takes = record::json_type::sequence}, self.tones.blue);
    v.opt(Param{.key = "eyedropper", .own_type_rule = true, .takes = record::json_type::map},
          self.eyedropper);
    v.hidden("gray", self.tones.gray);
    v.hidden("cyan", self.tones.cyan).hidden("magenta", self.tones.magenta).hidden("yellow", self.tones.yellow);
    v.hidden("black", self.tones.black).hidden("lightness", self.tones.lightness);
    v.hidden("a", self.tones.a).hidden("b", self.tones.b);
  }
};

// The field list doesn't look at legacy, so both modes share one pair of ranges, and contrast is
// lopsided at -50..100. A limit that depends on the mode can't be expressed here.
struct BrightnessContrastKeys {
  Setting<double> brightness{0}, contrast{0};
  Setting<bool> legacy{false};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"brightness", -150, 150}, self.brightness)
        .opt(Param{"contrast", -50, 100}, self.contrast)
        .opt("legacy", self.legacy);
  }
};

// Gamma starts at 1 where the other two start at 0, and its lower bound of 0.01 keeps zero and
// negative values outside the range.
struct ExposureKeys {
  Setting<double> exposure{0}, offset{0}, gamma{1};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"exposure", -20, 20}, self.exposure)
        .opt(Param{"offset", -0.5, 0.5}, self.offset)
        .opt(Param{"gamma", 0.01, 9.99}, self.gamma);
  }
};

// Two independent amounts with the same symmetric range, both starting at 0.
struct VibranceKeys {
  Setting<double> vibrance{0}, saturation{0};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"vibrance", -100, 100}, self.vibrance).opt(Param{"saturation", -100, 100}, self.saturation);
  }
};

struct ColorBalanceKeys {
  SettingKey shadows, midtones, highlights;
  Setting<bool> preserve_luminosity{true};
  static constexpr std::string_view kNote = "(each tone [cyan-red, magenta-green, yellow-blue] in -100..100)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "shadows", .takes = record::json_type::sequence}, self.shadows)
        .opt(Param{.key = "midtones", .takes = record::json_type::sequence}, self.midtones)
        .opt(Param{.key = "highlights", .takes = record::json_type::sequence}, self.highlights)
        .opt("preserveLuminosity", self.preserve_luminosity);
  }
};

// The count is held as a double, so 4.5 fits both the slot and the range 2..255; making it a whole
// number is left to the code that takes it.
struct PosterizeKeys {
  Setting<double> levels{4};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"levels", 2, 255}, self.levels);
  }
};

// The range starts at 1, so a level of 0 falls outside it; 128 is the starting value.
struct ThresholdKeys {
  Setting<double> level{128};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"level", 1, 255}, self.level);
  }
};

struct PhotoFilterKeys {
  Setting<std::string> filter;  // a preset id; left out, the filter's colour stays
  SettingKey color;
  Setting<double> density{25};
  Setting<bool> preserve_luminosity{true};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The adjacent literals join into one word list, so each piece but the last must end with a
    // bar. Without the one after "green", the list would hold the single word "greencyan" and lose
    // both ids.
    v.opt(Param{.key = "filter",
                .words = "warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|"
                         "yellow|green|"
                         "cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|"
                         "underwater"},
          self.filter)
        .opt(Param{.key = "color",
                   .shown = R"("#rrggbb")",
                   .own_type_rule = true,
                   .takes = record::json_type::string | record::json_type::sequence},
             self.color)
        .opt(Param{"density", 0, 100}, self.density)
        .opt("preserveLuminosity", self.preserve_luminosity);
  }
};

struct BlackWhiteKeys {
  // Slots pair with kHueRanges by index: "greens" is index 2 and starts at 40, "blues" is index 4
  // and starts at 20. Reordering either array alone would attach weights to the wrong hues.
  std::array<Setting<double>, 6> weights{{{40}, {60}, {40}, {60}, {20}, {80}}};  // kHueRanges
  SettingKey tint_color;
  Setting<bool> tint{false};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The count 6 is written out, so it has to change together with kHueRanges and the size of
    // weights.
    for (std::size_t i = 0; i < 6; ++i) v.opt(Param{kHueRanges[i], -200, 300}, self.weights[i]);
    v.opt("tint", self.tint)
        .opt(Param{.key = "tintColor",
                   .shown = R"("#rrggbb")",
                   .own_type_rule = true,
                   .takes = record::json_type::string | record::json_type::sequence},
             self.tint_color);
  }
};

// The three rows and the gray mix are separate keys, and monochrome is a flag of its own: the
// record neither links gray to the flag nor refuses both kinds of row together.
struct ChannelMixerKeys {
  Setting<bool> monochrome{false};
  // The index is the output channel, fixed by the field list below. Each row is meant to hold four
  // percentages, the constant last, but only its being an array is stated there.
  std::array<SettingKey, 3> rows;  // "red", "green", "blue"
  SettingKey gray;
  static constexpr std::string_view kNote =
      "(per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "red", .takes = record::json_type::sequence}, self.rows[0])
        .opt(Param{.key = "green", .takes = record::json_type::sequence}, self.rows[1])
        .opt(Param{.key = "blue", .takes = record::json_type::sequence}, self.rows[2]);
    v.opt(Param{.key = "gray", .takes = record::json_type::sequence}, self.gray);
    v.opt("monochrome", self.monochrome);
  }
};

// Only the outer array of stops is described here. An element given as an object has its own
// record, GradientStopKeys, and the count of 2..64 appears in the note alone.
struct GradientMapKeys {
  SettingKey stops;
  Setting<bool> reverse{false}, dither{false};
  static constexpr std::string_view kNote = R"~((stops [[location 0..1, "#rrggbb"], …], 2..64))~";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "stops", .takes = record::json_type::sequence}, self.stops)
        .opt("reverse", self.reverse)
        .opt("dither", self.dither);
  }
};

// A Gradient Map stop given as an object.
struct GradientStopKeys {
  // Location carries neither type nor bounds in this list, so the 0..1 of the Gradient Map note
  // isn't enforced by the entry itself.
  SettingKey location, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("location", self.location)
        .opt(Param{.key = "color",
                   .own_type_rule = true,
                   .takes = record::json_type::string | record::json_type::sequence},
             self.color);
  }
};

// One pair of bounds per key can't cover both modes. A hue of 200 lies outside the listed
// -180..180, yet inside the 0..360 that the note gives for colorize, so the listed range can't
// serve as the final check when colorize is set.
struct HueSaturationKeys {
  Setting<bool> colorize{false};
  Setting<double> hue{0}, saturation{0}, lightness{0};
  std::array<SettingKey, 6> ranges;  // kHueRanges
  static constexpr std::string_view kNote =
      R"~((per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))~";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"hue", -180, 180}, self.hue).opt(Param{"saturation", -100, 100}, self.saturation);
    v.opt(Param{"lightness", -100, 100}, self.lightness).opt("colorize", self.colorize);
    // Entry i fills ranges[i], so "cyans" lands in slot 3. Each is an object whose own keys are
    // described by HueRangeKeys.
    for (std::size_t i = 0; i < 6; ++i)
      v.opt(Param{.key = kHueRanges[i], .takes = record::json_type::map}, self.ranges[i]);
  }
};

// One hue range's nested object.
struct HueRangeKeys {
  // None of the four names a type or a range, unlike the top-level hue, saturation and lightness,
  // so nothing in this list limits them.
  SettingKey hue, saturation, lightness, range;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("hue", self.hue).opt("saturation", self.saturation).opt("lightness", self.lightness);
    v.opt("range", self.range);
  }
};

// A table can be named three ways: a built-in word in lut, a path in file, or the file's text in
// data together with fileName. The record sets no precedence between them, and lut starts at
// "none", which is itself one of its allowed words.
struct ColorLookupKeys {
  Setting<std::string> lut{"none"};
  SettingKey file_name, data, file;
  Setting<std::string> interpolation{"trilinear"};
  SettingKey tetrahedral;
  Setting<bool> dither{false};
  static constexpr std::string_view kNote = R"~((file: .cube/.3dl/.look path; data: file text + "fileName"))~";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "lut",
                .words = "none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"},
          self.lut);
    v.opt(Param{.key = "file",
                .shown = "text",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.file);
    v.opt(Param{.key = "interpolation", .words = "trilinear|tetrahedral"}, self.interpolation);
    v.opt("dither", self.dither)
        .opt(Param{.key = "data", .own_type_rule = true, .takes = record::json_type::string},
             self.data);
    // Both are read without being listed as fields, though the note still mentions fileName as the
    // companion of data.
    v.hidden("fileName", self.file_name).hidden("tetrahedral", self.tetrahedral);
  }
};

// The nine ranges of Selective Color, in slot order.
inline constexpr std::string_view kSelectiveRanges[] = {"reds",     "yellows", "greens",   "cyans", "blues",
                                                        "magentas", "whites",  "neutrals", "blacks"};

// Ink amounts can arrive in two forms: an array under a range's own key, or four single ink keys
// applied to the range that colors names. For example, "blues" with an array fills ranges[4],
// while colors "blues" with black 10 sets inks[3] to 10 and leaves ranges[4] alone.
struct SelectiveColorKeys {
  Setting<std::string> method{"relative"};
  SettingKey relative;
  std::array<SettingKey, 9> ranges;  // kSelectiveRanges
  Setting<std::string> colors{"reds"};
  // "cyan", "magenta", "yellow", "black" of the range "colors" names
  std::array<Setting<double>, 4> inks{{{0}, {0}, {0}, {0}}};
  static constexpr std::string_view kNote =
      "(per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "method", .words = "relative|absolute"}, self.method);
    v.opt(Param{.key = "colors", .words = "reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"},
          self.colors);
    // The slot order cyan, magenta, yellow, black is the same as in the per-range arrays, so an
    // index means the same ink in both forms.
    v.opt(Param{"cyan", -100, 100}, self.inks[0]).opt(Param{"magenta", -100, 100}, self.inks[1]);
    v.opt(Param{"yellow", -100, 100}, self.inks[2]).opt(Param{"black", -100, 100}, self.inks[3]);
    // Only the first range is listed as a field; the other eight are hidden below, and the note
    // names all nine.
    v.opt(Param{.key = kSelectiveRanges[0],
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.ranges[0]);
    v.hidden("relative", self.relative);
    // Starts at 1 because slot 0 was already passed above; starting at 0 would give the visitor
    // "reds" twice.
    for (std::size_t i = 1; i < 9; ++i) v.hidden(kSelectiveRanges[i], self.ranges[i]);
  }
};

// The schema of a kind's settings (the summary of its "image.adjustments." command): its
// record's field list; Invert takes none. Unsupported has no schema (null).
const commands::ParamSchema* settings_schema(adjust::Kind kind);

}  // namespace brevanto::adjust_records
