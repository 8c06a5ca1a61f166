// Pipeline simplification: one pass that moves the stages onto a new list used as a
// stack, dropping identities and letting each incoming stage cancel against or multiply
// into the stage on top.
#include <cmath>

#include "cms/pipeline/pipeline.hpp"

namespace brevanto::pipeline {
namespace {

bool is_identity_curve(const curve::Curve& c) {
  if (std::holds_alternative<curve::Identity>(c.v)) return true;
  if (const auto* g = std::get_if<curve::Gamma>(&c.v)) return std::fabs(g->g - 1.0) < 1e-9;
  if (const auto* p = std::get_if<curve::Parametric>(&c.v))
    return p->function_type == 0 && std::fabs(p->params[0] - 1.0) < 1e-9;
  const std::vector<float>& t = std::get<curve::Table>(c.v).samples;
  // A table of fewer than two samples counts as identity; returning here also keeps the divisor
  // below from being zero.
  if (t.size() < 2) return true;
  const double last = static_cast<double>(t.size() - 1);
  // Sample j must lie within 1/65535 of the straight ramp: three samples have to be close to 0,
  // 0.5 and 1. The negated comparison makes a NaN sample fail the test.
  for (std::size_t j = 0; j < t.size(); ++j)
    if (!(std::fabs(static_cast<double>(t[j]) - static_cast<double>(j) / last) < 1.0 / 65535.0))
      return false;
  return true;
}

// An empty list passes, so a curve stage without curves is dropped by the caller.
bool all_identity(const std::vector<curve::Curve>& curves) {
  for (const curve::Curve& c : curves)
    if (!is_identity_curve(c)) return false;
  return true;
}

bool is_square3(const Matrix& m) {
  return m.rows == 3 && m.cols == 3 && m.coeffs.size() >= 9 && m.offset.size() >= 3;
}

// Reads nine coefficients unchecked, so callers must test is_square3 first.
bool is_identity_matrix(const Matrix& m) {
  for (const double o : m.offset)
    if (!(std::fabs(o) < 1e-12)) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    const double want = i % 4 == 0 ? 1.0 : 0.0;
    if (!(std::fabs(m.coeffs[i] - want) < 1e-12)) return false;
  }
  return true;
}

// Whether stages of these indices undo each other (in either order).
bool inverse_pair(std::size_t a, std::size_t b) {
  // These are positions in the stage variant, so reordering its alternatives means updating them
  // here.
  constexpr std::size_t kLabToXyz = 4, kXyzToLab = 5, kDecodeV4 = 6, kEncodeV4 = 7,
                        kDecodeV2 = 8, kEncodeV2 = 9, kDecodeXyz = 10, kEncodeXyz = 11;
  const auto pair = [&](std::size_t x, std::size_t y) {
    return (a == x && b == y) || (a == y && b == x);
  };
  return pair(kLabToXyz, kXyzToLab) || pair(kDecodeV4, kEncodeV4) ||
         pair(kDecodeV2, kEncodeV2) || pair(kDecodeXyz, kEncodeXyz);
}

// C after P: coefficients C x P and offsets c + C x p, in the fixed order of operations.
Matrix multiply3(const Matrix& p, const Matrix& c) {
  // With scale 2, offset 1 in p and scale 3, offset 5 in c, a channel becomes 3(2x + 1) + 5:
  // coefficient 6, offset 8.
  Matrix m;
  m.coeffs.resize(9);
  m.offset.resize(3);
  m.rows = m.cols = 3;
  const auto P = [&](std::size_t r, std::size_t k) { return p.coeffs[r * 3 + k]; };
  const auto C = [&](std::size_t r, std::size_t k) { return c.coeffs[r * 3 + k]; };
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t k = 0; k < 3; ++k)
      m.coeffs[r * 3 + k] = (C(r, 0) * P(0, k) + C(r, 1) * P(1, k)) + C(r, 2) * P(2, k);
    m.offset[r] =
        c.offset[r] + ((C(r, 0) * p.offset[0] + C(r, 1) * p.offset[1]) + C(r, 2) * p.offset[2]);
  }
  return m;
}

}  // namespace

void Pipeline::optimize() {
  std::vector<Stage> out;
  out.reserve(stages.size());
  for (Stage& stage : stages) {
    // Identities go before the top of the stack is examined, so the stages on either side of one
    // become neighbours and can still combine.
    if (const auto* c = std::get_if<Curves>(&stage.v); c && all_identity(c->curves)) continue;
    if (const auto* c = std::get_if<InverseCurves>(&stage.v); c && all_identity(c->curves))
      continue;
    if (const auto* m = std::get_if<Matrix>(&stage.v);
        m && is_square3(*m) && is_identity_matrix(*m))
      continue;
    if (!out.empty()) {
      Stage& last = out.back();
      // Popping exposes the stage before the pair, so nested pairs collapse too: indices 4, 6, 7,
      // 5 leave nothing.
      if (inverse_pair(last.v.index(), stage.v.index())) {
        out.pop_back();
        continue;
      }
      const auto* lm = std::get_if<Matrix>(&last.v);
      const auto* im = std::get_if<Matrix>(&stage.v);
      if (lm && im && is_square3(*lm) && is_square3(*im)) {
        // The earlier stage is the first argument, since matrix order matters. The product is
        // built completely before it overwrites the matrix that lm points to.
        last = Stage{multiply3(*lm, *im)};
        continue;
      }
    }
    out.push_back(std::move(stage));
  }
  // Kept stages were moved out one by one, so the old list is only valid again after this
  // assignment.
  stages = std::move(out);
}

}  // namespace brevanto::pipeline
