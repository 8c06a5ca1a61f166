// The stored names and labels of the blend modes, in variant order. The name is how a
// mode is written in stored records and debug text; the label is what the interface
// shows. Apart from color/blend.hpp so that blending code does not carry the table, and
// free of the JSON module so that code naming modes does not pull it in.
#pragma once

#include <array>
#include <string_view>

#include "base/enum_table.hpp"
#include "color/blend.hpp"

template <>
struct brevanto::record::EnumInfo<brevanto::BlendMode> {
  static constexpr std::string_view type_name = "BlendMode";
  static constexpr std::array<EnumEntry, brevanto::kBlendModeCount> entries{{
      {"PassThrough", "Pass Through"},
      {"Normal", "Normal"},
      {"Dissolve", "Dissolve"},
      {"Darken", "Darken"},
      {"Multiply", "Multiply"},
      {"ColorBurn", "Color Burn"},
      {"LinearBurn", "Linear Burn"},
      {"DarkerColor", "Darker Color"},
      {"Lighten", "Lighten"},
      {"Screen", "Screen"},
      {"ColorDodge", "Color Dodge"},
      {"LinearDodge", "Linear Dodge (Add)"},
      {"LighterColor", "Lighter Color"},
      {"Overlay", "Overlay"},
      {"SoftLight", "Soft Light"},
      {"HardLight", "Hard Light"},
      {"VividLight", "Vivid Light"},
      {"LinearLight", "Linear Light"},
      {"PinLight", "Pin Light"},
      {"HardMix", "Hard Mix"},
      {"Difference", "Difference"},
      {"Exclusion", "Exclusion"},
      {"Subtract", "Subtract"},
      {"Divide", "Divide"},
      {"Hue", "Hue"},
      {"Saturation", "Saturation"},
      {"Color", "Color"},
      {"Luminosity", "Luminosity"},
      {"Reflect", "Reflect"},
      {"Glow", "Glow"},
      {"Negation", "Negation"},
      {"Xor", "XOR"},
      {"PaintNetColorBurn", "Color Burn (Paint.NET)"},
      {"PaintNetColorDodge", "Color Dodge (Paint.NET)"},
  }};
};
