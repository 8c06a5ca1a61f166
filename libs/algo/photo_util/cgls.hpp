// Conjugate gradients on the normal equations (CGLS) of a linear least-squares problem
// given as an operator, so that a problem with a structure of its own (the wide-angle mesh)
// runs the same iteration as SparseLs::solve over its rows without listing them.
//
// The operator Op provides, for its m rows over the n unknowns of x:
//   std::size_t rows() const;                                   m
//   double target(std::size_t i) const;                         row i's right-hand side
//   double times(const std::vector<double>& v, std::vector<double>& out) const;
//       out (m entries) = A v, each row's sum over its terms in term order, from 0;
//       returns |out|², summed in index order (in the same pass, while the rows are formed)
//   void times_transposed(const std::vector<double>& r, std::vector<double>& out) const;
//       out (n entries) = Aᵀ r, each column's sum over its terms in row order, from 0
// Two operators whose rows hold the same terms in the same order give the same bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "base/interrupt.hpp"

namespace brevanto::photo_util {

namespace cgls_detail {
// Σ v[i]² in index order. Out of line, so that the sum stays in a register.
[[gnu::noinline]] inline double squared_norm(const std::vector<double>& v) {
  double sum = 0.0;
  for (double e : v) sum += e * e;
  return sum;
}
}  // namespace cgls_detail

// x0 advanced by CGLS: r = target - A x; s = Aᵀ r; p = s; γ = |s|²; stops when γ falls to
// 1e-20 of its first value, when δ = |A p|² is at most 1e-300, after max_iterations
// iterations, or once the interrupt asks (checked every 32 iterations; the iterate reached
// so far). Squared norms are summed in index order. Runs on the calling thread.
template <class Op>
std::vector<double> cgls(const Op& op, std::vector<double> x, std::size_t max_iterations, const Interrupt& interrupt) {
  using cgls_detail::squared_norm;
  const std::size_t m = op.rows(), n = x.size();
  std::vector<double> r(m, 0.0), s(n, 0.0), q(m, 0.0);
  op.times(x, r);
  for (std::size_t i = 0; i < m; ++i) r[i] = op.target(i) - r[i];
  op.times_transposed(r, s);
  std::vector<double> p = s;
  double gamma = squared_norm(s);
  const double tolerance = 1e-20 * std::fmax(gamma, 1e-30);
  std::size_t done = 0;
  while (gamma > tolerance && done < max_iterations) {
    const double delta = op.times(p, q);
    if (delta <= 1e-300) break;
    const double alpha = gamma / delta;
    for (std::size_t k = 0; k < n; ++k) x[k] += alpha * p[k];
    for (std::size_t i = 0; i < m; ++i) r[i] -= alpha * q[i];
    op.times_transposed(r, s);
    const double next = squared_norm(s);
    for (std::size_t k = 0; k < n; ++k) p[k] = s[k] + (next / gamma) * p[k];
    gamma = next;
    ++done;
    if (done % 32 == 0 && interrupt.stop_requested()) break;
  }
  return x;
}

}  // namespace brevanto::photo_util
