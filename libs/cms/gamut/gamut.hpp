// How far colours of a source profile lie outside a destination's gamut: the CIE76
// difference between a colour and its round trip through the destination device (clipped
// to 0..1), precomputed on a grid for 1-, 3- and 4-channel sources.
#pragma once

#include <expected>
#include <optional>
#include <span>

#include "cms/clut/clut.hpp"
#include "cms/icc/profile.hpp"
#include "cms/pipeline/pipeline.hpp"

namespace brevanto::gamut {

struct GamutCheck {
  pipeline::Pipeline to_lab;
  pipeline::Pipeline round_trip;
  std::optional<clut::Clut> table;
  std::size_t channels = 0;
  float threshold = 0.0f;  // for callers: out of gamut when threshold < delta_e

  static std::expected<GamutCheck, CmsError> create(const profile::Profile& source,
                                                    const profile::Profile& destination,
                                                    float threshold);
  // The difference for one colour of the source's channels (at least `channels` values).
  float delta_e(std::span<const float> colour) const;
};

}  // namespace brevanto::gamut
