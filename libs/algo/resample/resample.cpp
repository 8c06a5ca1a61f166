#include "algo/resample/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

#include "base/cpu_clones.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "base/spares.hpp"
#include "raster/samples.hpp"
#include "raster/tile.hpp"
#include "color/pixel.hpp"

namespace brevanto::resample {
namespace {

constexpr double kEps = 1e-9;

ResampleKernel cubic(double a, double m) { return {KernelKind::Cubic, a, m}; }

// The three cubic parameter sets at reduction ratio r in [0.25, 1].
ResampleKernel bicubic_at(double r) { return cubic(-0.75, 1.0 / r); }
ResampleKernel smoother_at(double r) { return cubic(-0.625 - 0.5 * (1.0 - r), 1.15 / r); }
ResampleKernel sharper_at(double r) { return cubic(-1.0 - 1.6 * (1.0 - r), 1.05 / r); }

// One pass with both factors when either is exactly 1; otherwise the axis with the smaller
// factor first (x on a tie), each pass copying the other axis.
std::vector<ResizePass> cubic_plan(const ResampleKernel& k, double sx, double sy) {
  if (sx == 1.0 || sy == 1.0) return {{k, k, sx, sy}};
  if (sx <= sy) return {{k, k, sx, 1.0}, {k, k, 1.0, sy}};
  return {{k, k, 1.0, sy}, {k, k, sx, 1.0}};
}

}  // namespace

double keys(double t, double a) {
  t = std::fabs(t);
  if (t < 1.0) return (a + 2.0) * t * t * t - (a + 3.0) * t * t + 1.0;
  if (t < 2.0) return a * (t * t * t - 5.0 * t * t + 8.0 * t - 4.0);
  return 0.0;
}

namespace {

double lanczos3(double t) {
  if (t < 1e-9) return 1.0;
  if (t >= 3.0) return 0.0;
  const double pt = std::numbers::pi * t;
  return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

// The source position b quantised to 1/128 of a pixel.
double quantised(double b) {
  const double f = std::floor(b);
  return f + std::round(128.0 * (b - f)) / 128.0;
}

double held(double b, std::optional<IndexRange> clamp) {
  if (!clamp) return b;
  const double lo = static_cast<double>(clamp->lo);
  return std::clamp(b, lo, std::max(lo, static_cast<double>(clamp->hi)));
}

void normalise(std::vector<double>& w, double min_abs_sum) {
  double sum = 0.0;
  for (double v : w) sum += v;
  if (std::fabs(sum) > min_abs_sum)
    for (double& v : w) v /= sum;
}

Weights cubic_weights(std::int64_t i, const ResampleKernel& k, std::optional<IndexRange> clamp,
                      double s) {
  const double q = quantised(held((static_cast<double>(i) + 0.5) / s - 0.5, clamp));
  const auto lo = static_cast<std::int64_t>(std::floor(q - 2.0 * k.m));
  const auto hi = static_cast<std::int64_t>(std::ceil(q + 2.0 * k.m));
  Weights out{lo, {}};
  out.w.reserve(static_cast<std::size_t>(hi - lo + 1));
  for (std::int64_t j = lo; j <= hi; ++j)
    out.w.push_back(keys((q - static_cast<double>(j)) / k.m, k.a));
  normalise(out.w, 0.0);
  return out;
}

// The source samples of one box-average cell: [first, end) for cell k at factor s.
std::pair<std::int64_t, std::int64_t> box_cell(std::int64_t k, double s) {
  const auto first = static_cast<std::int64_t>(std::floor(static_cast<double>(k) / s + kEps));
  const auto end = std::max(
      static_cast<std::int64_t>(std::floor(static_cast<double>(k + 1) / s + kEps)), first + 1);
  return {first, end};
}

// A strong reduction (s < 0.25): cubic weights at factor 0.25 over an intermediate grid
// that box-averages the source at factor 4s, spread back onto the source samples.
Weights two_stage_weights(std::int64_t i, const ResampleKernel& k,
                          std::optional<IndexRange> clamp, double s) {
  const double f = 4.0 * s;
  std::optional<IndexRange> inner;
  if (clamp)
    inner = IndexRange{
        static_cast<std::int64_t>(std::ceil(f * static_cast<double>(clamp->lo) - kEps)),
        static_cast<std::int64_t>(std::ceil(f * static_cast<double>(clamp->hi + 1) - kEps)) - 1};
  const Weights mid = cubic_weights(i, k, inner, 0.25);
  std::vector<std::pair<std::int64_t, double>> spread;
  std::int64_t lo = std::numeric_limits<std::int64_t>::max();
  std::int64_t hi = std::numeric_limits<std::int64_t>::min();
  for (std::size_t n = 0; n < mid.w.size(); ++n) {
    std::int64_t kk = mid.first + static_cast<std::int64_t>(n);
    if (inner) kk = std::clamp(kk, inner->lo, std::max(inner->lo, inner->hi));
    const auto [first, end] = box_cell(kk, f);
    const double each = mid.w[n] / static_cast<double>(end - first);
    for (std::int64_t j = first; j < end; ++j) spread.emplace_back(j, each);
    lo = std::min(lo, first);
    hi = std::max(hi, end - 1);
  }
  Weights out{lo, std::vector<double>(static_cast<std::size_t>(hi - lo + 1), 0.0)};
  for (const auto& [j, w] : spread) out.w[static_cast<std::size_t>(j - lo)] += w;
  return out;
}

// ---- One pass ---------------------------------------------------------------------------

// Multiplies the colour channels of every pixel by its alpha (the last channel). Four-channel
// pixels read the alpha once (no colour sample is the alpha sample, so the reference's
// reloads read the same value) and are spelled out, so the alpha stays in a register and the
// products can pair up; other counts keep the reference's loop.
BREVANTO_CPU_CLONES
void premultiply(float* p, std::size_t pixels, std::size_t n) {
  if (n < 2) return;
  if (n == 4) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
      const float a = p[3];
      p[0] *= a;
      p[1] *= a;
      p[2] *= a;
    }
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i, p += n)
    for (std::size_t c = 0; c + 1 < n; ++c) p[c] *= p[n - 1];
}

// The colour channels of every pixel divided by its alpha held to [0, 1], a sample at a time.
void unpremultiply_samples(float* p, std::size_t pixels, std::size_t n) {
  if (n == 0) return;
  for (std::size_t i = 0; i < pixels; ++i, p += n) {
    const float a = std::clamp(p[n - 1], 0.0f, 1.0f);
    p[n - 1] = a;
    for (std::size_t c = 0; c + 1 < n; ++c) p[c] = a > 1e-7f ? p[c] / a : 0.0f;
  }
}

typedef float V8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

// Divides the colour channels of every pixel by its alpha held to [0, 1] (NaN passes, as
// std::clamp passes it), which becomes the stored alpha; colour 0 where that alpha is not
// above 1e-7. Four-channel pixels go two to a vector: each lane does the scalar division
// and choice, so the results are the scalar loop's to the bit.
BREVANTO_CPU_CLONES
void unpremultiply(float* p, std::size_t pixels, std::size_t n) {
  std::size_t i = 0;
  if (n == 4) {
    const V8 zero{}, one = zero + 1.0f, tiny = zero + 1e-7f;
    const I8 alpha_lane{0, 0, 0, -1, 0, 0, 0, -1};
    for (; i + 2 <= pixels; i += 2, p += 8) {
      V8 v;
      std::memcpy(&v, p, sizeof v);
      V8 a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
      a = a < zero ? zero : a;
      a = one < a ? one : a;
      const V8 q = v / a;
      V8 r = a > tiny ? q : zero;
      r = alpha_lane != 0 ? a : r;
      std::memcpy(p, &r, sizeof r);
    }
  }
  unpremultiply_samples(p, pixels - i, n);
}

// out (taps.size() pixels) = the taps applied to `in`, a row of the column window that
// starts at source column x0; the outside weight multiplies `def`.
template <std::size_t N>
void filter_row_n(std::span<const Tap> taps, const float* in, std::int64_t x0,
                  const float* def, float* out) {
  for (const Tap& t : taps) {
    float acc[N];
    for (std::size_t c = 0; c < N; ++c) acc[c] = t.outside * def[c];
    const float* p = in + static_cast<std::size_t>(t.first - x0) * N;
    for (const float w : t.weights) {
      for (std::size_t c = 0; c < N; ++c) acc[c] += w * p[c];
      p += N;
    }
    for (std::size_t c = 0; c < N; ++c) out[c] = acc[c];
    out += N;
  }
}

void filter_row_any(std::span<const Tap> taps, const float* in, std::int64_t x0,
                    const float* def, float* out, std::size_t n) {
  for (const Tap& t : taps) {
    for (std::size_t c = 0; c < n; ++c) out[c] = t.outside * def[c];
    const float* p = in + static_cast<std::size_t>(t.first - x0) * n;
    for (const float w : t.weights) {
      for (std::size_t c = 0; c < n; ++c) out[c] += w * p[c];
      p += n;
    }
    out += n;
  }
}

void filter_row(std::span<const Tap> taps, const float* in, std::int64_t x0, const float* def,
                float* out, std::size_t n) {
  switch (n) {
    case 1: return filter_row_n<1>(taps, in, x0, def, out);
    case 2: return filter_row_n<2>(taps, in, x0, def, out);
    case 3: return filter_row_n<3>(taps, in, x0, def, out);
    case 4: return filter_row_n<4>(taps, in, x0, def, out);
    case 5: return filter_row_n<5>(taps, in, x0, def, out);
    default: return filter_row_any(taps, in, x0, def, out, n);
  }
}

// dst += w * src over len floats, eight a step (each lane the scalar product and sum, so the
// result is the same to the bit); loads and stores by memcpy, so no vector crosses a call.
BREVANTO_CPU_CLONES
void add_scaled(float* dst, const float* src, float w, std::size_t len) {
  std::size_t k = 0;
  const V8 wv = V8{} + w;
  for (; k + 8 <= len; k += 8) {
    V8 a, b;
    std::memcpy(&a, dst + k, sizeof a);
    std::memcpy(&b, src + k, sizeof b);
    const V8 r = a + wv * b;
    std::memcpy(dst + k, &r, sizeof r);
  }
  for (; k < len; ++k) dst[k] += w * src[k];
}

// The interrupt of a resize and the share of it one pass fills: the pass reports
// from + (to - from) * (bands done / bands) between its steps of bands.
struct PassShare {
  const Interrupt* interrupt = nullptr;
  double from = 0.0, to = 1.0;
};

// What both forms of a pass start from: the result (the source without its tiles, in the
// sample type `out`), the default pixel (premultiplied under alpha), the output's content
// rectangle, the stored columns and the taps along each axis; `done` when the content or
// its scaled rectangle is empty, the result then being the answer.
struct PassSetup {
  std::size_t n = 0;
  bool alpha = false;
  std::vector<float> def;
  Surface result;
  Rect d;
  IndexRange stored_x{};
  std::vector<Tap> tx, ty;
  bool done = false;
};

PassSetup set_up_pass(const Surface& src, const ResizePass& pass, std::optional<Rect> edge, SampleType out) {
  PassSetup s;
  s.n = src.channels();
  s.alpha = src.format.alpha;
  s.def = src.default_pixel();
  s.result = src;
  s.result.tiles.clear();
  if (out != src.format.sample) {
    PixelFormat wider = src.format;
    wider.sample = out;
    s.result = Surface::with_default(wider, s.def);
  }
  if (s.alpha) premultiply(s.def.data(), 1, s.n);

  const Rect c = src.content_bounds();
  s.d = c.is_empty() ? Rect{} : scale_rect(c, pass.sx, pass.sy);
  if (c.is_empty() || s.d.is_empty()) {
    s.done = true;
    return s;
  }
  std::optional<Rect> e;
  if (edge && !edge->is_empty()) e = Rect::union_(*edge, c);
  const Rect stored_rect = e ? *e : c;
  s.stored_x = IndexRange{stored_rect.x0, std::int64_t{stored_rect.x1} - 1};
  const IndexRange stored_y{stored_rect.y0, std::int64_t{stored_rect.y1} - 1};
  const std::optional<IndexRange> clamp_x = e ? std::optional(s.stored_x) : std::nullopt;
  const std::optional<IndexRange> clamp_y = e ? std::optional(stored_y) : std::nullopt;
  s.tx = taps(s.d.x0, s.d.x1, pass.kx, clamp_x, s.stored_x, pass.sx);
  s.ty = taps(s.d.y0, s.d.y1, pass.ky, clamp_y, stored_y, pass.sy);
  return s;
}

// One pass over `src` in bands of output rows the width of the result, its result in the
// sample type `out` (the source's format otherwise); nothing once the share's interrupt
// asked to stop. The tile form below replaced it; it stays as the tests' oracle.
std::optional<Surface> one_pass_by_bands(const Surface& src, const ResizePass& pass, std::optional<Rect> edge, SampleType out,
                                const PassShare& share) {
  PassSetup setup = set_up_pass(src, pass, edge, out);
  if (setup.done) return std::move(setup.result);
  const std::size_t n = setup.n;
  const bool alpha = setup.alpha;
  const std::vector<float>& def = setup.def;
  Surface& result = setup.result;
  const Rect d = setup.d;
  const IndexRange stored_x = setup.stored_x;
  const std::vector<Tap>& tx = setup.tx;
  const std::vector<Tap>& ty = setup.ty;

  // The column window: every source column some x tap reads.
  std::int64_t wx0 = std::numeric_limits<std::int64_t>::max(), wx1 = wx0;
  for (const Tap& t : tx) {
    if (t.weights.empty()) continue;
    wx0 = std::min<std::int64_t>(wx0, t.first);
    wx1 = wx1 == std::numeric_limits<std::int64_t>::max()
              ? std::int64_t{t.first} + static_cast<std::int64_t>(t.weights.size())
              : std::max<std::int64_t>(wx1, t.first + static_cast<std::int64_t>(t.weights.size()));
  }
  if (wx0 == std::numeric_limits<std::int64_t>::max()) wx0 = wx1 = stored_x.lo;
  const auto win_w = static_cast<std::size_t>(wx1 - wx0);
  const auto out_w = static_cast<std::size_t>(d.width());
  const std::size_t out_row = out_w * n;

  // Every source row without stored tiles filters to this one row.
  std::vector<float> def_row(out_row);
  {
    std::vector<float> window(std::max<std::size_t>(win_w, 1) * n);
    for (std::size_t x = 0; x < win_w; ++x) std::copy(def.begin(), def.end(), window.begin() + x * n);
    filter_row(tx, window.data(), wx0, def.data(), def_row.data(), n);
  }

  // Bands of at most 256 rows and 2^24 samples a row of the band's width, and small enough
  // that every thread gets two (a strong reduction has few output rows), but of 16 rows at
  // least: each band filters the source rows it reads horizontally on its own, so the rows
  // its neighbours share are filtered twice. Each output row's sums do not depend on the
  // band it falls in, so neither does the result.
  const std::size_t longest = std::max(out_row, win_w * n);
  const auto out_h = static_cast<std::size_t>(d.height());
  const std::size_t group = 2 * std::max<std::size_t>(parallel::concurrency(), 1);
  const std::size_t spread = std::max<std::size_t>((out_h + group - 1) / group, 16);
  const std::size_t band_h =
      std::clamp<std::size_t>(std::min((std::size_t{1} << 24) / std::max<std::size_t>(longest, 1), spread), 1, 256);
  const std::size_t bands = (out_h + band_h - 1) / band_h;

  // One slot per band of a group: its output rows and its scratch rows. A slot serves one
  // band at a time and keeps its buffers for the next group, so fresh pages are not
  // faulted in for every band; at most one group of bands is held at once.
  struct Slot {
    std::vector<float> out, chunk, filtered;
    std::vector<std::uint8_t> encoded;
  };
  // With an interrupt the bands run in steps of one band a thread (the bands themselves,
  // and so the pixels, stay as they are), the cancel read before each step and the share
  // done reported after each but the last.
  const Interrupt* interrupt = share.interrupt;
  const std::size_t step = interrupt != nullptr ? std::max<std::size_t>(parallel::concurrency(), 1) : group;
  std::vector<Slot> slots(std::min(step, std::max<std::size_t>(bands, 1)));
  for (std::size_t g0 = 0; g0 < bands; g0 += step) {
    if (interrupt != nullptr && interrupt->stop_requested()) return std::nullopt;
    const std::size_t g1 = std::min(bands, g0 + step);
    parallel::for_each_index(g1 - g0, 1, [&](std::size_t k) {
      const std::size_t r0 = (g0 + k) * band_h;
      const std::size_t r1 = std::min(out_h, r0 + band_h);
      std::vector<float>& out = slots[k].out;
      out.assign((r1 - r0) * out_row, 0.0f);
      // The source rows this band reads.
      std::int64_t sy0 = std::numeric_limits<std::int64_t>::max(), sy1 = std::numeric_limits<std::int64_t>::min();
      for (std::size_t r = r0; r < r1; ++r) {
        const Tap& t = ty[r];
        if (t.weights.empty()) continue;
        sy0 = std::min<std::int64_t>(sy0, t.first);
        sy1 = std::max<std::int64_t>(sy1, t.first + static_cast<std::int64_t>(t.weights.size()));
      }
      std::vector<float>& chunk = slots[k].chunk;
      std::vector<float>& filtered = slots[k].filtered;
      filtered.resize(out_row);
      for (std::int64_t y = sy0; y < sy1;) {
        // Chunks end at the next tile row, so that one read touches one row of tiles.
        const std::int64_t cy1 = std::min(sy1, ((y >> 8) + 1) << 8);
        const Rect area{static_cast<std::int32_t>(wx0), static_cast<std::int32_t>(y),
                        static_cast<std::int32_t>(wx1), static_cast<std::int32_t>(cy1)};
        const bool stored = win_w > 0 && src.has_tiles_in(area);
        if (stored) {
          src.read_region_into(area, chunk);
          if (alpha) premultiply(chunk.data(), chunk.size() / n, n);
        }
        for (std::int64_t row = y; row < cy1; ++row) {
          const float* line = def_row.data();
          if (stored) {
            filter_row(tx, chunk.data() + static_cast<std::size_t>(row - y) * win_w * n, wx0,
                       def.data(), filtered.data(), n);
            line = filtered.data();
          }
          for (std::size_t r = r0; r < r1; ++r) {
            const Tap& t = ty[r];
            const std::int64_t at = row - t.first;
            if (at < 0 || at >= static_cast<std::int64_t>(t.weights.size())) continue;
            add_scaled(out.data() + (r - r0) * out_row, line, t.weights[static_cast<std::size_t>(at)],
                       out_row);
          }
        }
        y = cy1;
      }
      for (std::size_t r = r0; r < r1; ++r)
        if (ty[r].outside != 0.0f)
          add_scaled(out.data() + (r - r0) * out_row, def_row.data(), ty[r].outside, out_row);
      if (alpha) unpremultiply_samples(out.data(), out.size() / n, n);
      // Encoded here, in parallel, so that the calling thread only copies bytes.
      std::vector<std::uint8_t>& encoded = slots[k].encoded;
      const std::size_t bpp = result.format.bytes_per_pixel();
      encoded.resize(out.size() / n * bpp);
      if (result.format.sample == SampleType::U8) {
        for (std::size_t i = 0; i < out.size(); ++i) encoded[i] = encode_sample_u8(out[i]);
      } else if (result.format.sample == SampleType::U16) {
        // The 16-bit samples between two passes, little-endian as encode_pixel writes them.
        for (std::size_t i = 0; i < out.size(); ++i) {
          const std::uint16_t v = encode_sample_u16(out[i]);
          encoded[2 * i] = static_cast<std::uint8_t>(v & 0xff);
          encoded[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
      } else {
        for (std::size_t p = 0; p < out.size() / n; ++p)
          encode_pixel(result.format, std::span<const float>(out).subspan(p * n, n),
                       std::span<std::uint8_t>(encoded).subspan(p * bpp, bpp));
      }
    });
    for (std::size_t k = 0; k < g1 - g0; ++k) {
      const std::size_t r0 = (g0 + k) * band_h;
      const std::size_t rows = std::min(out_h, r0 + band_h) - r0;
      const Rect band{d.x0, static_cast<std::int32_t>(d.y0 + static_cast<std::int64_t>(r0)), d.x1,
                      static_cast<std::int32_t>(d.y0 + static_cast<std::int64_t>(r0 + rows))};
      result.write_interleaved(band, slots[k].encoded);
    }
    if (interrupt != nullptr && g1 < bands)
      interrupt->report(static_cast<float>(share.from + (share.to - share.from) * static_cast<double>(g1) /
                                                            static_cast<double>(bands)));
  }
  return std::move(result);
}

// `count` samples of one row of a pass's output in the result's format: 8 and 16 bits a
// sample at a time (16 bits little-endian, as encode_pixel writes them), others a pixel at
// a time.
void encode_row(const PixelFormat& format, const float* in, std::size_t count, std::size_t n, std::uint8_t* dst) {
  if (format.sample == SampleType::U8) {
    raster_detail::encode_samples_u8(in, count, dst);
  } else if (format.sample == SampleType::U16) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint16_t v = encode_sample_u16(in[i]);
      dst[2 * i] = static_cast<std::uint8_t>(v & 0xff);
      dst[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  } else {
    const std::size_t bpp = format.bytes_per_pixel();
    for (std::size_t p = 0; p < count / n; ++p)
      encode_pixel(format, std::span<const float>(in + p * n, n), std::span<std::uint8_t>(dst + p * bpp, bpp));
  }
}

// The source columns [lo, hi) the taps read; lo == hi when none reads any.
std::pair<std::int64_t, std::int64_t> column_window(std::span<const Tap> taps) {
  std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = std::numeric_limits<std::int64_t>::min();
  for (const Tap& t : taps) {
    if (t.weights.empty()) continue;
    lo = std::min<std::int64_t>(lo, t.first);
    hi = std::max<std::int64_t>(hi, t.first + static_cast<std::int64_t>(t.weights.size()));
  }
  if (lo > hi) return {0, 0};
  return {lo, hi};
}

// A worker's buffers, lent from tile to tile so that fresh pages are not faulted in for each.
struct TileScratch {
  std::vector<float> out, chunk, filtered;
};

// One pass over `src` in tasks of one output tile each, its result in the sample type `out`
// (the source's format otherwise); nothing once the share's interrupt asked to stop.
//
// A task sums exactly what the band form sums for the same pixels, in the same order (the
// horizontal taps of each source row it reads, then the vertical taps over those rows in
// ascending order, then the outside weight), so the bytes are the band form's; it reads only
// the source columns its own output columns need, keeps its sums (one tile's floats) in the
// core's cache, and encodes straight into its own tile block, so the calling thread only
// stores the blocks.
std::optional<Surface> one_pass(const Surface& src, const ResizePass& pass, std::optional<Rect> edge, SampleType out,
                                const PassShare& share) {
  PassSetup setup = set_up_pass(src, pass, edge, out);
  if (setup.done) return std::move(setup.result);
  const std::size_t n = setup.n;
  const bool alpha = setup.alpha;
  const std::vector<float>& def = setup.def;
  Surface& result = setup.result;
  const Rect d = setup.d;
  const std::vector<Tap>& tx = setup.tx;
  const std::vector<Tap>& ty = setup.ty;

  // Every source row without stored tiles filters to this one row (each pixel from its own
  // taps over default pixels, whatever window holds them).
  const auto [wx0, wx1] = column_window(tx);
  const auto win_w = static_cast<std::size_t>(wx1 - wx0);
  const std::size_t out_row = static_cast<std::size_t>(d.width()) * n;
  std::vector<float> def_row(out_row);
  {
    std::vector<float> window(std::max<std::size_t>(win_w, 1) * n);
    for (std::size_t x = 0; x < win_w; ++x) std::copy(def.begin(), def.end(), window.begin() + x * n);
    filter_row(tx, window.data(), wx0, def.data(), def_row.data(), n);
  }

  std::vector<TileCoord> coords;
  for (TileCoord t : d.tiles()) coords.push_back(t);
  const std::size_t bpp = result.format.bytes_per_pixel();
  const std::size_t tile_bytes = result.tiles.tile_bytes();
  // The blocks of the tiles the output covers whole, made at once (a released tile's block
  // where the pool keeps one, the rest from one mapping with huge pages); the other tiles
  // start as the default pixel, as a write into an absent tile does.
  std::vector<TileRef> blocks(coords.size());
  {
    std::vector<std::size_t> whole;
    for (std::size_t i = 0; i < coords.size() && (whole.size() + 1) * tile_bytes <= kPremadeBlockBytes; ++i)
      if (Rect::intersect(coords[i].rect(), d) == coords[i].rect()) whole.push_back(i);
    if (auto made = TileRef::try_uninitialized_many(tile_bytes, whole.size()))
      for (std::size_t k = 0; k < whole.size(); ++k) blocks[whole[k]] = std::move((*made)[k]);
  }

  parallel::Spares<TileScratch> spares;
  const auto render = [&](std::size_t i, TileScratch& sc) {
    const Rect s = Rect::intersect(coords[i].rect(), d);
    const auto cx0 = static_cast<std::size_t>(std::int64_t{s.x0} - d.x0);
    const auto cx1 = static_cast<std::size_t>(std::int64_t{s.x1} - d.x0);
    const auto r0 = static_cast<std::size_t>(std::int64_t{s.y0} - d.y0);
    const auto r1 = static_cast<std::size_t>(std::int64_t{s.y1} - d.y0);
    const std::span<const Tap> cols(tx.data() + cx0, cx1 - cx0);
    const auto [x0, x1] = column_window(cols);
    const auto w = static_cast<std::size_t>(x1 - x0);
    const std::size_t row_len = (cx1 - cx0) * n;
    const float* def_line = def_row.data() + cx0 * n;
    sc.out.assign((r1 - r0) * row_len, 0.0f);
    sc.filtered.resize(row_len);
    // The source rows this tile reads.
    std::int64_t sy0 = std::numeric_limits<std::int64_t>::max(), sy1 = std::numeric_limits<std::int64_t>::min();
    for (std::size_t r = r0; r < r1; ++r) {
      const Tap& t = ty[r];
      if (t.weights.empty()) continue;
      sy0 = std::min<std::int64_t>(sy0, t.first);
      sy1 = std::max<std::int64_t>(sy1, t.first + static_cast<std::int64_t>(t.weights.size()));
    }
    for (std::int64_t y = sy0; y < sy1;) {
      // Chunks end at the next tile row, so that one read touches one row of tiles.
      const std::int64_t cy1 = std::min(sy1, ((y >> 8) + 1) << 8);
      const Rect area{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x1),
                      static_cast<std::int32_t>(cy1)};
      const bool stored = w > 0 && src.has_tiles_in(area);
      if (stored) {
        src.read_region_into(area, sc.chunk);
        if (alpha) premultiply(sc.chunk.data(), sc.chunk.size() / n, n);
      }
      for (std::int64_t row = y; row < cy1; ++row) {
        const float* line = def_line;
        if (stored) {
          filter_row(cols, sc.chunk.data() + static_cast<std::size_t>(row - y) * w * n, x0, def.data(),
                     sc.filtered.data(), n);
          line = sc.filtered.data();
        }
        for (std::size_t r = r0; r < r1; ++r) {
          const Tap& t = ty[r];
          const std::int64_t at = row - t.first;
          if (at < 0 || at >= static_cast<std::int64_t>(t.weights.size())) continue;
          add_scaled(sc.out.data() + (r - r0) * row_len, line, t.weights[static_cast<std::size_t>(at)], row_len);
        }
      }
      y = cy1;
    }
    for (std::size_t r = r0; r < r1; ++r)
      if (ty[r].outside != 0.0f) add_scaled(sc.out.data() + (r - r0) * row_len, def_line, ty[r].outside, row_len);
    if (alpha) unpremultiply(sc.out.data(), sc.out.size() / n, n);
    if (!blocks[i]) blocks[i] = TileRef::filled(tile_bytes, result.default_);
    const std::span<std::uint8_t> block = blocks[i].make_mut();
    for (std::size_t r = r0; r < r1; ++r) {
      const std::int64_t y = d.y0 + static_cast<std::int64_t>(r);
      encode_row(result.format, sc.out.data() + (r - r0) * row_len, row_len, n,
                 block.data() + raster_detail::pixel_offset(s.x0, y, bpp));
    }
  };
  const auto range = [&](std::size_t begin, std::size_t end) {
    const auto sc = spares.take();
    for (std::size_t i = begin; i < end; ++i) render(i, *sc);
  };

  // With an interrupt the tiles run in bands of whole tile rows, four tiles a thread at
  // least: the cancel is read before each band and the share done reported after each but
  // the last.
  const Interrupt* interrupt = share.interrupt;
  if (interrupt == nullptr) {
    parallel::for_ranges(coords.size(), 1, range);
  } else {
    const std::size_t least = std::max<std::size_t>({1, 4 * parallel::concurrency(), (coords.size() + 7) / 8});
    for (std::size_t begin = 0; begin < coords.size();) {
      if (interrupt->stop_requested()) return std::nullopt;
      std::size_t end = std::min(coords.size(), begin + least);
      while (end < coords.size() && coords[end].y == coords[end - 1].y) ++end;
      parallel::for_ranges(end - begin, 1, [&](std::size_t b, std::size_t e2) { range(begin + b, begin + e2); });
      begin = end;
      if (begin < coords.size())
        interrupt->report(static_cast<float>(share.from + (share.to - share.from) * static_cast<double>(begin) /
                                                              static_cast<double>(coords.size())));
    }
  }
  for (std::size_t i = 0; i < coords.size(); ++i) result.put_tile(coords[i], std::move(blocks[i]));
  return std::move(result);
}

// The passes one after the other, each filling an equal share of [0, reach) of the
// interrupt's progress and reporting its end; nothing once the interrupt asked to stop.
using PassFn = std::optional<Surface> (*)(const Surface&, const ResizePass&, std::optional<Rect>, SampleType,
                                          const PassShare&);

std::optional<Surface> run_passes_with(const Surface& source, const std::vector<ResizePass>& passes,
                                       std::optional<Rect> edge, const Interrupt* interrupt, double reach,
                                       PassFn pass_fn = one_pass) {
  // An 8-bit source is held in 16 bits between two passes, so that only the last pass
  // rounds to 8 bits (held to 0..1 in between, as a 16-bit integer pipeline holds it).
  const SampleType last = source.format.sample;
  const SampleType between = last == SampleType::U8 ? SampleType::U16 : last;
  Surface current = source;
  const double count = static_cast<double>(std::max<std::size_t>(passes.size(), 1));
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const ResizePass& p = passes[i];
    const PassShare share{interrupt, reach * static_cast<double>(i) / count,
                          reach * static_cast<double>(i + 1) / count};
    std::optional<Surface> next = pass_fn(current, p, edge, i + 1 == passes.size() ? last : between, share);
    if (!next) return std::nullopt;
    current = std::move(*next);
    if (edge) edge = scale_rect(*edge, p.sx, p.sy);
    if (interrupt != nullptr) {
      if (interrupt->stop_requested()) return std::nullopt;
      interrupt->report(static_cast<float>(share.to));
    }
  }
  current.prune();
  return current;
}

}  // namespace

