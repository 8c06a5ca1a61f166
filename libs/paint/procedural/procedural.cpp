#include "paint/procedural/procedural.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/cache.hpp"
#include "base/parallel.hpp"

namespace brevanto::paint::procedural {

namespace {

constexpr std::uint64_t kG = 0xa24baed4963ee407ull;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// The seed key with a salt: (seed + salt) × G, wrapping.
constexpr std::uint64_t seed_key(std::uint32_t seed, std::uint64_t salt) {
  return (std::uint64_t{seed} + salt) * kG;
}

// A lattice or pixel index as the hash input, first coordinate in the high half.
constexpr std::uint64_t lattice(std::uint64_t p, std::uint64_t q) {
  return (p << 32) + q;
}

// floor for the coordinates met here (finite, far below 2^63): the same value as
// std::floor, without the library call that baseline x86-64 makes of it.
inline float floor_of(float t) {
  const auto f = static_cast<float>(static_cast<std::int64_t>(t));
  return f > t ? f - 1.0f : f;
}
inline float smooth(float t) {
  return t * t * (3.0f - 2.0f * t);
}
inline float frac(float t) {
  return t - floor_of(t);
}
inline float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// The non-negative remainder of a lattice coordinate.
inline std::uint64_t wrap(std::int64_t i, std::int64_t period) {
  // The coordinates mostly lie within one period: no division for them.
  if (i >= 0 && i < period) return static_cast<std::uint64_t>(i);
  if (i == period) return 0;
  const std::int64_t r = i % period;
  return static_cast<std::uint64_t>(r < 0 ? r + period : r);
}

// Value noise at lattice coordinates (u, v), the lattice repeating every `period` cells:
// the hashes of the four corners mixed by the smoothstep of the position in the cell.
float value_noise(std::uint64_t key, std::int64_t period, float u, float v) {
  const float fx = floor_of(u), fy = floor_of(v);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const std::uint64_t a = wrap(ix, period), a1 = wrap(ix + 1, period);
  const std::uint64_t b = wrap(iy, period), b1 = wrap(iy + 1, period);
  const float fu = smooth(u - fx), fv = smooth(v - fy);
  const float h00 = unit_hash(key, lattice(a, b)), h10 = unit_hash(key, lattice(a1, b));
  const float h01 = unit_hash(key, lattice(a, b1)), h11 = unit_hash(key, lattice(a1, b1));
  const float top = h00 + fu * (h10 - h00);
  const float bottom = h01 + fu * (h11 - h01);
  return top + fv * (bottom - top);
}

// A square tile whose value at (column k, row j) is f(k, j), called row by row from the top,
// each row left to right (so f may keep what a whole row shares).
template <class F>
tile::GrayTile square_tile(std::uint32_t size, F&& f) {
  tile::GrayTile t{size, size, std::vector<std::uint16_t>(std::uint64_t{size} * size)};
  std::uint16_t* out = t.data.data();
  for (std::uint32_t j = 0; j < size; ++j)
    for (std::uint32_t k = 0; k < size; ++k) *out++ = tile::sample_from_unit(f(k, j));
  return t;
}

// The notation every tip shares: the centre c = size / 2, the normalised coordinates
// x, y in -1..1 and the pixel offsets X, Y from the centre.
struct Frame {
  float c;
  explicit Frame(std::uint32_t size) : c(static_cast<float>(size) / 2.0f) {}
  float offset(std::uint32_t i) const { return static_cast<float>(i) + 0.5f - c; }
  float norm(std::uint32_t i) const { return offset(i) / c; }
};

// One round disc drawn with a one-pixel edge: clamp(r + 0.5 - distance, 0, 1).
struct Disc {
  float cx, cy, r;
  float at(float px, float py) const {
    const float dx = px - cx, dy = py - cy;
    return clamp01(r + 0.5f - std::sqrt(dx * dx + dy * dy));
  }
};

// The largest disc value at each pixel centre (k + 0.5, j + 0.5), times `scale`. A disc
// gives 0 farther than r + 0.5 from its centre, so each disc is drawn over its bounding
// box only (with a pixel to spare); the maximum does not depend on the order.
tile::GrayTile discs_tile(std::uint32_t size, const std::vector<Disc>& discs, float scale) {
  std::vector<float> v(std::size_t{size} * size, 0.0f);
  const auto fs = static_cast<float>(size);
  const auto first = [&](float lo) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(lo), 0.0f, fs));
  };
  const auto last = [&](float hi) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(hi), 0.0f, fs));
  };
  for (const Disc& d : discs) {
    const std::uint32_t k0 = first(d.cx - d.r - 1.5f), k1 = last(d.cx + d.r + 1.5f);
    const std::uint32_t j0 = first(d.cy - d.r - 1.5f), j1 = last(d.cy + d.r + 1.5f);
    for (std::uint32_t j = j0; j < j1; ++j)
      for (std::uint32_t k = k0; k < k1; ++k) {
        float& out = v[std::size_t{j} * size + k];
        out =
            std::max(out, d.at(static_cast<float>(k) + 0.5f, static_cast<float>(j) + 0.5f) * scale);
      }
  }
  tile::GrayTile t{size, size, std::vector<std::uint16_t>(v.size())};
  for (std::size_t i = 0; i < v.size(); ++i) t.data[i] = tile::sample_from_unit(v[i]);
  return t;
}

