/*
 * Fits mixtures of three-channel Gaussians to colour samples and scores colours against them.
 * fit_em starts from kmeans, turns the nearest centres into hard labels for a first model and then
 * improves it with soft memberships; refit does one hard-label round from an existing model. Both
 * gather samples into Moments and go through from_moments, which may return fewer components than
 * it was given, so the count has to be read from the model afterwards.
 */
#include "algo/segment/gmm.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace brevanto::segment::gmm {

namespace {

constexpr double kLowest = -1.7976931348623157e308;
constexpr float kFarthest = 3.4028235e38f;
constexpr double kHalfLog2Pi3 = 2.756815599614018;  // 1.5 ln 2 pi

// mass, sum x (3), sum x x' (9)
using Moments = std::array<double, 13>;

void accumulate(Moments& m, const Sample& x, double w) {
  m[0] += w;
  for (std::size_t a = 0; a < 3; ++a) m[1 + a] += w * static_cast<double>(x[a]);
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b)
      m[4 + a * 3 + b] += w * static_cast<double>(x[a]) * static_cast<double>(x[b]);
}

float dist2(const Sample& p, const Sample& q) {
  const float d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
  return (d0 * d0 + d1 * d1) + d2 * d2;
}

// Turns each set of sums into weight, mean and covariance. Components with no mass or a nearly
// singular covariance are dropped, and the rest keep their weight against total, so the weights
// may add up to less than 1.
std::optional<Gmm> from_moments(const std::vector<Moments>& acc, std::size_t total, float reg) {
  Gmm g;
  g.reg = reg;
  const double big_n = static_cast<double>(total);
  for (const Moments& m : acc) {
    const double n = m[0];
    if (!(n > 0.0)) continue;
    const double weight = n / big_n;
    if (!(weight > 0.0)) continue;
    double mu[3];
    for (std::size_t a = 0; a < 3; ++a) mu[a] = m[1 + a] / n;
    // Covariance as the mean of products minus the product of means: channel values 1 and 3 give
    // (1 + 9) / 2 - 2 x 2 = 1.
    double s[9];
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b) s[a * 3 + b] = m[4 + a * 3 + b] / n - mu[a] * mu[b];
    // Indices 0, 4 and 8 are the diagonal. A single-colour component has zero covariance, and a
    // positive reg is what makes it invertible.
    for (std::size_t a = 0; a < 3; ++a) s[a * 4] += static_cast<double>(reg);
    const double det = s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
                       s[2] * (s[3] * s[7] - s[4] * s[6]);
    if (!(det > 1e-30)) continue;
    Component c;
    const double adj[9] = {
        s[4] * s[8] - s[5] * s[7], s[2] * s[7] - s[1] * s[8], s[1] * s[5] - s[2] * s[4],
        s[5] * s[6] - s[3] * s[8], s[0] * s[8] - s[2] * s[6], s[2] * s[3] - s[0] * s[5],
        s[3] * s[7] - s[4] * s[6], s[1] * s[6] - s[0] * s[7], s[0] * s[4] - s[1] * s[3],
    };
    for (std::size_t i = 0; i < 9; ++i) c.inv_cov[i] = adj[i] / det;
    // Everything in the log density that doesn't depend on the sample, so score only has to
    // subtract half the squared Mahalanobis distance.
    c.log_norm = std::log(weight) - 0.5 * std::log(det) - kHalfLog2Pi3;
    c.weight = static_cast<float>(weight);
    for (std::size_t a = 0; a < 3; ++a) c.mean[a] = static_cast<float>(mu[a]);
    for (std::size_t i = 0; i < 9; ++i) c.cov[i] = static_cast<float>(s[i]);
    g.components.push_back(c);
  }
  if (g.components.empty()) return std::nullopt;
  return g;
}

// The index of the nearest centre (strictly smaller wins, from index 0).
std::size_t nearest(const std::vector<Sample>& centres, const Sample& x) {
  float best = kFarthest;
  std::size_t at = 0;
  for (std::size_t j = 0; j < centres.size(); ++j) {
    const float d = dist2(x, centres[j]);
    if (d < best) {
      best = d;
      at = j;
    }
  }
  return at;
}

}  // namespace

double score(const Component& c, const Sample& x) {
  double d[3];
  for (std::size_t a = 0; a < 3; ++a) d[a] = static_cast<double>(x[a] - c.mean[a]);
  double q = 0.0;
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b) q += d[a] * c.inv_cov[a * 3 + b] * d[b];
  return c.log_norm - 0.5 * q;
}

std::optional<Gmm> Gmm::from_labels(std::span<const Sample> samples, std::span<const std::size_t> labels,
                                    std::size_t k, float reg) {
  const std::size_t pairs = std::min(samples.size(), labels.size());
  if (k == 0 && pairs == 0) return std::nullopt;
  std::vector<Moments> acc(k, Moments{});
  // Labels index acc directly, so each must be below k.
  for (std::size_t i = 0; i < pairs; ++i) accumulate(acc[labels[i]], samples[i], 1.0);
  return from_moments(acc, samples.size(), reg);
}

std::optional<Gmm> Gmm::refit(std::span<const Sample> samples) const {
  std::vector<std::size_t> labels(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double best = kLowest;
    std::size_t at = 0;
    for (std::size_t j = 0; j < components.size(); ++j) {
      const double s = score(components[j], samples[i]);
      if (s > best) {
        best = s;
        at = j;
      }
    }
    labels[i] = at;
  }
  return from_labels(samples, labels, components.size(), reg);
}

