// Add Noise: the kind's settings (filter_kinds::AddNoise) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in add_noise.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

// Plain settings with no limits of their own: a default AddNoise has amount 0, a value that
// AddNoiseCmd::settings() can't produce because it clamps to kAmount.
struct AddNoise {
  float amount = 0.0f;
  Distribution distribution{};
  bool monochromatic = false;
  std::uint32_t seed = 0;
  bool operator==(const AddNoise&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("amount", self.amount);
    v("distribution", self.distribution);
    v("monochromatic", self.monochromatic);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct AddNoiseCmd {
  static constexpr std::string_view kId = "filter.noise.addNoise";
  static constexpr std::string_view kLabel = "Add Noise…";
  static constexpr const auto& kMenu = kNoise;
  // Both fields() and settings() use this range, so changing it here moves the declared limits and
  // the clamp together. An amount of 0 becomes 0.1 and 1000 becomes 400.
  static constexpr Param kAmount{.key = "amount", .min = 0.1, .max = 400};
  static constexpr Param kDistribution{.key = "distribution", .words = "uniform|gaussian"};
  static constexpr Param kMonochromatic{.key = "monochromatic", .shown = "bool", .bare = true};
  float amount = 12.5f;
  std::string distribution;
  // Unset stays distinct from an explicit false in the record; settings() turns both into false.
  std::optional<bool> monochromatic;
  Seed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount)
        .opt(kDistribution, self.distribution)
        .opt(kMonochromatic, self.monochromatic)
        .opt("seed", self.seed);
  }
  fk::AddNoise settings() const {
    // Only the exact word "gaussian" selects Gaussian. Any other text, including the empty
    // default, falls back to Uniform without an error.
    return fk::AddNoise{clamp(amount, kAmount),
                        distribution == "gaussian" ? Distribution::Gaussian : Distribution::Uniform,
                        monochromatic.value_or(false), seed};
  }
};

}  // namespace filters::records

}  // namespace brevanto
