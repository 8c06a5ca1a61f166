/*
 * Turns a decoded sensor frame into 16-bit ProPhoto RGB. develop_sensor drives the path: it checks
 * the crop and sample layout, settles a neutral, inverts it into gains, and takes a matrix and an
 * encoding table from a usable look or from the calibration. Filter-mosaic frames are then
 * normalised into a padded plane and demosaiced, while three-sample frames are normalised straight
 * into RGB floats; both end in encode_prophoto and, on request, orient. Normalisation and gain
 * maps take frame coordinates, so the crop offset is added before those calls and the active-area
 * origin is subtracted inside them.
 */
#include "raw/develop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "raw/text.hpp"

#include "raw/lanes.hpp"
#include "raw/par.hpp"
#include "raw/vector_route.hpp"

namespace brevanto::raw::develop {

namespace {

// Scales a neutral so that its largest component is 1, which makes the smallest gain derived from
// it 1: {0.4, 0.8, 0.5} becomes {0.5, 1, 0.625}, with gains 2, 1 and 1.6. Gives nothing when a
// component is NaN, infinite or at most 1e-4; that floor is tested before the scaling.
std::optional<color::Vec3> valid_neutral(const color::Vec3& n) {
  double mx = -INFINITY;
  for (double v : n)
    if (!std::isnan(v)) mx = std::max(mx, v);
  if (!(mx > 0)) return std::nullopt;
  for (double v : n)
    if (!std::isfinite(v) || !(v > 1e-4)) return std::nullopt;
  return color::Vec3{n[0] / mx, n[1] / mx, n[2] / mx};
}

std::string letters(std::uint8_t c) { return c == 0 ? "R" : c == 1 ? "G" : "B"; }

// Sites x..x+n-1 of colour-filter row `row`, each normalized(s, col, row, 0) times the gain of
// its colour, clamped to 0..1. Where one sample a site and no per-column black deltas make
// each site's colour and black level repeat with the layout and the black-level pattern
// (the common case), those are looked up once for a period of columns rather than per site;
// the arithmetic per site is the same.
void balanced_row(const sensor::Sensor& s, std::size_t x, std::size_t row, std::size_t n, const float gain[3], float* out) {
  const sensor::BlackLevels& b = s.black;
  const std::size_t cols = std::max<std::size_t>(b.cols, 1), layout = s.cfa->width;
  // Colours repeat every `layout` columns and black levels every `cols`, so both repeat together
  // at the least common multiple: 2 and 3 give 6.
  const std::size_t period = layout == 0 ? 0 : std::lcm(cols, layout);
  // The tables below hold 256 entries, hence the limit on the period. A start left of the active
  // area is excluded too: normalized pins the black-level column to 0 there, which breaks the
  // repetition, and the subtraction in the table loop would wrap.
  if (s.samples_per_pixel != 1 || !b.delta_h.empty() || x < s.active_area.x || period == 0 || period > 256) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = std::clamp(normalized(s, x + i, row, 0) * gain[site_color(s, x + i, row)], 0.0f, 1.0f);
    return;
  }
  float black[256], range[256], g[256];
  bool dead[256];
  // Rows above the active area use black-level row 0, as normalized does; the two must agree.
  const std::size_t ya = row > s.active_area.y ? row - s.active_area.y : 0;
  for (std::size_t k = 0; k < period; ++k) {
    const std::size_t col = x + k;  // at or right of the active area's left edge
    black[k] = b.at(0, 1, col - s.active_area.x, ya);
    range[k] = s.white_level[0] - black[k];
    // Such a column develops to 0, as in normalized; the flag keeps the pixel loop from dividing
    // by this range.
    dead[k] = std::isnan(range[k]) || range[k] < 1;
    g[k] = gain[site_color(s, col, row)];
  }
  const std::uint16_t* raw = s.data.data() + row * s.width + x;
  const std::uint16_t* lin = s.linearization && !s.linearization->empty() ? s.linearization->data() : nullptr;
  const std::size_t last = lin ? s.linearization->size() - 1 : 0;
  // k follows i and wraps at the period. Entry 0 belongs to column x, not to column 0 of the
  // frame, so both counters start together.
  for (std::size_t i = 0, k = 0; i < n; ++i, k = k + 1 == period ? 0 : k + 1) {
    std::uint32_t v = raw[i];
    if (lin) v = lin[std::min<std::size_t>(v, last)];
    float u = 0.0f;
    if (!dead[k]) {
      const float q = (float(v) - black[k]) / range[k];
      u = std::isfinite(q) ? q : 0.0f;
    }
    out[i] = std::clamp(u * g[k], 0.0f, 1.0f);
  }
}

}  // namespace