void premultiply_pixels_reference(float* p, std::size_t pixels, std::size_t n) {
  for (std::size_t i = 0; i < pixels; ++i, p += n)
    for (std::size_t c = 0; c + 1 < n; ++c) p[c] *= p[n - 1];
}

void premultiply_pixels(float* p, std::size_t pixels, std::size_t n) { premultiply(p, pixels, n); }

void unpremultiply_pixels(float* p, std::size_t pixels, std::size_t n) { unpremultiply(p, pixels, n); }

void unpremultiply_pixels_reference(float* p, std::size_t pixels, std::size_t n) { unpremultiply_samples(p, pixels, n); }

Rect scale_rect(const Rect& r, double sx, double sy) {
  if (r.is_empty()) return {};
  return {sat_i32(std::floor(sx * r.x0)), sat_i32(std::floor(sy * r.y0)),
          sat_i32(std::ceil(sx * r.x1)), sat_i32(std::ceil(sy * r.y1))};
}

std::vector<ResizePass> plan(ResampleMethod method, double sx, double sy) {
  const double r = std::clamp(sy == 1.0 ? sx : sy, 0.25, 1.0);
  const bool reduction = sx <= 1.0 && sy <= 1.0;
  const bool enlargement = sx >= 1.0 && sy >= 1.0 && !reduction;
  const ResampleKernel nearest{KernelKind::Nearest};
  const ResampleKernel linear{KernelKind::Linear};
  const ResampleKernel lanczos{KernelKind::Lanczos};
  switch (method) {
    case ResampleMethod::Nearest: return {{nearest, nearest, sx, sy}};
    case ResampleMethod::Bilinear: return {{linear, linear, sx, sy}};
    case ResampleMethod::Bicubic: return cubic_plan(bicubic_at(r), sx, sy);
    case ResampleMethod::BicubicSmoother: return cubic_plan(smoother_at(r), sx, sy);
    case ResampleMethod::BicubicSharper: return cubic_plan(sharper_at(r), sx, sy);
    case ResampleMethod::BicubicAutomatic: {
      if (reduction) return cubic_plan(sharper_at(r), sx, sy);
      if (enlargement) return cubic_plan(smoother_at(r), sx, sy);
      // Mixed: the reduced axis first with the sharper kernel of its own factor, then the
      // enlarged axis with the smoother kernel of factor 1.
      const ResampleKernel up = smoother_at(1.0);
      if (sx < 1.0) {
        const ResampleKernel down = sharper_at(std::clamp(sx, 0.25, 1.0));
        return {{down, down, sx, 1.0}, {up, up, 1.0, sy}};
      }
      const ResampleKernel down = sharper_at(std::clamp(sy, 0.25, 1.0));
      return {{down, down, 1.0, sy}, {up, up, sx, 1.0}};
    }
    case ResampleMethod::Lanczos: return {{lanczos, lanczos, sx, sy}};
    case ResampleMethod::PreserveDetails:
    default:
      if (reduction) return cubic_plan(sharper_at(r), sx, sy);
      return {{lanczos, lanczos, sx, sy}};
  }
}

