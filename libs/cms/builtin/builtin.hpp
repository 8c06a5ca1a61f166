// The profiles the program carries: six RGB spaces and two gray ones computed from their
// primaries, white and tone curve, the Lab D50 identity, the coated CMYK press profile, and
// a linear gray profile. Each is built once per process on first use (concurrent first
// callers of one profile wait for it; different profiles build independently) and shared.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "cms/icc/profile.hpp"

namespace brevanto {

namespace math {
using Xy = std::pair<double, double>;
// The RGB -> XYZ matrix of the primaries under the white, or nothing for dependent ones.
std::optional<profile::Mat3> rgb_to_xyz_matrix(Xy red, Xy green, Xy blue,
                                               const profile::Xyz3& white);
// Linear Bradford adaptation from one white to another.
profile::Mat3 bradford(const profile::Xyz3& source, const profile::Xyz3& destination);
}  // namespace math

namespace builtin {

enum class Builtin : std::uint8_t {
  Srgb,
  DisplayP3,
  AdobeRgbCompat,
  ProPhotoCompat,
  LinearSrgb,
  Rec2020,
  GrayGamma22,
  SGray,
  LabD50,
  CoatedCmyk,
};
inline constexpr std::size_t kBuiltinCount = 10;

// The exact description of each built-in, by index.
std::string_view description(Builtin b);
// By alias (letters and digits only, lower case) or by description (ASCII case ignored).
std::optional<Builtin> from_id(std::string_view name);
// Valid for the rest of the process.
const profile::Profile& profile(Builtin b);
const profile::Profile* default_for(profile::ColorSpace space);
const profile::Profile& linear_gray();

profile::Profile rgb(std::string_view description, math::Xy red, math::Xy green, math::Xy blue,
                     const profile::Xyz3& white, const curve::Curve& tone);
profile::Profile gray(std::string_view description, const curve::Curve& tone);

// The texts of the built-in coated CMYK model's parameter set.
inline constexpr std::string_view kCoatedCmykName =
    "Brevanto Coated CMYK (synthetic, 300% TAC, medium GCR)";
// The coated CMYK profile made from the model with the built-in parameters.
profile::Profile synthesize_coated_cmyk();

}  // namespace builtin
}  // namespace brevanto
