// The small numeric tools the photo algorithms share: normal equations built by hand
// (Normal), a dense solver by Gaussian elimination with partial pivoting (solve_dense), and a
// sparse least-squares system solved by conjugate gradients on its normal equations
// (SparseLs). Nothing keeps state between calls; failure is an absent result.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"

namespace brevanto::photo_util {

// Normal equations of n unknowns: ata (n x n, row-major) and atb (n), which callers fill
// with their observations directly.
struct Normal {
  std::vector<double> ata;
  std::vector<double> atb;
  std::size_t n = 0;

  // All zero.
  static Normal create(std::size_t n);
  // The observation c x_i = 0 with weight 0.25: ata[i][i] += 0.25 c^2. Pulls an unknown
  // gently toward zero. i must be below n.
  void add(std::size_t i, double c);
};

// Solves the n x n system a x = b (a row-major, both consumed). The pivot of column j is the
// last of the rows at or below j with the largest magnitude; a pivot below 1e-14 in
// magnitude, or a solution with an infinite or NaN entry, gives none. n = 0 gives an empty
// solution.
std::optional<std::vector<double>> solve_dense(std::size_t n, std::vector<double> a, std::vector<double> b);

// A sparse linear least-squares problem: row r stands for sum of coef * x[col] = target.
struct SparseLs {
  struct Row {
    std::vector<std::pair<std::size_t, double>> terms;
    double target = 0.0;
  };
  std::vector<Row> rows;

  // The x near x0 that minimises the sum of squared row residuals, by CGLS (photo_util::cgls
  // over the rows, on the calling thread): stops when the gradient's squared norm falls to
  // 1e-20 of its first value, when the search direction vanishes, after `max_iterations`
  // iterations or once the interrupt asks (the iterate reached so far). Column indices must
  // be below n and x0 of length n.
  std::vector<double> solve(std::size_t n, std::vector<double> x0, std::size_t max_iterations,
                            const Interrupt& interrupt = interrupt::never()) const;
};

}  // namespace brevanto::photo_util
