// Wave: its halo, the name of its routine (distort::wave) and its descriptor.
#include "algo/filter/distort/wave.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/filter/distort/warp.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo wave_halo(const fk::Wave&) {
  return kWhole;
}

constexpr float kTwoPi = 6.2831855f;
constexpr std::uint32_t kMaxGenerators = 64;

// One generator: wavelength and amplitude in pixels, the phases of the row and the column
// waves in radians.
struct Generator {
  float lambda = 1, amplitude = 0, phase_y = 0, phase_x = 0;
};

// The generators of the settings, drawn from the seed and the generator's number alone, so
// every tile of a run builds the same table.
std::uint32_t generators_of(const fk::Wave& k, std::array<Generator, kMaxGenerators>& g) {
  const std::uint32_t n = std::clamp<std::uint32_t>(k.generators, 1, kMaxGenerators);
  // fmax: a NaN difference gives no spread (the minimum alone).
  const float dl = std::fmax(k.wavelengthMax - k.wavelengthMin, 0.0f);
  const float da = std::fmax(k.amplitudeMax - k.amplitudeMin, 0.0f);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t key = (k.seed * 0x9E3779B9u) ^ (i * 0x8DA6B343u);
    // fmax: a NaN minimum never gives a wavelength below 1 either.
    g[i].lambda = std::fmax(k.wavelengthMin + dl * noise::unit_hash(key ^ 0x55ACDD98u), 1.0f);
    g[i].amplitude = k.amplitudeMin + da * noise::unit_hash(key ^ 0x3D96955Bu);
    g[i].phase_y = kTwoPi * noise::unit_hash(key ^ 0x05F84D1Au);
    g[i].phase_x = kTwoPi * noise::unit_hash(key ^ 0xEDE204DDu);
  }
  return n;
}

// The phase s reduced into [0, 2pi) and divided by 2pi.
float turns(float s) {
  float r = std::fmod(s, kTwoPi);
  if (r < 0) r += kTwoPi;
  return r / kTwoPi;
}

// Each row shifts sideways by the mean of the generators' waves along y and each column up
// or down by the mean of their waves along x, in phase with the top-left corner of the
// bounds.
std::vector<float> wave_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  const auto& k = *p.get<fk::Wave>();
  std::array<Generator, kMaxGenerators> g;
  const std::uint32_t n = generators_of(k, g);
  const float count = static_cast<float>(n);
  const float bx0 = static_cast<float>(cx.bounds.x0), by0 = static_cast<float>(cx.bounds.y0);
  const WaveType type = k.waveType;
  return distort::warp(in, tile, cx, distort::edge_of(k.undefined), [&](float x, float y, float& sx, float& sy) {
    const float py = kTwoPi * (y - by0), px = kTwoPi * (x - bx0);
    float h = 0, v = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const Generator& w = g[i];
      const float ay = py / w.lambda + w.phase_y, ax = px / w.lambda + w.phase_x;
      switch (type) {
        case WaveType::Sine:
          h += w.amplitude * std::sin(ay);
          v += w.amplitude * std::sin(ax);
          break;
        case WaveType::Triangle:
          h += w.amplitude * (1 - 4 * std::fabs(turns(ay) - 0.5f));
          v += w.amplitude * (1 - 4 * std::fabs(turns(ax) - 0.5f));
          break;
        case WaveType::Square:
          h += turns(ay) < 0.5f ? w.amplitude : -w.amplitude;
          v += turns(ax) < 0.5f ? w.amplitude : -w.amplitude;
          break;
      }
    }
    sx = x + h / count;
    sy = y + v / count;
  });
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Wave =
    describe<fk::Wave, wave_halo>("distort::wave", wave_tile);

}  // namespace brevanto
