// Color to Alpha: the kind's settings (filter_kinds::ColorToAlpha) and the parameter records of
// the commands that run it. Its halo, tile routine and descriptor are in
// color_to_alpha_filter.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct ColorToAlpha {
  std::array<float, 4> color{};
  float transparencyThreshold = 0.0f;
  float opacityThreshold = 0.0f;
  bool operator==(const ColorToAlpha&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("color", self.color);
    v("transparencyThreshold", self.transparencyThreshold);
    v("opacityThreshold", self.opacityThreshold);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

// Color to Alpha: its handler checks the colour and the thresholds on this record, with
// its own messages (color_to_alpha_cmds::run), so each field records whether it was given.
BREVANTO_EXT(ColorToAlphaCmd, ColorToAlpha, "filter.other.colorToAlpha", "Color to Alpha…", kOther)
  static constexpr std::string_view kNotAnObject = "params must be a JSON object";
  Given<json::Value> color;
  Given<double> transparencyThreshold{false, 0.0};
  Given<double> opacityThreshold{false, 1.0};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(json_key("color", "color=#ffffff",
                   record::json_type::string | record::json_type::sequence, true),
          self.color)
        .opt(Param{.key = "transparencyThreshold", .min = 0, .max = 1}, self.transparencyThreshold)
        .opt(Param{.key = "opacityThreshold", .min = 0, .max = 1}, self.opacityThreshold);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
