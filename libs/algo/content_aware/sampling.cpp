// The automatic sampling area: grid statistics, the ring, k-means of its appearances, and
// the graph cut of the remaining cells against them.
#include "algo/content_aware/sampling.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "algo/content_aware/fill.hpp"
#include "algo/segment/grid_cut.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/selection/distance.hpp"
#include "base/assert.hpp"

namespace brevanto::content_aware {

namespace {

// The IEEE total order of f32 as an integer key.
std::int32_t sampling_total_key(float v) {
  // Below the sign bit a float's bits grow with its magnitude, so negative values get those 31
  // bits flipped to sort larger magnitudes lower. -0.0 becomes -1 and +0.0 becomes 0. NaN gets a
  // fixed place too, so sorting by key stays consistent where < on floats would not.
  const auto b = std::bit_cast<std::int32_t>(v);
  return b < 0 ? static_cast<std::int32_t>(b ^ 0x7fffffff) : b;
}

}  // namespace

// With 1000 x 500 pixels, f = 1383 / 384 = 3 and the grid is 334 x 167 cells; a longer side of 384
// still gives f = 1, and 385 gives 2.
SamplingGrid sampling_grid(std::size_t width, std::size_t height) {
  const std::size_t side = std::max(width, height);
  const std::size_t f = std::max<std::size_t>(1, (side + 383) / 384);
  return {f, (width + f - 1) / f, (height + f - 1) / f};
}

float ring_radius(std::size_t factor) { return 6.0f / static_cast<float>(factor) + 1.0f; }

std::vector<std::uint8_t> auto_sampling(std::size_t width, std::size_t height, std::size_t channels,
                                        std::span<const float> image, std::span<const std::uint8_t> hole) {
  const std::size_t n = width * height;
  BREVANTO_ASSERT(image.size() == n * channels, "sampling image must be width x height x channels");
  BREVANTO_ASSERT(hole.size() == n, "sampling hole must be width x height");
  std::vector<std::uint8_t> fallback(n);
  std::size_t hole_pixels = 0;
  for (std::size_t i = 0; i < n; ++i) {
    fallback[i] = (hole[i] & 1) == 0;
    hole_pixels += hole[i] & 1;
  }
  // Past this point there is at least one hole pixel, one cell and one channel, so the divisions
  // by nc and the distance to the hole have something to work on.
  if (hole.empty() || channels == 0 || width == 0 || height == 0 || hole_pixels == 0) return fallback;

  const SamplingGrid grid = sampling_grid(width, height);
  const std::size_t f = grid.factor, gw = grid.width, gh = grid.height, cells = gw * gh;
  // Channels past the third are ignored, both for the features and for the cut.
  const std::size_t nc = std::min<std::size_t>(channels, 3);
  std::vector<std::vector<float>> means(nc, std::vector<float>(cells, 0.0f));
  std::vector<float> count(cells, 0.0f);
  std::vector<std::uint8_t> hole_cell(cells, 0);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      // Cells on the right and bottom edge may cover fewer than f x f pixels, hence the pixel
      // count per cell. One hole pixel is enough to mark its whole cell as hole.
      const std::size_t i = y * width + x, cell = (y / f) * gw + x / f;
      if (hole[i] & 1) hole_cell[cell] = 1;
      for (std::size_t c = 0; c < nc; ++c) means[c][cell] += image[i * channels + c];
      count[cell] += 1.0f;
    }
  for (std::size_t c = 0; c < nc; ++c)
    for (std::size_t k = 0; k < cells; ++k) means[c][k] /= std::max(count[k], 1.0f);
  std::vector<std::vector<float>> smooth(nc);
  for (std::size_t c = 0; c < nc; ++c) smooth[c] = box_mean(gw, gh, means[c]);
  std::vector<float> intensity(cells), intensity2(cells);
  for (std::size_t k = 0; k < cells; ++k) {
    float s = 0.0f;
    for (std::size_t c = 0; c < nc; ++c) s += means[c][k];
    intensity[k] = s / static_cast<float>(nc);
    intensity2[k] = intensity[k] * intensity[k];
  }
  const std::vector<float> mi = box_mean(gw, gh, intensity), mi2 = box_mean(gw, gh, intensity2);
  const std::size_t dims = nc + 1;
  std::vector<float> feature(cells * dims);
  for (std::size_t k = 0; k < cells; ++k) {
    for (std::size_t c = 0; c < nc; ++c) feature[k * dims + c] = smooth[c][k];
    // Twice the local standard deviation, from mean of squares minus square of mean. Rounding can
    // push that difference slightly below zero, where sqrt would give NaN. It is stored after the
    // nc smoothed colours, so a cell takes dims consecutive floats.
    feature[k * dims + nc] = 2.0f * std::sqrt(std::max(mi2[k] - mi[k] * mi[k], 0.0f));
  }
  const std::vector<float> dist = selection::distance::edt(hole_cell, gw, gh);
  if (dist.size() != cells) return fallback;
  const float ring_r = ring_radius(f);
  std::vector<std::size_t> ring;
  for (std::size_t k = 0; k < cells; ++k)
    if (!hole_cell[k] && dist[k] <= ring_r) ring.push_back(k);
  // Empty when the hole touches every cell; the clustering below needs at least one ring cell.
  if (ring.empty()) return fallback;

