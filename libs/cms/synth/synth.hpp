// A synthetic ICC output profile for a four-colour press on coated paper: a Yule-Nielsen
// modified Neugebauer printer model, a forward table sampled from it, a gamut boundary,
// and colorimetric and perceptual backward tables found by inverting the model at every
// Lab grid point with black generation and an ink limit. Pure: the same parameters always
// give the same profile and bytes, whatever the number of threads.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cms/clut/clut.hpp"
#include "cms/icc/profile.hpp"

namespace brevanto::synth {

struct CmykProfileSpec {
  std::string name;
  double ink_limit = 3.0;
  double black_start = 0.2;
  double black_max = 0.95;
  double black_exponent = 1.1;
  std::array<double, 4> dot_gain{0.14, 0.14, 0.14, 0.17};
  std::size_t a2b_grid = 11;
  std::size_t b2a_grid = 21;
};

using V3 = std::array<double, 3>;

struct CmykModel {
  std::array<V3, 16> primaries{};  // square roots of X, Y, Z; bit 0 C, 1 M, 2 Y, 3 K
  std::array<double, 4> dot_gain{};
  V3 paper{};

  static CmykModel coated(const std::array<double, 4>& dot_gain);
  V3 xyz(const std::array<double, 4>& cmyk) const;
  // Relative to the paper (paper is L 100, a = b = 0).
  V3 lab(const std::array<double, 4>& cmyk) const;
  // The same with the black already raised by its dot gain.
  V3 lab_gained_black(const V3& cmy, double black) const;
};

struct GamutBoundary {
  std::vector<double> max_chroma;  // 41 x 72, row-major
  std::size_t lightness_steps = 41;
  std::size_t hue_steps = 72;
  double min_lightness = 100.0;
};

struct Separation {
  std::array<double, 4> cmyk{};
  double error = 0.0;
};
struct CmySolution {
  V3 cmy{};
  double error = 0.0;
};

GamutBoundary gamut_boundary(const CmykModel& model, const CmykProfileSpec& spec);
clut::Clut a2b_table(const CmykModel& model, const CmykProfileSpec& spec);
clut::Clut b2a_table(const CmykModel& model, const CmykProfileSpec& spec,
                     const GamutBoundary* boundary);
Separation separate(const CmykModel& model, const CmykProfileSpec& spec, const V3& target,
                    const std::optional<V3>& previous);
CmySolution solve_cmy(const CmykModel& model, const V3& target, const std::vector<V3>& starts,
                      double black, double limit);
// Clamps to 0..1 and lowers the inks above 0 evenly until their sum is within the limit.
V3 project_ink_limit(V3 x, double limit);
profile::Lut lut16(clut::Clut table);
profile::Profile cmyk_profile(const CmykProfileSpec& spec);

}  // namespace brevanto::synth
