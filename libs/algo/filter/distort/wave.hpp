// Wave: the kind's settings (filter_kinds::Wave) and the parameter records of the commands that
// run it. Its halo, tile routine and descriptor are in wave.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

// Holds the wave distortion's settings in two forms: the plain values that the tile routine reads,
// and the command record that produces them. The record's fields() binds keys to its members, then
// settings() turns words into enum values and limits the numbers to their declared ranges. Member
// order in the plain struct matters, because settings() fills it by position.
struct Wave {
  std::uint32_t generators = 0;
  float wavelengthMin = 0.0f;
  float wavelengthMax = 0.0f;
  // Amplitudes are in pixels; the summed waves are divided by the generator count, so adding
  // generators does not scale up the shift.
  float amplitudeMin = 0.0f;
  float amplitudeMax = 0.0f;
  WaveType waveType{};
  UndefinedAreas undefined{};
  // With the generator's index this fixes each wavelength, amplitude and phase draw, so equal
  // settings give the same waves in every tile.
  std::uint32_t seed = 0;
  bool operator==(const Wave&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("generators", self.generators);
    v("wavelengthMin", self.wavelengthMin);
    v("wavelengthMax", self.wavelengthMax);
    v("amplitudeMin", self.amplitudeMin);
    v("amplitudeMax", self.amplitudeMax);
    v("waveType", self.waveType);
    v("undefined", self.undefined);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct WaveCmd {
  static constexpr std::string_view kId = "filter.distort.wave";
  static constexpr std::string_view kLabel = "Wave…";
  static constexpr const auto& kMenu = kDistort;
  // The tile routine caps the count again at 64, so a request for 200 passes here but runs 64
  // generators.
  static constexpr Param kGenerators{.key = "generators", .min = 1, .max = 999};
  static constexpr Param kWavelengthMin{.key = "wavelengthMin", .min = 1, .max = 998, .length = true};
  static constexpr Param kWavelengthMax{.key = "wavelengthMax", .min = 2, .max = 999, .length = true};
  static constexpr Param kAmplitudeMin{.key = "amplitudeMin", .min = 1, .max = 998, .length = true};
  static constexpr Param kAmplitudeMax{.key = "amplitudeMax", .min = 1, .max = 999, .length = true};
  static constexpr Param kType{.key = "type", .words = "sine|triangle|square", .fallback = "sine"};
  static constexpr Param kUndefined{.key = "undefinedAreas", .words = "wrap|repeat", .fallback = "wrap"};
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
  fk::Wave settings() const {
    // An unset or unknown word matches neither test and becomes Sine, in line with the fallback of
    // kType.
    const WaveType t = type == "triangle" ? WaveType::Triangle
                       : type == "square" ? WaveType::Square
                                          : WaveType::Sine;
    const UndefinedAreas u = undefinedAreas == "transparent" ? UndefinedAreas::Transparent
                             : undefinedAreas == "repeat"    ? UndefinedAreas::Repeat
                                                             : UndefinedAreas::Wrap;
    // Clamping to at least 1 comes before the cast, so a negative count cannot wrap to a huge
    // unsigned one. With wavelengths 200 and 120 both values pass unchanged, and generators_of
    // then takes a spread of 0, giving every generator wavelength 200.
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

}  // namespace filters::records

}  // namespace brevanto