Weights weights(std::int64_t i, const ResampleKernel& kernel, std::optional<IndexRange> clamp,
                double s) {
  const double b = (static_cast<double>(i) + 0.5) / s - 0.5;
  switch (kernel.kind) {
    case KernelKind::Nearest:
      return {static_cast<std::int64_t>(std::floor(b + 0.5)), {1.0}};
    case KernelKind::Linear: {
      if (s < 0.5) {
        const auto [first, end] = box_cell(i, s);
        return {first, std::vector<double>(static_cast<std::size_t>(end - first),
                                           1.0 / static_cast<double>(end - first))};
      }
      const double q = quantised(held(b, clamp));
      const double f = std::floor(q);
      return {static_cast<std::int64_t>(f), {1.0 - (q - f), q - f}};
    }
    case KernelKind::Cubic:
      return s < 0.25 ? two_stage_weights(i, kernel, clamp, s) : cubic_weights(i, kernel, clamp, s);
    case KernelKind::Lanczos:
    default: {
      const double r = s < 1.0 ? 1.0 / s : 1.0;
      const double c = held(b, clamp);
      const auto lo = static_cast<std::int64_t>(std::ceil(c - 3.0 * r));
      const auto hi = static_cast<std::int64_t>(std::floor(c + 3.0 * r));
      Weights out{lo, {}};
      for (std::int64_t j = lo; j <= hi; ++j)
        out.w.push_back(lanczos3(std::fabs(static_cast<double>(j) - c) / r));
      normalise(out.w, 1e-12);
      return out;
    }
  }
}

