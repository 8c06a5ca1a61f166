#include "algo/photo_util/solve.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "algo/photo_util/cgls.hpp"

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

namespace {

// The rows flattened once into contiguous arrays (column indices of type I), and the same
// terms gathered by column in row order: A v sums each row's terms in order, and each
// column's sum of Aᵀ r adds its terms in row order, as scattering each row's coefficients
// times its residual into the columns would.
template <class I>
struct Csr {
  const std::vector<SparseLs::Row>& source;
  std::size_t n;
  std::vector<std::size_t> row_start, col_start;
  std::vector<I> cols, t_rows;
  std::vector<double> coefs, t_coefs;

  Csr(const std::vector<SparseLs::Row>& rows, std::size_t unknowns) : source(rows), n(unknowns) {
    const std::size_t m = rows.size();
    row_start.assign(m + 1, 0);
    for (std::size_t r = 0; r < m; ++r) row_start[r + 1] = row_start[r] + rows[r].terms.size();
    const std::size_t nnz = row_start[m];
    cols.resize(nnz);
    coefs.resize(nnz);
    col_start.assign(n + 1, 0);
    for (std::size_t r = 0, k = 0; r < m; ++r)
      for (const auto& [col, coef] : rows[r].terms) {
        cols[k] = static_cast<I>(col);
        coefs[k++] = coef;
        ++col_start[col + 1];
      }
    for (std::size_t c = 0; c < n; ++c) col_start[c + 1] += col_start[c];
    t_rows.resize(nnz);
    t_coefs.resize(nnz);
    std::vector<std::size_t> fill(col_start.begin(), col_start.end() - 1);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t k = row_start[r]; k < row_start[r + 1]; ++k) {
        const std::size_t at = fill[cols[k]]++;
        t_rows[at] = static_cast<I>(r);
        t_coefs[at] = coefs[k];
      }
  }
  std::size_t rows() const { return source.size(); }
  double target(std::size_t i) const { return source[i].target; }
  double times(const std::vector<double>& v, std::vector<double>& out) const {
    double norm = 0.0;
    for (std::size_t r = 0; r + 1 < row_start.size(); ++r) {
      double sum = 0.0;
      for (std::size_t k = row_start[r]; k < row_start[r + 1]; ++k) sum += coefs[k] * v[cols[k]];
      out[r] = sum;
      norm += sum * sum;
    }
    return norm;
  }
  void times_transposed(const std::vector<double>& r, std::vector<double>& out) const {
    for (std::size_t c = 0; c < n; ++c) {
      double sum = 0.0;
      for (std::size_t k = col_start[c]; k < col_start[c + 1]; ++k) sum += t_coefs[k] * r[t_rows[k]];
      out[c] = sum;
    }
  }
};

}  // namespace

// On the calling thread: the problems solved here are small (the wide-angle mesh's lines
// and the tests), and a pass over the pool would cost more than it saves.
std::vector<double> SparseLs::solve(std::size_t n, std::vector<double> x, std::size_t max_iterations,
                                    const Interrupt& interrupt) const {
  if (n <= std::numeric_limits<std::uint32_t>::max() && rows.size() <= std::numeric_limits<std::uint32_t>::max())
    return cgls(Csr<std::uint32_t>(rows, n), std::move(x), max_iterations, interrupt);
  return cgls(Csr<std::size_t>(rows, n), std::move(x), max_iterations, interrupt);
}

}  // namespace brevanto::photo_util
