// Records that go with particular document modes: the colour table of an indexed-colour
// document, the inks of a duotone document with the colour a grey level prints as, and
// the statistical stack modes a smart object combines its layers with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.hpp"
#include "doc/adjust/adjust_curve.hpp"

namespace brevanto::mode {

// The palette of an indexed-colour document.
struct ColorTable {
  std::vector<std::array<std::uint8_t, 3>> colors;  // red, green, blue, in index order
  std::optional<std::uint8_t> transparent;          // the entry that stands for transparency

  bool operator==(const ColorTable&) const = default;

  // {"colors": [[r, g, b], ...], "transparent": index or null}; "transparent" may be
  // absent. Array form [colors] or [colors, transparent].
  void serialize(Sink& s) const;
  static record::Result<ColorTable> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct DuotoneInk {
  std::string name;
  std::array<float, 3> color{0.0f, 0.0f, 0.0f};  // red, green, blue, each 0..1
  // Transfer curve from coverage (input) to ink amount (output), both 0..1, points in
  // ascending input order.
  std::vector<adjust::CurvePoint> curve;

  // An ink with the identity transfer curve: (0, 0) and (1, 1).
  static DuotoneInk create(std::string name, std::array<float, 3> color);

  // Name bytes, the three colour floats as floats, the curve point by point.
  bool operator==(const DuotoneInk&) const = default;

  // {"name": text, "color": [r, g, b], "curve": [{"input", "output"}, ...]}, all required.
  void serialize(Sink& s) const;
  static record::Result<DuotoneInk> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Duotone {
  std::vector<DuotoneInk> inks;
  // The duotone data of an imported PSD file, kept unchanged; a copy owns its own bytes.
  std::optional<std::vector<std::uint8_t>> psd_raw;

  bool operator==(const Duotone&) const = default;

  // The red, green and blue (0..1) that a grey level (0 black, 1 white; clamped) prints
  // as with these inks: white paper multiplied, ink by ink, by each ink's colour scaled
  // by the ink amount its curve gives for the coverage 1 - grey.
  std::array<float, 3> render(float grey) const;

  // {"inks": [...], "psd_raw": [byte, ...] or null}; "psd_raw" may be absent.
  // Array form [inks] or [inks, psd_raw].
  void serialize(Sink& s) const;
  static record::Result<Duotone> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

enum class StackMode : std::uint8_t {
  Entropy,
  Kurtosis,
  Maximum,
  Mean,
  Median,
  Minimum,
  Range,
  Skewness,
  StandardDeviation,
  Summation,
  Variance,
};


}  // namespace brevanto::mode

template <>
struct brevanto::record::EnumInfo<brevanto::mode::StackMode> {
  static constexpr std::string_view type_name = "StackMode";
  static constexpr std::array<EnumEntry, 11> entries{{
      {"Entropy", ""},
      {"Kurtosis", ""},
      {"Maximum", ""},
      {"Mean", ""},
      {"Median", ""},
      {"Minimum", ""},
      {"Range", ""},
      {"Skewness", ""},
      {"StandardDeviation", ""},
      {"Summation", ""},
      {"Variance", ""},
  }};
};
