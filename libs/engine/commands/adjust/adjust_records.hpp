// The keys of the adjustment kinds' settings, one record per kind (and per nested object),
// read with commands::read_keys (params/setting_keys.hpp). The kinds' readers
// (adjust_params.cpp, look_params.cpp) check and take each value with their own rules; the
// summaries stay the kind table's texts (core/adjustment_table.hpp).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "engine/commands/params/setting_keys.hpp"

namespace brevanto::adjust_records {

using commands::SettingKey;

// The six hue ranges of Black & White and Hue/Saturation, in slot order.
inline constexpr std::string_view kHueRanges[] = {"reds", "yellows", "greens", "cyans", "blues", "magentas"};

// One Levels channel: the composite at the top level, or a channel's nested object.
struct LevelsChannelKeys {
  SettingKey in_black, in_white, gamma, out_black, out_white;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("inBlack", self.in_black)
        .opt("inWhite", self.in_white)
        .opt("gamma", self.gamma)
        .opt("outBlack", self.out_black)
        .opt("outWhite", self.out_white);
  }
};

// The tone keys of Levels and Curves: the composite's ("points", "gray"), and the channel
// keys of each space, which also tell the space.
struct ToneKeys {
  SettingKey points, gray, red, green, blue, cyan, magenta, yellow, black, lightness, a, b;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("points", self.points).opt("gray", self.gray);
    v.opt("red", self.red).opt("green", self.green).opt("blue", self.blue);
    v.opt("cyan", self.cyan).opt("magenta", self.magenta).opt("yellow", self.yellow).opt("black", self.black);
    v.opt("lightness", self.lightness).opt("a", self.a).opt("b", self.b);
  }
};

struct BrightnessContrastKeys {
  SettingKey legacy, brightness, contrast;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("legacy", self.legacy).opt("brightness", self.brightness).opt("contrast", self.contrast);
  }
};

struct ExposureKeys {
  SettingKey exposure, offset, gamma;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("exposure", self.exposure).opt("offset", self.offset).opt("gamma", self.gamma);
  }
};

struct VibranceKeys {
  SettingKey vibrance, saturation;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("vibrance", self.vibrance).opt("saturation", self.saturation);
  }
};

struct ColorBalanceKeys {
  SettingKey shadows, midtones, highlights, preserve_luminosity;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("shadows", self.shadows)
        .opt("midtones", self.midtones)
        .opt("highlights", self.highlights)
        .opt("preserveLuminosity", self.preserve_luminosity);
  }
};

struct PosterizeKeys {
  SettingKey levels;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("levels", self.levels);
  }
};

struct ThresholdKeys {
  SettingKey level;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("level", self.level);
  }
};

struct PhotoFilterKeys {
  SettingKey filter, color, density, preserve_luminosity;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("filter", self.filter)
        .opt("color", self.color)
        .opt("density", self.density)
        .opt("preserveLuminosity", self.preserve_luminosity);
  }
};

struct BlackWhiteKeys {
  std::array<SettingKey, 6> weights;  // kHueRanges
  SettingKey tint_color, tint;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    for (std::size_t i = 0; i < 6; ++i) v.opt(kHueRanges[i], self.weights[i]);
    v.opt("tintColor", self.tint_color).opt("tint", self.tint);
  }
};

struct ChannelMixerKeys {
  SettingKey monochrome;
  std::array<SettingKey, 3> rows;  // "red", "green", "blue"
  SettingKey gray;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("monochrome", self.monochrome);
    v.opt("red", self.rows[0]).opt("green", self.rows[1]).opt("blue", self.rows[2]);
    v.opt("gray", self.gray);
  }
};

struct GradientMapKeys {
  SettingKey stops, reverse, dither;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("stops", self.stops).opt("reverse", self.reverse).opt("dither", self.dither);
  }
};

// A Gradient Map stop given as an object.
struct GradientStopKeys {
  SettingKey location, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("location", self.location).opt("color", self.color);
  }
};

struct HueSaturationKeys {
  SettingKey colorize, hue, saturation, lightness;
  std::array<SettingKey, 6> ranges;  // kHueRanges
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("colorize", self.colorize).opt("hue", self.hue).opt("saturation", self.saturation);
    v.opt("lightness", self.lightness);
    for (std::size_t i = 0; i < 6; ++i) v.opt(kHueRanges[i], self.ranges[i]);
  }
};

// One hue range's nested object.
struct HueRangeKeys {
  SettingKey hue, saturation, lightness, range;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("hue", self.hue).opt("saturation", self.saturation).opt("lightness", self.lightness);
    v.opt("range", self.range);
  }
};

struct ColorLookupKeys {
  SettingKey lut, file_name, data, file, interpolation, tetrahedral, dither;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("lut", self.lut).opt("fileName", self.file_name).opt("data", self.data).opt("file", self.file);
    v.opt("interpolation", self.interpolation).opt("tetrahedral", self.tetrahedral).opt("dither", self.dither);
  }
};

// The nine ranges of Selective Color, in slot order.
inline constexpr std::string_view kSelectiveRanges[] = {"reds",     "yellows", "greens",   "cyans", "blues",
                                                        "magentas", "whites",  "neutrals", "blacks"};

struct SelectiveColorKeys {
  SettingKey method, relative;
  std::array<SettingKey, 9> ranges;  // kSelectiveRanges
  SettingKey colors;
  std::array<SettingKey, 4> inks;  // "cyan", "magenta", "yellow", "black" of the range "colors" names
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("method", self.method).opt("relative", self.relative);
    for (std::size_t i = 0; i < 9; ++i) v.opt(kSelectiveRanges[i], self.ranges[i]);
    v.opt("colors", self.colors);
    v.opt("cyan", self.inks[0]).opt("magenta", self.inks[1]).opt("yellow", self.inks[2]).opt("black", self.inks[3]);
  }
};

}  // namespace brevanto::adjust_records
