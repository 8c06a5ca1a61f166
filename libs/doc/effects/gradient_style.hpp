// The shape of a gradient, shared by gradient fills and the gradients of layer effects.
// It belongs with the layer effects; it lives in its own header so that a fill can hold
// one without depending on the effect records. Its stored names are in
// doc/effects/gradient_style_records.hpp.
#pragma once

#include <cstdint>

namespace brevanto::effects {

// Stored as the variant name, matched exactly; indices 0 to 4 in this order.
enum class GradientStyle : std::uint8_t {
  Linear,
  Radial,
  Angle,
  Reflected,
  Diamond,
};

}  // namespace brevanto::effects
