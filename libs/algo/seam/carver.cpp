// The seam energy and the Carver: the dynamic programme that finds the cheapest seam, the
// row shifts that take it out and the energy update in the band around it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "algo/seam/seam.hpp"
#include "base/assert.hpp"
#include "base/parallel.hpp"

namespace brevanto::seam {

namespace {

// Rows per pool task for work of about `per_row` values a row.
std::size_t row_grain(std::size_t per_row) {
  return std::max<std::size_t>(1, 32768 / std::max<std::size_t>(per_row, 1));
}

// The energy of pixel x of `row` (width pixels of c samples), with `up` and `down` the rows
// above and below (the row itself where there is none).
inline float pixel_energy(const float* row, const float* up, const float* down, std::size_t x,
                          std::size_t width, std::size_t c) {
  const std::size_t l = x > 0 ? x - 1 : x;
  const std::size_t r = x + 1 < width ? x + 1 : x;
  float s = 0.0f;
  for (std::size_t k = 0; k < c; ++k) {
    const float i = row[x * c + k];
    s += std::fabs(row[r * c + k] - i) + std::fabs(i - row[l * c + k]);
    s += std::fabs(down[x * c + k] - i) + std::fabs(i - up[x * c + k]);
  }
  return 0.5f * s;
}

// The protection term of one mask value: 10000 x the value clamped to 0..1, NaN as 0.
inline float protection(float p) {
  if (!(p > 0.0f)) return 0.0f;
  return 10000.0f * std::min(p, 1.0f);
}

// An integer whose order is the total order of floats: negative zero below positive zero,
// every NaN above everything (and equal to each other, so the leftmost one wins).
inline std::int64_t order_key(float v) {
  if (std::isnan(v)) return std::numeric_limits<std::int64_t>::max();
  const auto bits = std::bit_cast<std::uint32_t>(v);
  if ((bits & 0x80000000u) != 0) return -static_cast<std::int64_t>(bits & 0x7fffffffu) - 1;
  return static_cast<std::int64_t>(bits);
}

}  // namespace

std::vector<float> energy(std::size_t width, std::size_t height, std::size_t channels,
                          std::span<const float> image) {
  BREVANTO_ASSERT(image.size() == width * height * channels, "seam image size mismatch");
  std::vector<float> out(width * height, 0.0f);
  if (channels == 0 || width == 0) return out;
  const std::size_t stride = width * channels;
  parallel::for_ranges(height, row_grain(stride), [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y != end; ++y) {
      const float* row = image.data() + y * stride;
      const float* up = y > 0 ? row - stride : row;
      const float* down = y + 1 < height ? row + stride : row;
      for (std::size_t x = 0; x < width; ++x)
        out[y * width + x] = pixel_energy(row, up, down, x, width, channels);
    }
  });
  return out;
}

Carver::Carver(std::size_t width, std::size_t height, std::size_t channels,
               std::vector<float> image, std::optional<std::vector<float>> protect,
               bool track_columns)
    : data_(std::move(image)),
      protect_(std::move(protect)),
      stride_(width),
      width_(width),
      height_(height),
      channels_(channels) {
  BREVANTO_ASSERT(data_.size() == width * height * channels, "seam image size mismatch");
  BREVANTO_ASSERT(!protect_ || protect_->size() == width * height,
                  "seam protect mask size mismatch");
  energy_ = energy(width, height, channels, data_);
  if (protect_)
    for (std::size_t i = 0; i < energy_.size(); ++i) energy_[i] += protection((*protect_)[i]);
  if (track_columns) {
    columns_.emplace(width * height);
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x) (*columns_)[y * width + x] = x;
  }
  previous_cost_.resize(width);
  current_cost_.resize(width);
  directions_.resize(width * height);
}

float Carver::energy_at(std::size_t x, std::size_t y, std::size_t width) const {
  const std::size_t row_stride = stride_ * channels_;
  const float* row = data_.data() + y * row_stride;
  const float* up = y > 0 ? row - row_stride : row;
  const float* down = y + 1 < height_ ? row + row_stride : row;
  float e = pixel_energy(row, up, down, x, width, channels_);
  if (protect_) e += protection((*protect_)[y * stride_ + x]);
  return e;
}