// One octave of value noise over a square, with the same lattice coordinate along both
// axes for index i (`coord(i)`), the lattice repeating every `period` cells: the corner
// hashes tabled once, the cell and smoothstep weight once per index. Gives exactly
// value_noise(key, period, coord(i), coord(j)) at pixel (i, j).
class Octave {
 public:
  template <class Coord>
  Octave(std::uint64_t key, std::uint32_t period, std::uint32_t n, Coord&& coord)
      : period_(period) {
    // Row b of the table holds the corners (a, b), so a pixel row reads two table rows.
    hashes_.resize(std::size_t{period} * period);
    for (std::uint32_t b = 0; b < period; ++b)
      for (std::uint32_t a = 0; a < period; ++a)
        hashes_[std::size_t{b} * period + a] = unit_hash(key, lattice(a, b));
    axis_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const float u = coord(i);
      const float f = floor_of(u);
      const auto ix = static_cast<std::int64_t>(f);
      axis_[i] = {static_cast<std::uint32_t>(wrap(ix, period)),
                  static_cast<std::uint32_t>(wrap(ix + 1, period)), smooth(u - f)};
    }
  }

  // A texture octave: a whole lattice across the n-pixel square, sampled at the pixel
  // centres, coord(i) = period × (i + 0.5) / n.
  static Octave across(std::uint64_t key, std::uint32_t period, std::uint32_t n) {
    const auto p = static_cast<float>(period);
    return Octave(key, period, n, [&](std::uint32_t i) {
      return p * ((static_cast<float>(i) + 0.5f) / static_cast<float>(n));
    });
  }

  // acc[i] += weight × (the octave at pixel (i, j)) for every column i: called octave by
  // octave, this keeps the left-to-right order of the weighted sum.
  void add_row(std::uint32_t j, float weight, float* acc) const {
    const Axis& y = axis_[j];
    const float* r0 = hashes_.data() + y.lo * period_;
    const float* r1 = hashes_.data() + y.hi * period_;
    for (std::size_t i = 0; i < axis_.size(); ++i) {
      const Axis& x = axis_[i];
      const float h00 = r0[x.lo], h10 = r0[x.hi];
      const float h01 = r1[x.lo], h11 = r1[x.hi];
      const float top = h00 + x.weight * (h10 - h00);
      const float bottom = h01 + x.weight * (h11 - h01);
      acc[i] = acc[i] + weight * (top + y.weight * (bottom - top));
    }
  }

 private:
  struct Axis {
    std::uint32_t lo, hi;
    float weight;
  };
  std::size_t period_;
  std::vector<float> hashes_;
  std::vector<Axis> axis_;
};

}  // namespace

