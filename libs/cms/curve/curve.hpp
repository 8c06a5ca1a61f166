// Tone curves: the TRC of matrix/TRC and gray profiles and every one-dimensional curve of
// an ICC lookup table, evaluated forwards and backwards.
//
// Gamma and parametric curves are computed in 64-bit floats, sampled tables in 32-bit
// floats. Inverses are closed-form where the function allows it; otherwise a parametric
// curve is inverted by exactly 60 halvings of [0, 1]. Nothing here fails or allocates,
// and every input value is accepted, NaN and infinities included.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace brevanto::curve {

// The seven parameters g, a, b, c, d, e, f of an ICC parametric curve.
using Params = std::array<double, 7>;

struct Identity {
  bool operator==(const Identity&) const = default;
};
// x^g, mirrored for negative x.
struct Gamma {
  double g = 1.0;
  bool operator==(const Gamma&) const = default;
};
// The ICC parametric function of `function_type` (0..4); unused parameters are 0.
struct Parametric {
  std::uint16_t function_type = 0;
  Params params{};
  bool operator==(const Parametric&) const = default;
};
// Samples spread evenly over 0..1, interpolated linearly.
struct Table {
  std::vector<float> samples;
  bool operator==(const Table&) const = default;
};

struct Curve {
  std::variant<Identity, Gamma, Parametric, Table> v;

  bool operator==(const Curve&) const = default;

  double eval64(double x) const;
  double eval_inverse64(double y) const;
};

// The forward parametric function of the given type at x.
double para(std::uint16_t function_type, const Params& p, double x);
// The closed-form inverse, or nothing when the parameters do not allow one.
std::optional<double> para_inverse(std::uint16_t function_type, const Params& p, double y);
// The position in 0..1 at which the sampled curve reaches y (y itself below two samples).
float table_inverse(std::span<const float> t, float y);
// The forward value of a sampled curve in 32-bit floats (y itself without samples).
float table_eval(std::span<const float> t, float x);

}  // namespace brevanto::curve