// Filter colours above 2 are read as 2, so the result can index three-entry arrays such as the
// gains. Without a filter layout it is 0 at every site, and grey_world uses the sample index
// instead.
std::uint8_t site_color(const sensor::Sensor& s, std::size_t col, std::size_t row) {
  return s.cfa ? std::min<std::uint8_t>(s.cfa->at(col, row), 2) : 0;
}

// Nothing here checks bounds: the caller keeps (col, row) inside the frame and c below
// samples_per_pixel. develop_sensor's check of the crop and data size establishes this for its own
// calls. balanced_row repeats this arithmetic with looked-up values, so a change here has to be
// made there as well.
float normalized(const sensor::Sensor& s, std::size_t col, std::size_t row, std::size_t c) {
  std::uint32_t raw = s.data[s.samples_per_pixel * (row * s.width + col) + c];
  // A raw value past the end of the table takes the last entry.
  if (s.linearization && !s.linearization->empty())
    raw = (*s.linearization)[std::min<std::size_t>(raw, s.linearization->size() - 1)];
  // Black levels are addressed from the active area's origin; sites left of it or above it share
  // its first column or row.
  const std::size_t xa = col > s.active_area.x ? col - s.active_area.x : 0;
  const std::size_t ya = row > s.active_area.y ? row - s.active_area.y : 0;
  const float black = s.black.at(c, s.samples_per_pixel, xa, ya);
  // Filter data uses the one white level in entry 0, whatever the colour; three-sample data has
  // one for each sample.
  const float white = s.cfa ? s.white_level[0] : s.white_level[std::min<std::size_t>(c, 2)];
  const float range = white - black;
  if (std::isnan(range) || range < 1) return 0.0f;
  const float v = (float(raw) - black) / range;
  return std::isfinite(v) ? v : 0.0f;
}