tile::GrayTile bristle_tip(std::uint32_t size, std::uint32_t seed) {
  const Frame fr(size);
  const std::uint64_t key = seed_key(seed, 303);
  std::vector<float> row_e(size), row_g(size);
  for (std::uint32_t j = 0; j < size; ++j) {
    const float y = fr.norm(j);
    row_e[j] = (1.8f * y) * (1.8f * y);
    // Each random value spans one and a half rows.
    const auto band = static_cast<std::uint64_t>(static_cast<float>(j) / 1.5f);
    const float b = unit_hash(key, band);
    row_g[j] = b >= 0.25f ? 0.5f * b + 0.5f : 0.0f;
  }
  return square_tile(size, [&](std::uint32_t k, std::uint32_t j) {
    const float x = fr.norm(k);
    const float r = std::sqrt(row_e[j] + x * x);
    if (r > 1.0f) return 0.0f;
    const float r2 = r * r;
    return row_g[j] * (1.0f - r2 * r2);
  });
}

tile::GrayTile charcoal_tip(std::uint32_t size, std::uint32_t seed) {
  const Frame fr(size);
  const std::uint64_t m = std::uint64_t{seed} + 404;
  const std::uint64_t ke = m * kG, ks = (m ^ 0x13) * kG, kg = (m ^ 0x77) * kG;
  return square_tile(size, [&](std::uint32_t k, std::uint32_t j) {
    const float x = fr.norm(k), y = fr.norm(j);
    const float e = (1.6f * y) * (1.6f * y);
    const float t = unit_hash(ke, j) * 0.65f + 0.35f;
    const float b = std::sqrt(e + x * x);
    const float rim = value_noise(ke, 64, 6.0f * x + 9.0f, 6.0f * y + 9.0f) * 0.15f + 0.85f;
    if (b > rim) return 0.0f;
    const float edge = std::min(std::max((rim - b) * 6.0f, 0.0f), 1.0f);
    const float grain =
        value_noise(kg, 4096, static_cast<float>(k) / 6.0f, static_cast<float>(j) / 1.5f);
    const float u = t * (grain * 0.6f + 0.4f);
    const float p = unit_hash(ks, lattice(k, j));
    return (p >= 0.15f ? u : 0.2f * u) * edge;
  });
}

tile::GrayTile chalk_tip(std::uint32_t size, std::uint32_t seed) {
  const Frame fr(size);
  const std::uint64_t key = seed_key(seed, 101);
  return square_tile(size, [&](std::uint32_t k, std::uint32_t j) {
    const float X = fr.offset(k), Y = fr.offset(j);
    const float a = (std::atan2(Y, X) + kPi) * 3.0f;
    const float n = value_noise(key, 19, a, 0.5f);
    const float r = std::max(((n * 0.15f + 0.8f) - std::sqrt(X * X + Y * Y) / fr.c) * 8.0f, 0.0f);
    const float p = unit_hash(key, lattice(k, j));
    return (p >= 0.2f ? 0.3f * p + 0.7f : 0.2f) * std::min(r, 1.0f);
  });
}

tile::GrayTile star_tip(std::uint32_t size) {
  const Frame fr(size);
  return square_tile(size, [&](std::uint32_t k, std::uint32_t j) {
    const float x = fr.norm(k), y = fr.norm(j);
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hr =
        std::max((1.0f - ax) * (1.0f - std::min(ay / ((1.0f - ax) * 0.08f + 0.005f), 1.0f)), 0.0f);
    const float vr =
        std::max((1.0f - ay) * (1.0f - std::min(ax / ((1.0f - ay) * 0.08f + 0.005f), 1.0f)), 0.0f);
    const float glow_base = std::max(1.0f - 2.5f * std::sqrt(x * x + y * y), 0.0f);
    const float g = glow_base * glow_base;
    return std::min(std::max({hr, vr, g}), 1.0f);
  });
}

tile::GrayTile rake_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t teeth) {
  const std::uint64_t key = seed_key(seed, 707);
  const std::uint32_t t = std::max<std::uint32_t>(teeth, 1);
  const auto fs = static_cast<float>(size), ft = static_cast<float>(t);
  std::vector<Disc> discs(t);
  for (std::uint32_t i = 0; i < t; ++i) {
    discs[i].cx = (static_cast<float>(i) + 0.5f) * fs / ft;
    discs[i].cy = fs * (unit_hash(key, lattice(i, 0)) - 0.5f) * 0.08f + fs / 2.0f;
    discs[i].r = (unit_hash(key, lattice(i, 1)) * 0.18f + 0.22f) * fs / ft;
  }
  // Teeth never reach full strength.
  return discs_tile(size, discs, 0.9f);
}

