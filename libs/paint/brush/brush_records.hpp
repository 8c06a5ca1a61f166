// The stored names of the brush model's enumerations, for the files that write or read
// them (base/record.hpp completes the record types the brush headers declare).
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "paint/brush/replace.hpp"
#include "paint/brush/sections.hpp"

// The entries stand in the order of the enumerators, so "penPressure" at index 2 belongs to
// Control::PenPressure. A new enumerator needs its entry at the same position and a larger array
// size.
template <>
struct brevanto::record::EnumInfo<brevanto::brush::Control> {
  static constexpr std::string_view type_name = "Control";
  static constexpr std::array<EnumEntry, 8> entries{{
      {"off", ""},
      {"fade", ""},
      {"penPressure", ""},
      {"penTilt", ""},
      {"stylusWheel", ""},
      {"rotation", ""},
      {"initialDirection", ""},
      {"direction", ""},
  }};
};

// Texture and DualBrush both store their mode through these names, so renaming one affects both
// sections.
template <>
struct brevanto::record::EnumInfo<brevanto::brush::MaskMode> {
  static constexpr std::string_view type_name = "MaskMode";
  static constexpr std::array<EnumEntry, 10> entries{{
      {"multiply", ""},
      {"subtract", ""},
      {"darken", ""},
      {"overlay", ""},
      {"colorDodge", ""},
      {"colorBurn", ""},
      {"linearBurn", ""},
      {"hardMix", ""},
      {"linearHeight", ""},
      {"height", ""},
  }};
};

// "paper", at index 2, is the style a default ProceduralPattern is written with.
template <>
struct brevanto::record::EnumInfo<brevanto::brush::PatternStyle> {
  static constexpr std::string_view type_name = "PatternStyle";
  static constexpr std::array<EnumEntry, 4> entries{{
      {"noise", ""},
      {"canvas", ""},
      {"paper", ""},
      {"dots", ""},
  }};
};

// The names follow the enumerator order, with "backgroundSwatch" last at index 2.
template <>
struct brevanto::record::EnumInfo<brevanto::replace::Sampling> {
  static constexpr std::string_view type_name = "Sampling";
  static constexpr std::array<EnumEntry, 3> entries{{
      {"continuous", ""},
      {"once", ""},
      {"backgroundSwatch", ""},
  }};
};

// Index 0 is "discontiguous", which is not the background eraser's default; that one is
// Contiguous, at index 1.
template <>
struct brevanto::record::EnumInfo<brevanto::replace::Limits> {
  static constexpr std::string_view type_name = "Limits";
  static constexpr std::array<EnumEntry, 3> entries{{
      {"discontiguous", ""},
      {"contiguous", ""},
      {"findEdges", ""},
  }};
};

// As in the other tables, position ties name to value: "luminosity" at index 3 is
// ReplaceMode::Luminosity.
template <>
struct brevanto::record::EnumInfo<brevanto::replace::ReplaceMode> {
  static constexpr std::string_view type_name = "ReplaceMode";
  static constexpr std::array<EnumEntry, 4> entries{{
      {"hue", ""},
      {"saturation", ""},
      {"color", ""},
      {"luminosity", ""},
  }};
};