// Averages each colour's normalised values over sampled rows of the crop and returns the averages
// scaled to a largest of 1, taking the scene to average out to grey. If a colour has no usable
// samples, its average is 0 and the answer is the neutral {1, 1, 1}.
color::Vec3 grey_world(const sensor::Sensor& s) {
  const std::size_t h = s.crop.h;
  // Samples rows evenly: a crop 3000 high has step 5 and reads 600 rows, while one under 1024 high
  // reads every row. An odd step also alternates between even and odd rows, so both row types of a
  // 2 x 2 layout are met.
  const std::size_t step = std::max<std::size_t>(h / 512, 1);
  const std::size_t rows = (h + step - 1) / step;
  struct Acc {
    double sum[3] = {0, 0, 0};
    std::uint64_t count[3] = {0, 0, 0};
  };
  const std::size_t channels = std::min<std::size_t>(s.samples_per_pixel, 3);
  // Each row fills an accumulator of its own, so the tasks share no sums and need no lock; the
  // totals are added afterwards.
  const auto acc = par::map(rows, [&](std::size_t k) {
    Acc a;
    const std::size_t row = s.crop.y + k * step;
    for (std::size_t x = s.crop.x; x < s.crop.x + s.crop.w; ++x)
      for (std::size_t j = 0; j < channels; ++j) {
        const std::uint8_t colour = s.cfa ? site_color(s, x, row) : std::uint8_t(j);
        std::uint32_t raw = s.data[s.samples_per_pixel * (row * s.width + x) + j];
        if (s.linearization && !s.linearization->empty())
          raw = (*s.linearization)[std::min<std::size_t>(raw, s.linearization->size() - 1)];
        const std::size_t xa = x > s.active_area.x ? x - s.active_area.x : 0;
        const std::size_t ya = row > s.active_area.y ? row - s.active_area.y : 0;
        const float black = s.black.at(j, s.samples_per_pixel, xa, ya);
        const float range = (s.cfa ? s.white_level[0] : s.white_level[j]) - black;
        if (std::isnan(range) || range < 1) continue;
        const float v = (float(raw) - black) / range;
        // Values near black are mostly noise and values near white may be clipped, and either
        // would pull the colour ratios off. Sum and count grow together for each colour, so
        // green's greater number of sites in a Bayer layout does not weigh on its mean.
        if (std::isfinite(v) && v > 0.002f && v < 0.9f) a.sum[colour] += v, ++a.count[colour];
      }
    return a;
  });
  Acc t;
  for (const Acc& a : acc)
    for (int c = 0; c < 3; ++c) t.sum[c] += a.sum[c], t.count[c] += a.count[c];
  color::Vec3 mean;
  for (int c = 0; c < 3; ++c) mean[c] = t.count[c] ? t.sum[c] / double(t.count[c]) : 0.0;
  for (double m : mean)
    if (std::isnan(m) || m <= 1e-6) return {1, 1, 1};
  const double mx = std::max({mean[0], mean[1], mean[2]});
  return {mean[0] / mx, mean[1] / mx, mean[2] / mx};
}

Result<color::Vec3> resolve_neutral(const sensor::Sensor& s, const DevelopOptions& o, std::vector<std::string>& warnings) {
  // The caller's multipliers are gains, the reverse of a neutral, hence the reciprocals. Only
  // their ratios count: {4, 2, 2} inverts to {0.25, 0.5, 0.5}, is scaled to {0.5, 1, 1} and ends
  // as gains 2, 1, 1. A zero multiplier inverts to infinity and is refused.
  if (o.white_balance.kind == WhiteBalance::Kind::Custom) {
    const auto& m = o.white_balance.multipliers;
    const auto n = valid_neutral({1 / m[0], 1 / m[1], 1 / m[2]});
    if (!n) return std::unexpected(RawError::malformed("white-balance multipliers must be positive"));
    return *n;
  }
  if (o.white_balance.kind == WhiteBalance::Kind::Auto) return grey_world(s);
  std::optional<color::Vec3> picked;
  // The sources are tried in order: recorded neutral, white chromaticity, camera multipliers. The
  // assignment inside the second condition leaves `picked` empty when the conversion fails, so the
  // chain goes on to the multipliers.
  if (s.as_shot_neutral) picked = s.as_shot_neutral;
  else if (s.as_shot_white_xy && (picked = s.color_info().xy_to_neutral((*s.as_shot_white_xy)[0], (*s.as_shot_white_xy)[1]))) {
  } else if (s.camera_wb) {
    const auto& m = *s.camera_wb;
    picked = color::Vec3{1 / m[0], 1 / m[1], 1 / m[2]};
  }
  if (picked)
    if (const auto n = valid_neutral(*picked)) return *n;
  // Reached when no source gave a value and also when valid_neutral refused the chosen one; a
  // refused value is not replaced by the next source.
  warnings.push_back("no as-shot white balance in the file; estimated automatically (grey world)");
  return grey_world(s);
}

