#include "algo/photo_util/solve.hpp"

#include <cmath>

#include "base/parallel.hpp"

namespace brevanto::photo_util {

Normal Normal::create(std::size_t n) {
  Normal out;
  out.ata.assign(n * n, 0.0);
  out.atb.assign(n, 0.0);
  out.n = n;
  return out;
}

void Normal::add(std::size_t i, double c) { ata[i * n + i] += 0.25 * c * c; }

std::optional<std::vector<double>> solve_dense(std::size_t n, std::vector<double> a, std::vector<double> b) {
  if (n == 0) return std::vector<double>{};
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t pivot = j;
    double best = std::fabs(a[j * n + j]);
    for (std::size_t k = j + 1; k < n; ++k) {
      const double m = std::fabs(a[k * n + j]);
      if (m >= best) {  // the last row of the largest magnitude
        best = m;
        pivot = k;
      }
    }
    if (!(best >= 1e-14)) return std::nullopt;
    if (pivot != j) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[j * n + c], a[pivot * n + c]);
      std::swap(b[j], b[pivot]);
    }
    for (std::size_t k = j + 1; k < n; ++k) {
      const double factor = a[k * n + j] / a[j * n + j];
      if (factor == 0.0) continue;
      for (std::size_t c = j; c < n; ++c) a[k * n + c] -= factor * a[j * n + c];
      b[k] -= factor * b[j];
    }
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t u = n; u-- > 0;) {
    double sum = 0.0;
    for (std::size_t c = u + 1; c < n; ++c) sum += a[u * n + c] * x[c];
    x[u] = (b[u] - sum) / a[u * n + u];
  }
  for (double v : x)
    if (!std::isfinite(v)) return std::nullopt;
  return x;
}

std::vector<double> SparseLs::solve(std::size_t n, std::vector<double> x, std::size_t max_iterations,
                                    const Interrupt& interrupt) const {
  // The rows flattened once, and the same terms gathered by column in row order: the
  // products below then read contiguous arrays, and each sum of A^T r adds its terms in
  // the order a pass over the rows would, so the result is that of the row-by-row loops.
  const std::size_t m = rows.size();
  std::vector<std::size_t> row_start(m + 1, 0);
  for (std::size_t r = 0; r < m; ++r) row_start[r + 1] = row_start[r] + rows[r].terms.size();
  const std::size_t nnz = row_start[m];
  std::vector<std::size_t> cols(nnz);
  std::vector<double> coefs(nnz);
  std::vector<std::size_t> col_start(n + 1, 0);
  for (std::size_t r = 0, k = 0; r < m; ++r)
    for (const auto& [col, coef] : rows[r].terms) {
      cols[k] = col;
      coefs[k++] = coef;
      ++col_start[col + 1];
    }
  for (std::size_t c = 0; c < n; ++c) col_start[c + 1] += col_start[c];
  std::vector<std::size_t> t_rows(nnz);
  std::vector<double> t_coefs(nnz);
  {
    std::vector<std::size_t> fill(col_start.begin(), col_start.end() - 1);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t k = row_start[r]; k < row_start[r + 1]; ++k) {
        const std::size_t at = fill[cols[k]]++;
        t_rows[at] = r;
        t_coefs[at] = coefs[k];
      }
  }
  // Each output element is one sum over its own terms: the loops split across the pool give
  // the same values as one pass.
  constexpr std::size_t kGrain = 4096;
  const auto times = [&](const std::vector<double>& v, std::vector<double>& out) {
    parallel::for_ranges(m, kGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t r = begin; r < end; ++r) {
        double sum = 0.0;
        for (std::size_t k = row_start[r]; k < row_start[r + 1]; ++k) sum += coefs[k] * v[cols[k]];
        out[r] = sum;
      }
    });
  };
  const auto times_transposed = [&](const std::vector<double>& r, std::vector<double>& out) {
    out.assign(n, 0.0);
    parallel::for_ranges(n, kGrain / 4, [&](std::size_t begin, std::size_t end) {
      for (std::size_t c = begin; c < end; ++c) {
        double sum = 0.0;
        for (std::size_t k = col_start[c]; k < col_start[c + 1]; ++k) sum += t_coefs[k] * r[t_rows[k]];
        out[c] = sum;
      }
    });
  };
  const auto norm2 = [](const std::vector<double>& v) {
    double sum = 0.0;
    for (double e : v) sum += e * e;
    return sum;
  };
  std::vector<double> r(m, 0.0);
  times(x, r);
  for (std::size_t i = 0; i < m; ++i) r[i] = rows[i].target - r[i];
  std::vector<double> s;
  times_transposed(r, s);
  std::vector<double> p = s;
  double gamma = norm2(s);
  const double tolerance = 1e-20 * std::fmax(gamma, 1e-30);
  std::vector<double> q(m, 0.0);
  std::size_t done = 0;
  while (gamma > tolerance && done < max_iterations) {
    times(p, q);
    const double delta = norm2(q);
    if (delta <= 1e-300) break;
    const double alpha = gamma / delta;
    for (std::size_t k = 0; k < n; ++k) x[k] += alpha * p[k];
    for (std::size_t i = 0; i < m; ++i) r[i] -= alpha * q[i];
    times_transposed(r, s);
    const double next = norm2(s);
    for (std::size_t k = 0; k < n; ++k) p[k] = s[k] + (next / gamma) * p[k];
    gamma = next;
    ++done;
    if (done % 32 == 0 && interrupt.stop_requested()) break;
  }
  return x;
}

}  // namespace brevanto::photo_util
