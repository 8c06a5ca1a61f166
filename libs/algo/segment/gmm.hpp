// Full-covariance Gaussian mixture colour models over three-component samples: fitted
// from scratch by k-means seeding and EM (fit_em), re-estimated from hard assignments
// (refit), evaluated as a log-density (log_prob). Everything is deterministic: k-means
// draws from a generator seeded by the sample count, and the fits run on the calling
// thread, so equal samples give bit-identical models.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace brevanto::segment::gmm {

using Sample = std::array<float, 3>;

struct Component {
  std::array<double, 9> inv_cov{};  // inverse of the regularised covariance, row-major
  double log_norm = 0.0;            // ln weight - 0.5 ln det - 1.5 ln 2 pi
  float weight = 0.0f;              // mass / samples of the fit (not renormalised)
  Sample mean{};
  std::array<float, 9> cov{};  // the regularised covariance, row-major
  bool operator==(const Component&) const = default;
};

// The most components log_prob reads.
inline constexpr std::size_t kMaxScored = 16;

struct Gmm {
  std::vector<Component> components;  // never empty in a model made here
  float reg = 0.0f;                   // the covariance regulariser

  // From hard labels (each below k; pairs up to the shorter slice); none when no
  // component survives.
  static std::optional<Gmm> from_labels(std::span<const Sample> samples,
                                        std::span<const std::size_t> labels, std::size_t k, float reg);
  // One hard-assignment re-estimation under this model.
  std::optional<Gmm> refit(std::span<const Sample> samples) const;
  // k-means seeding (10 iterations), hard labels, then `iters` EM iterations.
  static std::optional<Gmm> fit_em(std::span<const Sample> samples, std::size_t k, std::size_t iters,
                                   float reg);
  // ln of the mixture density at x over at most the first 16 components; -inf without any.
  double log_prob(const Sample& x) const;

  bool operator==(const Gmm&) const = default;
};

// The score of x under a component: log_norm - 0.5 d' inv_cov d, d = x - mean in f32.
double score(const Component& c, const Sample& x);

// Between 1 and k cluster centres of the non-empty samples: k-means++-style seeding from a
// generator seeded by the sample count, then up to `iters` Lloyd iterations.
std::vector<Sample> kmeans(std::span<const Sample> samples, std::size_t k, std::size_t iters);

}  // namespace brevanto::segment::gmm