// Entry k holds the code for the linear value (k / 4096) squared, so entries lie closest together
// in the shadows, where the gamma curve is steepest. `pts` must ascend by input value for the
// binary search; with no points the curve is the identity.
GammaLut GammaLut::with_curve(std::span<const std::pair<float, float>> pts) {
  GammaLut g;
  g.table.resize(4098);
  for (std::size_t k = 0; k < 4098; ++k) {
    // Entries 4096 and 4097 both stand for 1, so interpolation can read entry k + 1 even at k =
    // 4096.
    const float u = std::min(float(k) / 4096.0f, 1.0f);
    const float x = u * u;
    float y;
    // Up to the first point the curve is a line from the origin, past the last it is flat, and
    // between points the output is linear in log2 of the input: between (0.25, 0.4) and (1, 1), x
    // = 0.5 lies halfway and gives 0.7.
    if (pts.empty()) y = x;
    else if (x <= pts.front().first) y = pts.front().first > 0 ? x * pts.front().second / pts.front().first : pts.front().second;
    else if (x >= pts.back().first) y = pts.back().second;
    else {
      // Finds the first point above x. The two tests before it rule out both ends of the list, so
      // `it - 1` and `it` both exist.
      const auto it = std::upper_bound(pts.begin(), pts.end(), x, [](float v, const auto& p) { return v < p.first; });
      const auto& b = *it;
      const auto& a = *(it - 1);
      y = a.second + (b.second - a.second) * (std::log2(x) - std::log2(a.first)) / (std::log2(b.first) - std::log2(a.first));
    }
    g.table[k] = 65535.0f * std::pow(std::clamp(y, 0.0f, 1.0f), 0.5555556f);
  }
  return g;
}

GammaLut GammaLut::with_tone(const std::optional<look::ToneCurve>& curve) {
  GammaLut g;
  g.table.resize(4098);
  if (!curve) {
    // The index is on a square-root scale, so the exponent is 2 / 1.8 rather than 1 / 1.8.
    for (std::size_t k = 0; k < 4096; ++k) g.table[k] = 65535.0f * std::pow(float(k) / 4096.0f, 1.1111112f);
    g.table[4096] = g.table[4097] = 65535.0f;
    return g;
  }
  for (std::size_t k = 0; k <= 4096; ++k) {
    // The tone curve is evaluated on the square-root scale too; its result is squared back to
    // linear before the 1 / 1.8 power.
    const double y = curve->at(std::min(double(k) / 4096.0, 1.0));
    g.table[k] = float(65535.0 * std::pow(y * y, 0.5555555555555556));
  }
  g.table[4097] = g.table[4096];
  return g;
}

void encode_prophoto_portable(const float m[9], const GammaLut& lut, const float* rgb, std::uint16_t* out, std::size_t n) {
  const float* T = lut.table.data();
  for (std::size_t i = 0; i < n; ++i) {
    const float R = rgb[3 * i], G = rgb[3 * i + 1], B = rgb[3 * i + 2];
    for (int c = 0; c < 3; ++c) {
      const float v = m[3 * c] * R + m[3 * c + 1] * G + m[3 * c + 2] * B;
      // A value of 0.3 gives q of about 2243.47, so the code lies 0.47 of the way from entry 2243
      // to entry 2244. The NaN test comes first because clamp would let NaN through to the integer
      // conversion.
      const float q = std::isnan(v) ? 0.0f : std::sqrt(std::clamp(v, 0.0f, 1.0f)) * 4096.0f;
      const std::size_t k = std::min<std::size_t>(std::size_t(q), 4096);
      // The conversion below truncates, so the added 0.5 makes it round to nearest; the clamp then
      // keeps 65535.5 from wrapping to 0.
      const float code = T[k] + (q - float(k)) * (T[k + 1] - T[k]) + 0.5f;
      out[3 * i + std::size_t(c)] = std::uint16_t(std::clamp(code, 0.0f, 65535.0f));
    }
  }
}