  // k-means of the ring's features: 8 iterations, ties to the smaller centre index.
  const std::size_t kc = std::min<std::size_t>(ring.size(), 6);
  std::vector<float> centre(kc * dims);
  // The starting centres are spread evenly over the ring in row order, with no random numbers, so
  // equal input gives equal clusters. For 60 ring cells and kc = 6 they are entries 0, 10, 20, 30,
  // 40 and 50.
  for (std::size_t j = 0; j < kc; ++j)
    std::copy_n(feature.data() + ring[ring.size() * j / kc] * dims, dims, centre.data() + j * dims);
  auto d2 = [&](std::size_t cell, std::size_t j) {
    float s = 0.0f;
    for (std::size_t d = 0; d < dims; ++d) {
      const float v = feature[cell * dims + d] - centre[j * dims + d];
      s += v * v;
    }
    return s;
  };
  std::vector<float> sum(kc * dims);
  std::vector<std::size_t> members(kc);
  for (int it = 0; it < 8; ++it) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    std::fill(members.begin(), members.end(), 0);
    for (std::size_t cell : ring) {
      std::size_t best = 0;
      std::int32_t best_key = sampling_total_key(d2(cell, 0));
      for (std::size_t j = 1; j < kc; ++j) {
        const std::int32_t key = sampling_total_key(d2(cell, j));
        if (key < best_key) best_key = key, best = j;
      }
      for (std::size_t d = 0; d < dims; ++d) sum[best * dims + d] += feature[cell * dims + d];
      ++members[best];
    }
    for (std::size_t j = 0; j < kc; ++j)
      if (members[j] > 0)
        for (std::size_t d = 0; d < dims; ++d) centre[j * dims + d] = sum[j * dims + d] / static_cast<float>(members[j]);
  }
  std::vector<float> dissim(cells);
  // Every cell is measured here, not just the ring: the distance to its nearest centre says how
  // foreign it looks.
  for (std::size_t k = 0; k < cells; ++k) {
    float m = std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < kc; ++j) m = std::min(m, d2(k, j));
    dissim[k] = std::sqrt(m);
  }
  std::vector<float> ring_d(ring.size());
  for (std::size_t j = 0; j < ring.size(); ++j) ring_d[j] = dissim[ring[j]];
  // The 90th percentile of the ring's own distances, so a few odd ring cells do not set the scale.
  // With 20 ring cells the rank is 18.
  const std::size_t rank = std::min(ring.size() - 1, 9 * ring.size() / 10);
  std::nth_element(ring_d.begin(), ring_d.begin() + static_cast<std::ptrdiff_t>(rank), ring_d.end(),
                   [](float a, float b) { return sampling_total_key(a) < sampling_total_key(b); });
  // The floor keeps the division below defined when the ring is uniform and its distances are all
  // zero.
  const float scale = std::max(1.6f * ring_d[rank], 0.03f);

  std::vector<float> fg(cells, 0.0f), bg(cells, 0.0f);
  std::vector<std::uint8_t> state(cells, 0);
  for (std::size_t k = 0; k < cells; ++k) {
    // 1.5 takes in the diagonal neighbours at about 1.41 but not cells at distance 2. State 1
    // fixes these cells as kept, so their costs stay zero.
    if (hole_cell[k] || dist[k] <= 1.5f) {
      state[k] = 1;
      continue;
    }
    // Keeping a cell costs q squared, dropping it costs 1, so without neighbours the balance tips
    // at dissim = scale. With scale 0.08, a dissim of 0.04 costs 0.25 and favours keeping, while
    // 0.12 costs 2.25 and favours dropping.
    const float q = dissim[k] / scale;
    fg[k] = q * q;
    bg[k] = 1.0f;
  }
  segment::RgbImage cut_image;
  cut_image.width = gw;
  cut_image.height = gh;
  cut_image.pixels.resize(cells);
  // The cut wants three channels, so a missing one repeats the last: one channel fills all three,
  // two channels give 0, 1, 1.
  for (std::size_t k = 0; k < cells; ++k)
    cut_image.pixels[k] = {smooth[0][k], smooth[std::min<std::size_t>(1, nc - 1)][k],
                           smooth[std::min<std::size_t>(2, nc - 1)][k]};
  // Separating equal neighbours costs 8.05, at dd = 0.005 about 2.99, and across a strong edge
  // 0.05. The cut thus prefers to run along edges, and the constant still discourages ragged
  // borders.
  const auto weight = [](float dd) { return 8.0f * std::exp(-dd / 0.005f) + 0.05f; };
  const std::vector<std::uint8_t> cell_result = segment::grid_cut_weighted(cut_image, fg, bg, state, weight);
  if (cell_result.size() != cells) return fallback;

  std::vector<std::uint8_t> out(n, 0);
  std::size_t selected = 0;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = y * width + x;
      // Hole pixels stay 0 even though their cells are kept, since a cell can mix hole and usable
      // pixels.
      if (hole[i] & 1) continue;
      out[i] = cell_result[(y / f) * gw + x / f] != 0;
      selected += out[i];
    }
  // A hole of 500 pixels needs 1000 selected ones, a hole of 10 still needs 128.
  if (selected >= 2 * std::max<std::size_t>(hole_pixels, 64)) return out;
  return fallback;
}

}  // namespace brevanto::content_aware