std::vector<std::size_t> Carver::remove_seam() {
  const std::size_t n = width_, h = height_;
  BREVANTO_ASSERT(n > 0, "no seam left to remove");
  std::vector<std::size_t> seam(h);
  if (h == 0) {
    width_ = n - 1;
    return seam;
  }
  directions_.resize(n * h);
  previous_cost_.resize(n);
  current_cost_.resize(n);
  float* p = previous_cost_.data();
  float* c = current_cost_.data();
  std::copy_n(energy_.data(), n, p);
  for (std::size_t y = 1; y < h; ++y) {
    const float* e = energy_.data() + y * stride_;
    std::uint8_t* d = directions_.data() + y * n;
    if (n == 1) {
      c[0] = p[0] + e[0];
      d[0] = 1;
    } else {
      if (p[1] < p[0]) {
        c[0] = e[0] + p[1];
        d[0] = 2;
      } else {
        c[0] = e[0] + p[0];
        d[0] = 1;
      }
      for (std::size_t x = 1; x + 1 < n; ++x) {
        float m = p[x];
        std::uint8_t dir = 1;
        if (p[x - 1] < p[x]) {
          m = p[x - 1];
          dir = 0;
        }
        if (p[x + 1] < m) {
          m = p[x + 1];
          dir = 2;
        }
        c[x] = e[x] + m;
        d[x] = dir;
      }
      const std::size_t x = n - 1;
      if (p[n - 2] < p[n - 1]) {
        c[x] = e[x] + p[n - 2];
        d[x] = 0;
      } else {
        c[x] = e[x] + p[n - 1];
        d[x] = 1;
      }
    }
    std::swap(p, c);
  }
  // p holds the last row's costs: the seam ends in its cheapest column, the leftmost of
  // equals.
  std::size_t best = 0;
  std::int64_t best_key = order_key(p[0]);
  for (std::size_t x = 1; x < n; ++x)
    if (const std::int64_t k = order_key(p[x]); k < best_key) {
      best_key = k;
      best = x;
    }
  seam[h - 1] = best;
  for (std::size_t y = h - 1; y > 0; --y) seam[y - 1] = seam[y] + directions_[y * n + seam[y]] - 1;

  std::vector<std::size_t> answer = seam;
  if (columns_)
    for (std::size_t y = 0; y < h; ++y) answer[y] = (*columns_)[y * stride_ + seam[y]];
  shift_rows(seam);
  width_ = n - 1;
  update_energy(seam);
  return answer;
}

void Carver::shift_rows(const std::vector<std::size_t>& seam) {
  const std::size_t n = width_, c = channels_;
  // Removes column s of a row of n values of `per` samples each.
  const auto shift = [n]<class T>(T* row, std::size_t s, std::size_t per) {
    std::memmove(row + s * per, row + (s + 1) * per, (n - 1 - s) * per * sizeof(T));
  };
  parallel::for_ranges(height_, row_grain(n * (c + 2)), [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y != end; ++y) {
      const std::size_t s = seam[y];
      shift(data_.data() + y * stride_ * c, s, c);
      shift(energy_.data() + y * stride_, s, 1);
      if (protect_) shift(protect_->data() + y * stride_, s, 1);
      if (columns_) shift(columns_->data() + y * stride_, s, 1);
    }
  });
}

void Carver::update_energy(const std::vector<std::size_t>& seam) {
  const std::size_t w = width_, h = height_;
  if (w == 0) return;
  // Only the pixels whose own or neighbouring values moved change: those between the seam
  // columns of the row and the rows next to it, and the one left of them.
  parallel::for_ranges(h, row_grain(64), [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y != end; ++y) {
      std::size_t lo = seam[y], hi = seam[y];
      if (y > 0) lo = std::min(lo, seam[y - 1]), hi = std::max(hi, seam[y - 1]);
      if (y + 1 < h) lo = std::min(lo, seam[y + 1]), hi = std::max(hi, seam[y + 1]);
      const std::size_t from = lo > 0 ? lo - 1 : 0;
      const std::size_t to = std::min(w - 1, hi);
      for (std::size_t x = from; x <= to; ++x) energy_[y * stride_ + x] = energy_at(x, y, w);
    }
  });
}

std::vector<float> Carver::image() const {
  std::vector<float> out(width_ * height_ * channels_);
  for (std::size_t y = 0; y < height_; ++y)
    std::copy_n(data_.data() + y * stride_ * channels_, width_ * channels_,
                out.data() + y * width_ * channels_);
  return out;
}

std::vector<float> Carver::energy_map() const {
  std::vector<float> out(width_ * height_);
  for (std::size_t y = 0; y < height_; ++y)
    std::copy_n(energy_.data() + y * stride_, width_, out.data() + y * width_);
  return out;
}

}  // namespace brevanto::seam