namespace {

// N pixels at a time (eight with AVX2, four with SSE2; raw/lanes.hpp), each operation the
// portable one's: std::clamp(v, lo, hi) is max(lo, min(hi, v)) in that operand order, the
// integer conversions truncate, no multiply-add is fused. The table holds finite codes, so
// no code is NaN, and every value converted to an integer lies in [0, 65535].
template <int N>
[[gnu::always_inline]] inline void encode_lanes(const float m[9], const float* T, const float* rgb, std::uint16_t* out,
                                                std::size_t n) {
  using F = typename lanes::Lanes<N>::F;
  using I = typename lanes::Lanes<N>::I;
  const F zero = F{}, one = zero + 1.0f, top = zero + 65535.0f;
  // There is no tail loop: n must be a multiple of N, or the last step would read and write past
  // the end. encode_prophoto passes such a count.
  for (std::size_t i = 0; i < n; i += N) {
    F R, G, B;
    lanes::deinterleave3(rgb + 3 * i, R, G, B);
    I codes[3];
    for (int c = 0; c < 3; ++c) {
      const F v = (m[3 * c] * R + m[3 * c + 1] * G) + m[3 * c + 2] * B;
      const F q = lanes::keep(lanes::sqrt_of(lanes::clamp_of(v, zero, one)) * 4096.0f, v == v);  // NaN encodes as 0
      const I k = lanes::min_int(lanes::truncated(q), I{} + 4096);
      F t0, t1;
      lanes::table_pairs(T, k, t0, t1);
      const F code = (t0 + (q - lanes::to_float<F>(k)) * (t1 - t0)) + 0.5f;
      codes[c] = lanes::truncated(lanes::clamp_of(code, zero, top));
    }
    std::uint16_t* dst = out + 3 * i;
    for (int l = 0; l < N; ++l)
      dst[3 * l] = std::uint16_t(codes[0][l]), dst[3 * l + 1] = std::uint16_t(codes[1][l]), dst[3 * l + 2] = std::uint16_t(codes[2][l]);
  }
}

// May run only where the processor has AVX2. encode_lanes is forced inline so that its body is
// built for this function's instruction set.
[[gnu::target("avx2")]] void encode_avx2(const float m[9], const float* T, const float* rgb, std::uint16_t* out,
                                         std::size_t n) {
  encode_lanes<8>(m, T, rgb, out, n);
}

void encode_sse2(const float m[9], const float* T, const float* rgb, std::uint16_t* out, std::size_t n) {
  encode_lanes<4>(m, T, rgb, out, n);
}

// Lets the lane routes assume finite codes, as their final clamp and conversion require.
bool finite_table(const GammaLut& lut) {
  if (lut.table.size() < 4098) return false;
  for (float v : lut.table)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

void encode_prophoto(const float m[9], const GammaLut& lut, const float* rgb, std::uint16_t* out, std::size_t n) {
  const VectorRoute route = vector_route();
  const std::size_t at_once = route == VectorRoute::Avx2 ? 8 : route == VectorRoute::Sse2 ? 4 : 0;
  // Rounds n down to whole groups of lanes: 21 pixels at eight a time give 16 here and leave 5 for
  // the portable call below, which takes all of them when `whole` is 0.
  const std::size_t whole = at_once && finite_table(lut) ? n / at_once * at_once : 0;
  if (whole && at_once == 8) encode_avx2(m, lut.table.data(), rgb, out, whole);
  else if (whole) encode_sse2(m, lut.table.data(), rgb, out, whole);
  encode_prophoto_portable(m, lut, rgb + 3 * whole, out + 3 * whole, n - whole);
}

// Gains for frame columns X0 to X0 + n - 1 of frame row R in plane p. Nothing is returned when no
// map reaches the row, which lets the caller skip the multiplication; sites a map does not cover
// keep 1, and overlapping maps multiply.
std::optional<std::vector<float>> gain_row(const sensor::Sensor& s, std::size_t R, std::size_t X0, std::size_t n,
                                           std::size_t p) {
  const auto [ax, ay, aw, ah] = s.active_area;
  if (ah == 0 || aw == 0 || R < ay || s.gain_maps.empty()) return std::nullopt;
  std::optional<std::vector<float>> out;
  const std::size_t Rp = R - ay;
  for (const opcodes::GainMap& m : s.gain_maps) {
    std::size_t end = 0;
    // The end of the plane range saturates instead of wrapping, so a huge plane count still covers
    // the planes from m.plane upward.
    if (__builtin_add_overflow(m.plane, m.planes, &end)) end = std::numeric_limits<std::size_t>::max();
    if (p < m.plane || p >= end || Rp < m.top || Rp >= m.bottom) continue;
    // A map touches every row_pitch-th row from its top, so pitch 2 from top 1 reaches rows 1, 3,
    // 5. Pitch 0 means the top row alone, and avoids a modulo by zero. Columns follow the same
    // rule below.
    if (m.row_pitch == 0 ? Rp != m.top : (Rp - m.top) % m.row_pitch != 0) continue;
    const std::vector<float> row = m.row(p - m.plane, (double(Rp) + 0.5) / double(ah));
    if (!out) out.emplace(n, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t C = X0 + i;
      if (C < ax) continue;
      const std::size_t J = C - ax;
      if (J < m.left || J >= m.right) continue;
      if (m.col_pitch == 0 ? J != m.left : (J - m.left) % m.col_pitch != 0) continue;
      // Site centres are placed as fractions of the active width, then converted to grid units.
      // With width 4000, origin 0 and spacing 0.25, column 1999 gives 1.9995, which blends points
      // 1 and 2 with weight 0.9995 on the second. The clamp extends the edge points outward.
      const double G = std::clamp(((double(J) + 0.5) / double(aw) - m.origin_h) / m.spacing_h, 0.0,
                                  double(m.points_h) - 1);
      const std::size_t k0 = std::min<std::size_t>(std::size_t(std::floor(G)), m.points_h - 1);
      const std::size_t k1 = std::min(k0 + 1, m.points_h - 1);
      const float g0 = k0 < row.size() ? row[k0] : 1.0f, g1 = k1 < row.size() ? row[k1] : 1.0f;
      (*out)[i] *= g0 + (g1 - g0) * float(G - double(k0));
    }
  }
  return out;
}

// Rearranges pixels by the EXIF orientation code and updates w and h to the new size. Codes
// outside 2 to 8 return the image and its size unchanged.
std::vector<std::uint16_t> orient(std::vector<std::uint16_t> px, std::uint32_t& w, std::uint32_t& h, std::uint16_t o) {
  if (o < 2 || o > 8) return px;
  const std::uint32_t nw = o <= 4 ? w : h, nh = o <= 4 ? h : w;
  std::vector<std::uint16_t> out(px.size());
  const std::size_t W = w, H = h;
  // Tasks own whole output rows and look up the source for each pixel, so no two of them write the
  // same place.
  par::chunks_mut(std::span(out), 3 * std::size_t(nw) * par::rows_per_task(nw), [&](std::size_t idx, std::span<std::uint16_t> chunk) {
    const std::size_t first = idx * par::rows_per_task(nw);
    for (std::size_t r = 0; r < chunk.size() / (3 * std::size_t(nw)); ++r) {
      const std::size_t Y = first + r;
      for (std::size_t X = 0; X < nw; ++X) {
        std::size_t sx, sy;
        // Each case maps an output position back to its source. For code 6, output (0, 0) reads
        // source (0, H - 1): the bottom-left corner moves to the top left, a quarter turn
        // clockwise. Codes 5 to 8 swap the axes, so Y indexes source columns.
        switch (o) {
          case 2: sx = W - 1 - X, sy = Y; break;
          case 3: sx = W - 1 - X, sy = H - 1 - Y; break;
          case 4: sx = X, sy = H - 1 - Y; break;
          case 5: sx = Y, sy = X; break;
          case 6: sx = Y, sy = H - 1 - X; break;
          case 7: sx = W - 1 - Y, sy = H - 1 - X; break;
          default: sx = W - 1 - Y, sy = X; break;
        }
        std::copy_n(px.begin() + std::ptrdiff_t(3 * (sy * W + sx)), 3, chunk.begin() + std::ptrdiff_t(3 * (r * nw + X)));
      }
    }
  });
  w = nw, h = nh;
  return out;
}

Result<Developed> develop_sensor(const sensor::Sensor& s, const DevelopOptions& o) {
  const auto [x, y, w, h] = s.crop;
  if (w == 0 || h == 0 || x + w > s.width || y + h > s.height || s.data.size() < s.width * s.height * s.samples_per_pixel)
    return std::unexpected(RawError::malformed("crop lies outside the sensor data"));
  if (s.samples_per_pixel != 1 && s.samples_per_pixel != 3)
    return std::unexpected(RawError::unsupported(text::fill("{} samples per pixel", s.samples_per_pixel)));
  if (s.samples_per_pixel == 1 && !s.cfa)
    return std::unexpected(RawError::malformed("colour-filter data without a colour-filter layout"));
  const bool bayer = !s.cfa || s.cfa->is_bayer();
  // Checked before the large buffers are allocated.
  if (auto ok = o.limits.check(w, h, bayer ? 22 : 26); !ok) return std::unexpected(ok.error());
  Developed d;
  d.warnings = s.warnings;
  const auto neutral = resolve_neutral(s, o, d.warnings);
  if (!neutral) return std::unexpected(neutral.error());
  // The neutral's largest component is 1, so these gains are at least 1. Clamping to 1 after the
  // gain therefore cuts all colours at a common white, and clipped highlights stay neutral.
  const float gain[3] = {float(1 / (*neutral)[0]), float(1 / (*neutral)[1]), float(1 / (*neutral)[2])};
  color::Mat3 X;
  GammaLut lut;
  bool have_look = false;
  if (o.look) {
    if (o.look->is_usable()) {
      d.warnings.push_back(text::fill("colour fitted to the camera's embedded JPEG (mean ΔE {:.1f} against it; {:.1f} with the neutral fallback)",
                                       o.look->delta_e, o.look->fallback_delta_e));
      X = o.look->matrix;
      lut = GammaLut::with_tone(o.look->curve);
      have_look = true;
    } else {
      d.warnings.push_back("the supplied camera look is not usable (non-finite or singular); ignored");
    }
  }
  if (!have_look) {
    if (const auto m = s.color_info().balanced_to_xyz_d50(*neutral)) {
      X = *m;
    } else {
      if (s.format != kDng) d.warnings.push_back("no colour calibration for this camera; camera colours are treated as sRGB primaries");
      X = color::srgb_to_xyz_d50();
    }
    lut = GammaLut::with_curve(s.tone_curve);
  }
  // Exposure is in stops: a total of 1 doubles the linear values. The factor is folded into the
  // matrix, so it acts after demosaicing, and encode_prophoto does the clipping.
  const double eg = std::exp2(s.baseline_exposure + std::clamp(o.exposure, -10.0, 10.0));
  const color::Mat3 om = color::mul(color::xyz_d50_to_prophoto(), X);
  float O[9];
  for (int i = 0; i < 9; ++i) O[i] = float(eg * om[i]);
  const std::size_t r = par::rows_per_task(w);
  std::vector<std::uint16_t> px(w * h * 3);
  const auto encode = [&](const float* src, std::uint16_t* dst, std::size_t n) { encode_prophoto(O, lut, src, dst, n); };
  std::vector<float> rgb;
  bool encoded = false;
  if (!s.cfa) {
    rgb.assign(w * h * 3, 0.0f);
    par::chunks_mut(std::span(rgb), 3 * w * r, [&](std::size_t idx, std::span<float> chunk) {
      for (std::size_t k = 0; k < chunk.size() / (3 * w); ++k) {
        const std::size_t row = y + idx * r + k;
        float* out = chunk.data() + 3 * w * k;
        for (std::size_t i = 0; i < w; ++i)
          for (std::size_t c = 0; c < 3; ++c)
            out[3 * i + c] = std::clamp(normalized(s, x + i, row, c) * gain[c], 0.0f, 1.0f);
        // Gain maps act on values already balanced and clamped, and a second clamp follows because
        // a gain may lift them above 1 again.
        for (std::size_t c = 0; c < 3; ++c)
          if (const auto g = gain_row(s, row, x, w, c))
            for (std::size_t i = 0; i < w; ++i) out[3 * i + c] = std::clamp(out[3 * i + c] * (*g)[i], 0.0f, 1.0f);
      }
    });
  } else {
    demosaic::Padded plane = demosaic::Padded::create(w, h);
    plane.fill_rows(r, [&](std::size_t k, float* prow) {
      const std::size_t row = y + k;
      // Skips the left margin of the padded row, so out[0] is the first crop column.
      float* out = prow + 6;
      balanced_row(s, x, row, w, gain, out);
      if (const auto g = gain_row(s, row, x, w, 0))
        for (std::size_t i = 0; i < w; ++i) out[i] = std::clamp(out[i] * (*g)[i], 0.0f, 1.0f);
    });
    // Must follow fill_rows, since the margin is reflected from finished image rows.
    plane.fill_borders();
    if (bayer) {
      // The layout is taken at the crop's origin, because a crop may start on any colour of the
      // pattern.
      const auto ph = s.cfa->phase(x, y);
      d.cfa_pattern = letters(ph[0]) + letters(ph[1]) + letters(ph[2]) + letters(ph[3]);
      // Each band of demosaiced rows is encoded as soon as it is made.
      encoded = demosaic::demosaic_rows(plane, ph, o.demosaic, X, [&](std::size_t y0, std::size_t y1, const float* band) {
        encode(band, px.data() + 3 * y0 * w, (y1 - y0) * w);
      });
      // When the banded route declines, the whole image is made as floats and encoded below, like
      // the other routes that fill `rgb`.
      if (!encoded) rgb = demosaic::demosaic(plane, ph, o.demosaic, X);
    } else {
      const demosaic::Pattern pat = demosaic::Pattern::of(*s.cfa, x, y);
      std::string text;
      for (std::size_t rr = 0; rr < pat.height; ++rr) {
        if (rr) text += "/";
        for (std::size_t cc = 0; cc < pat.width; ++cc) text += letters(pat.colors[rr * pat.width + cc]);
      }
      d.cfa_pattern = text;
      rgb = demosaic::demosaic_cfa(plane, pat);
    }
  }
  if (!encoded)
    par::chunks_mut(std::span(px), 3 * w * r, [&](std::size_t idx, std::span<std::uint16_t> chunk) {
      encode(rgb.data() + idx * 3 * w * r, chunk.data(), chunk.size() / 3);
    });
  // Swapping with an empty vector releases the float image before orient allocates its second
  // pixel buffer.
  std::vector<float>().swap(rgb);
  std::uint32_t W = std::uint32_t(w), H = std::uint32_t(h);
  if (o.orient) px = orient(std::move(px), W, H, s.orientation);
  // Reports the gains relative to the smallest one, with a floor that keeps the division away from
  // zero.
  float dmin = std::numeric_limits<float>::max();
  for (float g : gain)
    if (!std::isnan(g)) dmin = std::min(dmin, g);
  dmin = std::max(dmin, 1e-6f);
  for (int c = 0; c < 3; ++c) d.wb_multipliers[c] = double(gain[c] / dmin);
  d.pixels = std::move(px);
  d.make = s.make, d.model = s.model;
  d.frame_width = s.width, d.frame_height = s.height;
  d.baseline_exposure = s.baseline_exposure;
  d.orientation = s.orientation;
  d.format = s.format;
  d.width = W, d.height = H;
  return d;
}

}  // namespace brevanto::raw::develop