tile::GrayTile spatter_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t drops) {
  const Frame fr(size);
  const std::uint64_t key = seed_key(seed, 202);
  const auto fs = static_cast<float>(size);
  std::vector<Disc> discs(drops);
  for (std::uint32_t i = 0; i < drops; ++i) {
    const float theta = kTwoPi * unit_hash(key, lattice(i, 0));
    // The square root of the uniform draw spreads the drops evenly by area.
    const float d = std::sqrt(unit_hash(key, lattice(i, 1))) * 0.38f * fs;
    const float h = unit_hash(key, lattice(i, 2));
    discs[i].r = fs * (h * h * 0.09f + 0.03f);
    discs[i].cx = fr.c + d * std::cos(theta);
    discs[i].cy = fr.c + d * std::sin(theta);
  }
  return discs_tile(size, discs, 1.0f);
}

tile::GrayTile grass_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t blades) {
  const std::uint64_t key = seed_key(seed, 505);
  const auto fs = static_cast<float>(size);
  struct Blade {
    float bx, bh, lean, w;
  };
  std::vector<Blade> list(blades);
  for (std::uint32_t i = 0; i < blades; ++i) {
    float u[4];
    for (std::uint32_t m = 0; m < 4; ++m) u[m] = unit_hash(key, lattice(i, m));
    list[i] = {(u[0] * 0.4f + 0.3f) * fs, (u[1] * 0.42f + 0.55f) * fs, (u[2] - 0.5f) * 0.9f,
               (u[3] * 0.025f + 0.025f) * fs};
  }
  // A blade's centre and half-width depend on the row only.
  struct Across {
    float cx, hw;
  };
  std::vector<Across> row;
  row.reserve(blades);
  std::uint32_t row_of = size;  // the row `row` holds
  return square_tile(size, [&](std::uint32_t k, std::uint32_t j) {
    if (row_of != j) {
      row_of = j;
      row.clear();
      const float t = fs - (static_cast<float>(j) + 0.5f);  // height above the bottom edge
      for (const Blade& b : list) {
        if (!(b.bh >= t)) continue;  // blades lower than t contribute nothing
        const float q = t / b.bh;
        row.push_back({b.bx + q * q * b.bh * b.lean, (1.0f - q) * b.w + 0.3f});
      }
    }
    const float px = static_cast<float>(k) + 0.5f;
    float v = 0.0f;
    for (const Across& a : row) v = std::max(v, clamp01(a.hw - std::fabs(px - a.cx)));
    return v;
  });
}

tile::GrayTile leaf_tip(std::uint32_t size) {
  const Frame fr(size);
  return square_tile(size, [&](std::uint32_t k, std::uint32_t j) {
    const float x = fr.norm(k), y = fr.norm(j);
    const float ay = std::fabs(y);
    const float m = fr.c * ay;  // distance from the midline in pixels
    const float f = 1.0f - 0.45f * (1.0f - std::min(m / 1.2f, 1.0f));
    const float u = clamp01((x + 1.0f) * 0.5f);
    const float hw = (1.0f - 0.25f * u) * 0.42f * std::sin(kPi * u);
    const float inside = clamp01(fr.c * (hw - ay));
    const float d = 7.0f * x - 5.0f * ay;
    const float e = std::min(std::fabs(d - std::trunc(d) - 0.5f) * 8.0f, 1.0f);
    const float vein = 1.0f - 0.2f * (1.0f - e);
    const float stem = (x < -0.75f && m < 0.9f) ? 1.0f : 0.0f;
    return std::min(std::max(vein * f * inside, stem), 1.0f);
  });
}