std::optional<Gmm> Gmm::fit_em(std::span<const Sample> samples, std::size_t k, std::size_t iters, float reg) {
  if (samples.empty()) return std::nullopt;
  const std::size_t kk = k == 0 ? 1 : std::min(k, samples.size());
  const std::vector<Sample> centres = kmeans(samples, kk, 10);
  std::vector<std::size_t> labels(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) labels[i] = nearest(centres, samples[i]);
  std::optional<Gmm> model = from_labels(samples, labels, centres.size(), reg);
  if (!model) return std::nullopt;
  std::vector<double> scores;
  for (std::size_t it = 0; it < iters; ++it) {
    const std::size_t kc = model->components.size();
    std::vector<Moments> acc(kc, Moments{});
    scores.resize(kc);
    for (const Sample& x : samples) {
      double m = kLowest;
      for (std::size_t j = 0; j < kc; ++j) {
        scores[j] = score(model->components[j], x);
        if (scores[j] > m) m = scores[j];  // NaN never replaces
      }
      double sum = 0.0;
      for (std::size_t j = 0; j < kc; ++j) {
        // Subtracting the largest score before exp keeps sum away from 0: -1000 and -1001 would
        // both underflow, but become 1 and 0.368, giving shares of 0.731 and 0.269.
        scores[j] = std::exp(scores[j] - m);
        sum += scores[j];
      }
      for (std::size_t j = 0; j < kc; ++j) {
        const double r = scores[j] / sum;
        // A NaN share fails this test, so such a sample adds nothing instead of spoiling the sums.
        if (r > 1e-6) accumulate(acc[j], x, r);
      }
    }
    if (auto next = from_moments(acc, samples.size(), model->reg)) model = std::move(next);
  }
  return model;
}

double Gmm::log_prob(const Sample& x) const {
  if (components.empty()) return -std::numeric_limits<double>::infinity();
  // Components past the first kMaxScored are left out; the bound gives s a fixed size, so scoring
  // a pixel needs no allocation.
  const std::size_t k = std::min(components.size(), kMaxScored);
  double s[kMaxScored];
  double m = kLowest;
  for (std::size_t j = 0; j < k; ++j) {
    s[j] = score(components[j], x);
    if (s[j] > m) m = s[j];
  }
  double sum = 0.0;
  for (std::size_t j = 0; j < k; ++j) sum += std::exp(s[j] - m);
  // Adds back the maximum taken out before exp: two scores of -10 give -10 + ln 2 = -9.307.
  return m + std::log(sum);
}

// Needs at least one sample, since the first centre is picked modulo n. The seed depends on n
// alone, so the same samples give the same centres. Fewer than k come back when samples coincide
// or a centre loses all its members.
std::vector<Sample> kmeans(std::span<const Sample> samples, std::size_t k, std::size_t iters) {
  const std::size_t n = samples.size();
  // The set low bit keeps the state from being 0, which the xorshift steps would never leave.
  std::uint64_t s = (static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull + 0xD80DCD7831849571ull) | 1u;
  const auto step = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
  };
  step();
  std::vector<Sample> centres{samples[static_cast<std::size_t>(s % n)]};
  std::vector<float> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = dist2(samples[i], centres[0]);
  if (k >= 2) {
    while (centres.size() < k) {
      double total = 0.0;
      for (const float v : d) total += static_cast<double>(v);
      if (total <= 1e-12) break;
      step();
      const float u = static_cast<float>(s >> 40) / 16777216.0f;
      // Picks a sample with probability in proportion to its squared distance from the nearest
      // centre: distances 1, 3, 4 and u = 0.25 give target 2, which index 1 uses up. The default n
      // - 1 covers rounding that leaves target above 0.
      double target = total * static_cast<double>(u);
      std::size_t chosen = n - 1;
      for (std::size_t i = 0; i < n; ++i) {
        target -= static_cast<double>(d[i]);
        if (target <= 0.0) {
          chosen = i;
          break;
        }
      }
      centres.push_back(samples[chosen]);
      for (std::size_t i = 0; i < n; ++i) d[i] = std::fmin(d[i], dist2(samples[i], samples[chosen]));
    }
  }
  if (iters == 0) return centres;
  for (std::size_t it = 0; it < iters; ++it) {
    std::vector<std::array<double, 3>> sum(centres.size(), {0.0, 0.0, 0.0});
    std::vector<std::size_t> count(centres.size(), 0);
    for (const Sample& x : samples) {
      const std::size_t j = nearest(centres, x);
      for (std::size_t a = 0; a < 3; ++a) sum[j][a] += static_cast<double>(x[a]);
      ++count[j];
    }
    std::vector<Sample> next;
    for (std::size_t j = 0; j < centres.size(); ++j)
      if (count[j] > 0) {
        const double c = static_cast<double>(count[j]);
        next.push_back({static_cast<float>(sum[j][0] / c), static_cast<float>(sum[j][1] / c),
                        static_cast<float>(sum[j][2] / c)});
      }
    // Exact equality means the centres have settled, so more rounds would change nothing.
    if (next == centres) break;
    centres = std::move(next);
  }
  return centres;
}

}  // namespace brevanto::segment::gmm