std::vector<Tap> taps(std::int64_t out_lo, std::int64_t out_hi, const ResampleKernel& kernel,
                      std::optional<IndexRange> clamp, IndexRange stored, double s) {
  const ResampleKernel k = s == 1.0 ? ResampleKernel{KernelKind::Nearest} : kernel;
  std::vector<Tap> out;
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(out_hi - out_lo, 0)));
  std::vector<double> folded;
  for (std::int64_t i = out_lo; i < out_hi; ++i) {
    const Weights w = weights(i, k, clamp, s);
    std::int64_t lo = w.first, hi = w.first + static_cast<std::int64_t>(w.w.size()) - 1;
    auto fold = [&](std::int64_t j) {
      return clamp ? std::clamp(j, clamp->lo, std::max(clamp->lo, clamp->hi)) : j;
    };
    if (clamp) {
      lo = fold(lo);
      hi = fold(hi);
    }
    folded.assign(static_cast<std::size_t>(std::max<std::int64_t>(hi - lo + 1, 0)), 0.0);
    for (std::size_t n = 0; n < w.w.size(); ++n)
      folded[static_cast<std::size_t>(fold(w.first + static_cast<std::int64_t>(n)) - lo)] += w.w[n];
    Tap t;
    const std::int64_t keep_lo = std::max(lo, stored.lo);
    const std::int64_t keep_hi = std::min(hi, stored.hi);
    double outside = 0.0;
    for (std::int64_t j = lo; j <= hi; ++j) {
      const double v = folded[static_cast<std::size_t>(j - lo)];
      if (j >= keep_lo && j <= keep_hi)
        t.weights.push_back(static_cast<float>(v));
      else
        outside += v;
    }
    t.first = sat_i32(static_cast<double>(keep_lo));
    t.outside = static_cast<float>(outside);
    out.push_back(std::move(t));
  }
  return out;
}

