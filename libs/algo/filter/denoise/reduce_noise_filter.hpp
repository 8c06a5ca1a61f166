// Reduce Noise: the kind's settings (filter_kinds::ReduceNoise) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in reduce_noise_filter.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct ReduceNoise {
  float strength = 0.0f;
  float preserveDetails = 0.0f;
  float reduceColorNoise = 0.0f;
  float sharpenDetails = 0.0f;
  bool removeJpegArtifact = false;
  bool operator==(const ReduceNoise&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("strength", self.strength);
    v("preserveDetails", self.preserveDetails);
    v("reduceColorNoise", self.reduceColorNoise);
    v("sharpenDetails", self.sharpenDetails);
    v("removeJpegArtifact", self.removeJpegArtifact);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(ReduceNoiseCmd, ReduceNoise, "filter.noise.reduceNoise", "Reduce Noise…", kNoise)
  double strength = 6, preserveDetails = 60, reduceColorNoise = 45, sharpenDetails = 25;
  std::optional<bool> removeJpegArtifact;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "strength", .min = 0, .max = 10}, self.strength)
        .opt(Param{.key = "preserveDetails", .min = 0, .max = 100}, self.preserveDetails)
        .opt(Param{.key = "reduceColorNoise", .min = 0, .max = 100}, self.reduceColorNoise)
        .opt(Param{.key = "sharpenDetails", .min = 0, .max = 100}, self.sharpenDetails)
        .opt(flag_key("removeJpegArtifact"), self.removeJpegArtifact);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
