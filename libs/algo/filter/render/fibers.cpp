// Fibers: its halo, its routine (render::fibers: value noise fine across and long along the
// vertical, with a streak layer, blended between two colours), its descriptor and the
// settings its record gives.
#include "algo/filter/render/fibers.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/filter/render/pixel_rgba.hpp"
#include "algo/filter/render/render_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo fibers_halo(const fk::Fibers&) {
  return margin(0);
}

// The floor of a finite float as a lattice index, wrapped into 32 bits (as value_noise does).
std::int32_t fibers_floor(float v) {
  const double d = std::floor(static_cast<double>(v));
  const std::int64_t i = std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(i)));
}

std::int32_t fibers_next(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u); }

// Value noise whose key is XORed into the lattice key (not multiplied like a seed), along one
// row: the row's lattice index and smoothed fraction are fixed once, and the four corner
// values are kept while consecutive samples stay in the same cell (the low octaves span
// several pixels per cell). Every value is computed by the same operations as a sample
// taken on its own, so the noise is the same to the bit.
class FibersRowNoise {
 public:
  FibersRowNoise(std::uint32_t key, float y) : key_(key), j_(fibers_floor(y)), j1_(fibers_next(j_)) {
    const float fy = y - std::floor(y);
    sy_ = fy * fy * (3.0f - 2.0f * fy);
  }

  float at(float x) {
    const std::int32_t i = fibers_floor(x);
    const float fx = x - std::floor(x);
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    if (!cached_ || i != i_) {
      const std::int32_t i1 = fibers_next(i);
      n00_ = corner(i, j_), n10_ = corner(i1, j_), n01_ = corner(i, j1_), n11_ = corner(i1, j1_);
      i_ = i, cached_ = true;
    }
    const float top = n00_ + (n10_ - n00_) * sx;
    const float bottom = n01_ + (n11_ - n01_) * sx;
    return top + (bottom - top) * sy_;
  }

 private:
  float corner(std::int32_t a, std::int32_t b) const { return noise::unit_hash(key_ ^ noise::lattice_key(a, b, 0)); }

  std::uint32_t key_;
  std::int32_t j_, j1_;
  float sy_ = 0.0f;
  bool cached_ = false;
  std::int32_t i_ = 0;
  float n00_ = 0.0f, n10_ = 0.0f, n01_ = 0.0f, n11_ = 0.0f;
};

std::vector<float> fibers_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::Fibers>();
  return render::fibers(in, tile, cx.mode, cx.alpha, k.seed, k.foreground, k.background, k.variance, k.strength);
}

}  // namespace

std::vector<float> render::fibers(const image::Image& in, const Rect& tile, ColorMode mode, bool alpha,
                                  std::uint32_t seed, const std::array<float, 4>& foreground,
                                  const std::array<float, 4>& background, float variance, float strength) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || tile.is_empty()) return out;
  // NaN settings act as the lower end of their range.
  const float v = std::isnan(variance) ? 1.0f : std::clamp(variance, 1.0f, 64.0f);
  const float st = std::isnan(strength) ? 1.0f : std::clamp(strength, 1.0f, 64.0f);
  const float fx = v / 64.0f * 0.6f + 0.08f;
  const float fy = (v / 32.0f + 0.5f) * fx / (1.5f * st + 2.0f);
  const float contrast = v / 40.0f + 1.6f;
  const std::uint32_t k0 = seed * 0x9e3779b9u;
  const std::uint32_t keys[4] = {k0, k0 + 0xd1b78b09u, k0 + 0xa36f1612u, k0 + 0x7526a11bu};
  const std::uint32_t ks = (seed ^ 0x5bd1u) * 0x9e3779b9u;
  constexpr float kWeights[4] = {1.0f, 0.55f, 0.3025f, 0.16637501f};
  const PixelFormat f{mode, SampleType::F32, alpha};
  const std::size_t w = static_cast<std::size_t>(tile.width());
  for (std::int32_t y = tile.y0; y < tile.y1; ++y) {
    const float yf = static_cast<float>(y);
    FibersRowNoise octaves[4] = {{keys[0], 1.0f * fy * yf}, {keys[1], 2.0f * fy * yf}, {keys[2], 4.0f * fy * yf},
                                 {keys[3], 8.0f * fy * yf}};
    FibersRowNoise streak(ks, 0.25f * fy * yf);
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      const float xf = static_cast<float>(x);
      float sum = 0.0f;
      for (int o = 0; o < 4; ++o) {
        const float scale = static_cast<float>(1 << o);
        sum += kWeights[o] * octaves[o].at(scale * fx * xf);
      }
      const float F = sum / 2.018875f;
      const float Z = streak.at(0.9f * xf);
      const float t = std::clamp(contrast * (F - 0.5f) + 0.5f + 0.25f * (Z - 0.5f), 0.0f, 1.0f);
      const std::array<float, 4> rgba{foreground[0] + t * (background[0] - foreground[0]),
                                      foreground[1] + t * (background[1] - foreground[1]),
                                      foreground[2] + t * (background[2] - foreground[2]), 1.0f};
      float* px = out.data() + c * (static_cast<std::size_t>(y - tile.y0) * w + static_cast<std::size_t>(x - tile.x0));
      render::store_rgba(f, px, c, rgba, false);
    }
  }
  return out;
}

constinit const FilterDescriptor filter_descriptors::Fibers =
    describe<fk::Fibers, fibers_halo>("render::fibers", fibers_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Fibers FibersCmd::settings() const {
  const FibersCmd& p = *this;
  return fk::Fibers{clamped(p.variance, 1, 64), clamped(p.strength, 1, 64), p.seed, colour_of(p.foreground, kBlack),
                    colour_of(p.background, kWhite)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