tile::GrayTile sponge_tip(std::uint32_t size, std::uint32_t seed) {
  const Frame fr(size);
  const std::uint64_t k1 = seed_key(seed, 606), k2 = seed_key(seed, 8525),
                      k3 = seed_key(seed, 16444);
  const auto fs = static_cast<float>(size);
  // The material noise at lattice coordinates 6 fx, 12 fx, 24 fx (fx = k / size, without
  // the half-pixel offset), tabled; a row of it at a time.
  const auto octave = [&](std::uint64_t key, std::uint32_t period) {
    const auto p = static_cast<float>(period);
    return Octave(key, period, size,
                  [&](std::uint32_t i) { return p * (static_cast<float>(i) / fs); });
  };
  const Octave m1 = octave(k1, 6), m2 = octave(k2, 12), m3 = octave(k3, 24);
  std::vector<float> material(size);
  std::uint32_t row_of = size;  // the row `material` holds
  return square_tile(size, [&](std::uint32_t k, std::uint32_t j) {
    if (row_of != j) {
      row_of = j;
      // (N6 + 0.5 N12 + 0.25 N24) / 1.75, summed left to right.
      std::fill(material.begin(), material.end(), 0.0f);
      m1.add_row(j, 1.0f, material.data());
      m2.add_row(j, 0.5f, material.data());
      m3.add_row(j, 0.25f, material.data());
      for (float& m : material) m /= 1.75f;
    }
    const float X = fr.offset(k), Y = fr.offset(j);
    const float r = std::sqrt(X * X + Y * Y) / fr.c;
    const float theta = std::atan2(Y, X);
    // The outline: 16 noise cells around the circle.
    const float w = value_noise(k1, 16, 2.5f * (theta + kPi), 0.5f);
    const float edge = 0.78f + 0.2f * w;
    return clamp01(6.0f * (edge - r)) * clamp01(6.0f * (material[k] - 0.42f));
  });
}