Surface run_passes(const Surface& source, const std::vector<ResizePass>& passes,
                   std::optional<Rect> edge) {
  // Without an interrupt nothing stops the passes.
  return *run_passes_with(source, passes, edge, nullptr, 1.0);
}

Surface run_passes_by_bands(const Surface& source, const std::vector<ResizePass>& passes,
                            std::optional<Rect> edge) {
  return *run_passes_with(source, passes, edge, nullptr, 1.0, one_pass_by_bands);
}

Surface resize(const Surface& source, ResampleMethod method, std::optional<Rect> edge, double sx,
               double sy, const DetailSharpen& sharpen) {
  Surface out = run_passes(source, plan(method, sx, sy), edge);
  if (method == ResampleMethod::PreserveDetails && (sx > 1.0 || sy > 1.0) && sharpen) {
    const Rect area = out.content_bounds();
    if (!area.is_empty()) {
      out = sharpen(out, area, 30.0f, static_cast<float>(0.6 * std::max(sx, sy)), 0.0f);
      out.prune();
    }
  }
  return out;
}

std::expected<Surface, interrupt::Cancelled> resize(const Surface& source, ResampleMethod method,
                                                    std::optional<Rect> edge, double sx, double sy,
                                                    const DetailSharpen& sharpen, const Interrupt& interrupt) {
  const bool sharpened = method == ResampleMethod::PreserveDetails && (sx > 1.0 || sy > 1.0) && sharpen;
  // The sharpening after an enlargement takes the last fifth of the progress.
  std::optional<Surface> out = run_passes_with(source, plan(method, sx, sy), edge, &interrupt, sharpened ? 0.8 : 1.0);
  if (!out) return std::unexpected(interrupt::Cancelled{});
  if (sharpened) {
    const Rect area = out->content_bounds();
    if (!area.is_empty()) {
      *out = sharpen(*out, area, 30.0f, static_cast<float>(0.6 * std::max(sx, sy)), 0.0f);
      out->prune();
    }
    if (interrupt.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    interrupt.report(1.0f);
  }
  return std::move(*out);
}

Surface crop_surface(const Surface& surface, const Rect& r) {
  Surface out = surface;
  out.tiles.clear();
  const Rect keep = Rect::intersect(r, surface.content_bounds());
  if (keep.is_empty()) return out;
  out.write_interleaved(keep, surface.to_interleaved(keep));
  return out;
}

Surface translate_surface(const Surface& surface, std::int32_t dx, std::int32_t dy) {
  return surface.translated(dx, dy, surface.content_bounds());
}

}  // namespace brevanto::resample