namespace {

tile::PatternImage render_pattern(brush::PatternStyle style, std::uint32_t n, std::uint32_t seed) {
  tile::PatternImage img;
  img.width = n;
  img.height = n;
  img.values.resize(std::size_t{n} * n);
  const std::uint64_t s = std::uint64_t{seed} * 0x100000001b3ull;
  const std::uint64_t ka = (s + 17) * kG, kb = (s + 7936) * kG, kc = (s + 23774) * kG,
                      kd = (s + 15855) * kG, ke = ((s + 17) ^ 85) * kG;
  // The position of a pixel centre in 8-pixel cells.
  const auto cell = [](std::uint32_t i) { return (static_cast<float>(i) + 0.5f) / 8.0f; };
  // Rows are independent, so they are computed in bands on the pool; a small square stays
  // on the calling thread.
  float* const data = img.values.data();
  const auto each_row = [&](auto&& row) {
    parallel::for_ranges(n, 64, [&](std::size_t j0, std::size_t j1) {
      for (std::size_t j = j0; j < j1; ++j) row(static_cast<std::uint32_t>(j), data + j * n);
    });
  };
  switch (style) {
    case brush::PatternStyle::Noise: {
      const Octave o1 = Octave::across(ka, 8, n), o2 = Octave::across(kb, 16, n),
                   o3 = Octave::across(kd, 32, n), o4 = Octave::across(kc, 64, n);
      each_row([&](std::uint32_t j, float* out) {
        // (o1 + 0.5 o2 + 0.25 o3 + 0.125 o4) / 1.875, summed left to right.
        o1.add_row(j, 1.0f, out);
        o2.add_row(j, 0.5f, out);
        o3.add_row(j, 0.25f, out);
        o4.add_row(j, 0.125f, out);
        for (std::uint32_t i = 0; i < n; ++i) out[i] /= 1.875f;
      });
      break;
    }
    case brush::PatternStyle::Paper: {
      // A contrast-stretched fibre noise with per-pixel grain.
      const Octave o1 = Octave::across(ka, 16, n), o2 = Octave::across(kb, 32, n),
                   o3 = Octave::across(kd, 64, n), o4 = Octave::across(kc, 128, n);
      each_row([&](std::uint32_t j, float* out) {
        o1.add_row(j, 1.0f, out);
        o2.add_row(j, 0.5f, out);
        o3.add_row(j, 0.25f, out);
        o4.add_row(j, 0.125f, out);
        for (std::uint32_t i = 0; i < n; ++i) {
          const float f = out[i] / 1.875f;
          out[i] =
              clamp01((unit_hash(ke, lattice(i, j)) - 0.5f) * 0.35f + ((f - 0.5f) * 2.2f + 0.5f));
        }
      });
      break;
    }
    case brush::PatternStyle::Canvas: {
      // A plain weave: the threads of a cell run across or down by the cell's parity. The
      // cell and the thread profile of a column are the same on every row.
      std::vector<std::uint32_t> col_cell(n);
      std::vector<float> col_profile(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        col_cell[i] = static_cast<std::uint32_t>(floor_of(cell(i)));
        col_profile[i] = std::sin(frac(cell(i)) * kPi);
      }
      each_row([&](std::uint32_t j, float* out) {
        const auto ry = static_cast<std::uint32_t>(floor_of(cell(j)));
        const float a = std::sin(frac(cell(j)) * kPi);
        for (std::uint32_t i = 0; i < n; ++i) {
          const float thread = ((ry + col_cell[i]) & 1) == 0 ? col_profile[i] : a;
          out[i] = clamp01(thread * 0.65f + 0.25f + (unit_hash(ka, lattice(i, j)) - 0.5f) * 0.15f);
        }
      });
      break;
    }
    case brush::PatternStyle::Dots: {
      std::vector<float> col_b(n);
      for (std::uint32_t i = 0; i < n; ++i) col_b[i] = frac(cell(i)) - 0.5f;
      each_row([&](std::uint32_t j, float* out) {
        const float a = frac(cell(j)) - 0.5f;
        for (std::uint32_t i = 0; i < n; ++i) {
          const float b = col_b[i];
          const float e = clamp01((0.35f - std::sqrt(a * a + b * b)) / 0.1f + 0.5f);
          out[i] = 1.0f - smooth(e);
        }
      });
      break;
    }
  }
  return img;
}

// The last few patterns made: a textured brush makes its texture again for every stroke
// and every preview, from a handful of (style, side, seed) triples. The 8 used last are
// kept, and only sides up to 512 (at most 1 MiB each).
struct PatternKey {
  brush::PatternStyle style;
  std::uint32_t n, seed;
  bool operator==(const PatternKey&) const = default;
};
struct PatternKeyHash {
  std::size_t operator()(const PatternKey& k) const {
    return (std::size_t{k.seed} << 32 | std::size_t{k.n} << 3 | static_cast<std::size_t>(k.style)) *
           0x9e3779b97f4a7c15ull;
  }
};
constexpr std::size_t kPatternsKept = 8;
constexpr std::uint32_t kLargestKeptSide = 512;
constexpr std::uint64_t kKeptPatternBytes =
    kPatternsKept * std::uint64_t{kLargestKeptSide} * kLargestKeptSide * sizeof(float);

using PatternCache = KeyedCache<PatternKey, tile::SharedPatternImage,
                                LruLimits<kPatternsKept, kKeptPatternBytes, false>, PatternKeyHash>;

// Lives to the end of the process (strokes on job threads may outlast main's statics).
PatternCache& kept_patterns() {
  static PatternCache* c = new PatternCache("procedural patterns");
  return *c;
}

}  // namespace

tile::PatternImage pattern(brush::PatternStyle style, std::uint32_t size, std::uint32_t seed) {
  const std::uint32_t n = std::min<std::uint32_t>(std::max<std::uint32_t>(size, 8), 1024);
  if (n > kLargestKeptSide) return render_pattern(style, n, seed);
  const tile::SharedPatternImage kept = kept_patterns().get(PatternKey{style, n, seed}, [&] {
    auto image = std::make_shared<const tile::PatternImage>(render_pattern(style, n, seed));
    const std::uint64_t bytes = image->values.size() * sizeof(float);
    return Computed<tile::SharedPatternImage>{std::move(image), bytes};
  });
  return *kept;
}

}  // namespace brevanto::paint::procedural
