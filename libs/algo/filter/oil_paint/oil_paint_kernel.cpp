#include "algo/filter/oil_paint/oil_paint_kernel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/filter/oil_paint/oil_paint.hpp"

namespace brevanto::oil {

namespace {

constexpr std::size_t kOilChannels = 8;

// Limits a setting to lo..hi, NaN giving lo.
float oil_limit(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// The box-pass Gaussian (the three radii of fxutil::gauss_radii along rows, then along
// columns; sigma below 0.3 leaves the buffer unchanged). Each pass makes every sample the mean
// of the 2r + 1 samples of its channel centred on it, positions beyond an edge taking the edge
// sample, summed in double precision from the first of them to the last and multiplied by
// 1 / (2r + 1). Each mean is summed on its own rather than kept as a running sum, so a
// sample's value never depends on where its line starts: a tile's window and the whole image
// give the same bits.
void oil_gauss(std::vector<float>& v, std::size_t w, std::size_t h, std::size_t c, float sigma) {
  if (!(sigma >= 0.3f) || w == 0 || h == 0) return;
  const auto radii = fxutil::gauss_radii(sigma);
  const std::size_t row = w * c;
  std::vector<float> src;
  std::vector<double> acc(row);
  for (const std::uint32_t r : radii) {
    if (r == 0) continue;
    const double f = 1.0 / (2.0 * r + 1.0);
    const auto last = static_cast<std::int64_t>(w) - 1;
    for (std::size_t y = 0; y < h; ++y) {
      float* line = v.data() + y * row;
      src.assign(line, line + row);
      const std::int64_t rr = r;
      for (std::int64_t x = 0; x <= last; ++x) {
        float* out = line + static_cast<std::size_t>(x) * c;
        if (x >= rr && x + rr <= last) {
          // Inside the line: no position to clamp.
          const float* first = src.data() + static_cast<std::size_t>(x - rr) * c;
          for (std::size_t ch = 0; ch < c; ++ch) {
            double sum = 0.0;
            for (std::size_t o = 0; o <= 2 * static_cast<std::size_t>(rr); ++o) sum += double{first[o * c + ch]};
            out[ch] = static_cast<float>(sum * f);
          }
          continue;
        }
        for (std::size_t ch = 0; ch < c; ++ch) {
          double sum = 0.0;
          for (std::int64_t o = x - rr; o <= x + rr; ++o)
            sum += double{src[static_cast<std::size_t>(std::clamp<std::int64_t>(o, 0, last)) * c + ch]};
          out[ch] = static_cast<float>(sum * f);
        }
      }
    }
  }
  for (const std::uint32_t r : radii) {
    if (r == 0) continue;
    const double f = 1.0 / (2.0 * r + 1.0);
    const auto last = static_cast<std::int64_t>(h) - 1;
    src = v;
    for (std::int64_t y = 0; y <= last; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (std::int64_t o = y - std::int64_t{r}; o <= y + std::int64_t{r}; ++o) {
        const float* in = src.data() + static_cast<std::size_t>(std::clamp<std::int64_t>(o, 0, last)) * row;
        for (std::size_t i = 0; i < row; ++i) acc[i] += double{in[i]};
      }
      float* line = v.data() + static_cast<std::size_t>(y) * row;
      for (std::size_t i = 0; i < row; ++i) line[i] = static_cast<float>(acc[i] * f);
    }
  }
}

// The stroke tracing of step 6 over the painted region, for C channels. A trace position is
// kept as its start pixel (window column or row) plus the float offset travelled from it, not
// as one window coordinate: the offset's bits do not depend on where the window begins, so a
// tile's window and the whole image trace the same strokes.
struct Painter {
  const std::vector<float>& W;  // the pre-blurred premultiplied window
  const std::vector<float>& D;  // the flow field
  std::size_t w, h;
  std::int32_t wx0, wy0;
  float step;
  std::int32_t steps;
  const std::array<float, 32>& weight;

  struct Tap {
    std::size_t i0, i1;
    float f;
  };
  // floor of an offset, which is finite and at most a stroke's length.
  static float floor_of(float v) {
    const auto t = static_cast<float>(static_cast<std::int32_t>(v));
    return t > v ? t - 1.0f : t;
  }
  // The bilinear tap along one axis of n pixels, the position clamped to 0..n - 1.
  static Tap tap(std::int64_t start, float off, std::size_t n) {
    const float fl = floor_of(off);
    const std::int64_t p = start + static_cast<std::int64_t>(fl);
    const auto last = static_cast<std::int64_t>(n) - 1;
    if (p < 0) return Tap{0, 0, 0.0f};
    if (p >= last) return Tap{n - 1, n - 1, 0.0f};
    return Tap{static_cast<std::size_t>(p), static_cast<std::size_t>(p + 1), off - fl};
  }
  // The position truncated toward zero, as a window column or row.
  static std::int64_t trunc_at(std::int64_t start, float off) {
    const float fl = floor_of(off);
    const std::int64_t p = start + static_cast<std::int64_t>(fl);
    return p < 0 && off > fl ? p + 1 : p;
  }
  // The bilinear sample of W at the position, times wt, added to acc.
  template <std::size_t C>
  void add_sample(std::int64_t sx, std::int64_t sy, float ox, float oy, float wt, float* acc) const {
    const Tap tx = tap(sx, ox, w), ty = tap(sy, oy, h);
    const float fx = tx.f, fy = ty.f;
    const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
    const float* p00 = W.data() + C * (ty.i0 * w + tx.i0);
    const float* p10 = W.data() + C * (ty.i0 * w + tx.i1);
    const float* p01 = W.data() + C * (ty.i1 * w + tx.i0);
    const float* p11 = W.data() + C * (ty.i1 * w + tx.i1);
    for (std::size_t ch = 0; ch < C; ++ch)
      acc[ch] += wt * (p00[ch] * w00 + p10[ch] * w10 + p01[ch] * w01 + p11[ch] * w11);
  }
  float bristle(std::int64_t sx, std::int64_t sy, float ox, float oy) const {
    const auto bx = static_cast<std::int32_t>(static_cast<std::uint32_t>(trunc_at(sx, ox) + wx0));
    const auto by = static_cast<std::int32_t>(static_cast<std::uint32_t>(trunc_at(sy, oy) + wy0));
    return noise::unit_hash(noise::lattice_key(bx, by, 0) ^ 0x5467AD99u);
  }
  void flow(std::int64_t sx, std::int64_t sy, float ox, float oy, float& dx, float& dy) const {
    const auto fx = static_cast<std::size_t>(std::clamp<std::int64_t>(trunc_at(sx, ox), 0, static_cast<std::int64_t>(w) - 1));
    const auto fy = static_cast<std::size_t>(std::clamp<std::int64_t>(trunc_at(sy, oy), 0, static_cast<std::int64_t>(h) - 1));
    dx = D[2 * (fy * w + fx)];
    dy = D[2 * (fy * w + fx) + 1];
  }

  // P = the weighted sum of the samples along both traces over the weight, every channel;
  // Z = the weighted mean of the bristle values less 0.5.
  template <std::size_t C>
  void paint(const Rect& painted, std::vector<float>& P, std::vector<float>& Z) const {
    const auto pw = static_cast<std::size_t>(painted.width()), ph = static_cast<std::size_t>(painted.height());
    for (std::size_t ry = 0; ry < ph; ++ry)
      for (std::size_t rx = 0; rx < pw; ++rx) {
        const std::int64_t sx = painted.x0 + static_cast<std::int64_t>(rx) - wx0;
        const std::int64_t sy = painted.y0 + static_cast<std::int64_t>(ry) - wy0;
        std::array<float, C> sum{};
        add_sample<C>(sx, sy, 0.0f, 0.0f, 1.0f, sum.data());
        float total = 1.0f;
        float bsum = bristle(sx, sy, 0.0f, 0.0f);
        for (const bool backward : {false, true}) {
          float ox = 0.0f, oy = 0.0f, pdx = 0.0f, pdy = 0.0f;
          for (std::int32_t i = 1; i <= steps; ++i) {
            float dx, dy;
            flow(sx, sy, ox, oy, dx, dy);
            if (i > 1 ? dx * pdx + dy * pdy < 0.0f : backward) dx = -dx, dy = -dy;
            ox = ox + step * dx;
            oy = oy + step * dy;
            const float wt = weight[static_cast<std::size_t>(i)];
            add_sample<C>(sx, sy, ox, oy, wt, sum.data());
            total += wt;
            bsum += wt * bristle(sx, sy, ox, oy);
            pdx = dx;
            pdy = dy;
          }
        }
        float* o = P.data() + C * (ry * pw + rx);
        for (std::size_t ch = 0; ch < C; ++ch) o[ch] = sum[ch] / total;
        Z[ry * pw + rx] = bsum / total - 0.5f;
      }
  }
};

}  // namespace

std::vector<float> oil_paint(const image::Image& in, const Rect& tile, ColorMode mode, bool alpha_flag,
                             const filter_kinds::OilPaint& k) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  const bool alpha = alpha_flag && c >= 2;
  const std::size_t colour = alpha ? c - 1 : alpha_flag ? 0 : c;
  const Rect painted = Rect::intersect(Rect{tile.x0 - 1, tile.y0 - 1, tile.x1 + 1, tile.y1 + 1}, in.rect);
  if (c == 0 || c > kOilChannels || colour == 0 || tile.is_empty() || painted.is_empty()) return out;
  const float stylization = oil_limit(k.stylization, 0.1f, 10.0f);
  const float cleanliness = oil_limit(k.cleanliness, 0.0f, 10.0f);
  const float scale = oil_limit(k.scale, 0.1f, 10.0f);
  const float bristle_detail = oil_limit(k.bristleDetail, 0.0f, 10.0f);
  const float shine = oil_limit(k.shine, 0.0f, 10.0f);
  const std::size_t w = in.width(), h = in.height();
  const std::int32_t wx0 = in.rect.x0, wy0 = in.rect.y0;

  // 1. The premultiplied window, pre-blurred; 2. its brightness.
  std::vector<float> W = fxutil::premul_window(in, in.rect, alpha);
  oil_gauss(W, w, h, c, cleanliness * 0.25f);
  std::vector<float> B(w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    float s = 0.0f;
    for (std::size_t ch = 0; ch < colour; ++ch) s += W[c * i + ch];
    B[i] = s / static_cast<float>(colour);
  }
  // 3. The structure tensor of the Sobel gradient, zero on the outer rows and columns, blurred.
  std::vector<float> T(3 * w * h, 0.0f);
  for (std::size_t y = 1; y + 1 < h; ++y)
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const auto n = [&](std::ptrdiff_t dx, std::ptrdiff_t dy) {
        return B[(y + static_cast<std::size_t>(dy + 1) - 1) * w + x + static_cast<std::size_t>(dx + 1) - 1];
      };
      const float gx = (n(1, -1) + 2.0f * n(1, 0) + n(1, 1)) - (n(-1, -1) + 2.0f * n(-1, 0) + n(-1, 1));
      const float gy = (n(-1, 1) + 2.0f * n(0, 1) + n(1, 1)) - (n(-1, -1) + 2.0f * n(0, -1) + n(1, -1));
      float* t = T.data() + 3 * (y * w + x);
      t[0] = gx * gx;
      t[1] = gx * gy;
      t[2] = gy * gy;
    }
  oil_gauss(T, w, h, 3, scale * 0.6f + 0.8f);
  // 4. The flow field: the unit direction along the edges, the diagonal where there is none.
  std::vector<float> D(2 * w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    const float a = T[3 * i], b = T[3 * i + 1], cc = T[3 * i + 2];
    const float lambda = (a + cc + std::sqrt(4.0f * b * b + (a - cc) * (a - cc))) / 2.0f;
    const float e = lambda - a;
    const float m = std::sqrt(b * b + e * e);
    if (m >= 1e-6f && lambda - (a + cc - lambda) >= 1e-6f) {
      D[2 * i] = e / m;
      D[2 * i + 1] = -b / m;
    } else {
      D[2 * i] = D[2 * i + 1] = 0.70710677f;
    }
  }
  // 5. The stroke geometry.
  const float length = 2.0f * stylization + 1.5f;
  const float step = std::fmax(length / 10.0f, 1.0f);
  const auto steps = std::min(static_cast<std::int32_t>(length / step), 31);
  std::array<float, 32> weight{};
  for (std::int32_t i = 1; i <= steps; ++i)
    weight[static_cast<std::size_t>(i)] = 1.0f - static_cast<float>(i) / static_cast<float>(steps + 1);

  // 6. Painting the tile grown by one pixel: P (premultiplied) and the bristle values Z.
  const auto pw = static_cast<std::size_t>(painted.width()), ph = static_cast<std::size_t>(painted.height());
  std::vector<float> P(c * pw * ph);
  std::vector<float> Z(pw * ph);
  const Painter painter{W, D, w, h, wx0, wy0, step, steps, weight};
  switch (c) {
    case 1: painter.paint<1>(painted, P, Z); break;
    case 2: painter.paint<2>(painted, P, Z); break;
    case 3: painter.paint<3>(painted, P, Z); break;
    case 4: painter.paint<4>(painted, P, Z); break;
    case 5: painter.paint<5>(painted, P, Z); break;
    case 6: painter.paint<6>(painted, P, Z); break;
    case 7: painter.paint<7>(painted, P, Z); break;
    default: painter.paint<8>(painted, P, Z); break;
  }

  // 7. The tile's pixels: P with colour divided by its alpha, alpha the source's own.
  const auto tw = static_cast<std::size_t>(tile.width());
  const Rect done = Rect::intersect(tile, in.rect);
  for (std::int32_t y = done.y0; y < done.y1; ++y)
    for (std::int32_t x = done.x0; x < done.x1; ++x) {
      const float* p = P.data() + c * (static_cast<std::size_t>(y - painted.y0) * pw + static_cast<std::size_t>(x - painted.x0));
      float* o = out.data() + c * (static_cast<std::size_t>(y - tile.y0) * tw + static_cast<std::size_t>(x - tile.x0));
      std::copy_n(p, c, o);
      if (alpha) {
        const float a = p[c - 1];
        for (std::size_t ch = 0; ch < colour; ++ch) o[ch] = a > 1e-7f ? o[ch] / a : 0.0f;
        o[c - 1] = in.samples[c * (static_cast<std::size_t>(y - wy0) * w + static_cast<std::size_t>(x - wx0)) + c - 1];
      }
    }
  if (!k.lighting) return out;

  // 8. Lighting the relief of the painted brightness and the bristles.
  const bool cmyk = mode == ColorMode::Cmyk;
  std::vector<float> H(pw * ph);
  for (std::size_t i = 0; i < pw * ph; ++i) {
    float s = 0.0f;
    for (std::size_t ch = 0; ch < colour; ++ch) s += P[c * i + ch];
    float br = s / static_cast<float>(colour);
    if (cmyk) br = 1.0f - br;
    H[i] = 2.0f * br + 6.0f * (bristle_detail / 10.0f) * Z[i];
  }
  // The light's angle in degrees, whole turns taken off (exact, so an angle within one turn is
  // used as given); a non-finite angle lights from the right instead of making every colour NaN.
  const float degrees = std::isfinite(k.angle) ? std::fmod(k.angle, 360.0f) : 0.0f;
  const float theta = degrees * 0.017453292f;
  const float lx = std::cos(theta) * 0.70710677f, ly = -std::sin(theta) * 0.70710677f;
  const float len = std::sqrt(lx * lx + ly * ly + 2.9142137f);
  const float hx = lx / len, hy = ly / len, hz = 1.7071068f / len;
  const float flat = std::pow(1.7071068f / len, 40.0f);
  const std::size_t lit = mode == ColorMode::Lab ? 1 : colour;
  const auto height = [&](std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, painted.x0, painted.x1 - 1);
    y = std::clamp<std::int64_t>(y, painted.y0, painted.y1 - 1);
    return H[static_cast<std::size_t>(y - painted.y0) * pw + static_cast<std::size_t>(x - painted.x0)];
  };
  for (std::int32_t y = done.y0; y < done.y1; ++y)
    for (std::int32_t x = done.x0; x < done.x1; ++x) {
      const float nx = -0.5f * (height(x + 1, y) - height(x - 1, y));
      const float ny = -0.5f * (height(x, y + 1) - height(x, y - 1));
      const float nl = std::sqrt(nx * nx + ny * ny + 1.0f);
      const float sp = std::pow(std::fmax(0.0f, (nx * hx + ny * hy + hz) / nl), 40.0f);
      const float s = (shine / 10.0f) * std::fmax(0.0f, sp - flat) * 0.8f;
      const float df = ((lx * nx + ly * ny + 0.70710677f) / nl - 0.70710677f) * 1.2f + 1.0f;
      float* o = out.data() + c * (static_cast<std::size_t>(y - tile.y0) * tw + static_cast<std::size_t>(x - tile.x0));
      // A fully transparent painted pixel keeps colour 0: no light shows on no paint.
      if (alpha && !(P[c * (static_cast<std::size_t>(y - painted.y0) * pw + static_cast<std::size_t>(x - painted.x0)) + c - 1] > 1e-7f))
        continue;
      for (std::size_t ch = 0; ch < lit; ++ch)
        o[ch] = cmyk ? 1.0f - (s + df * (1.0f - o[ch])) : s + df * o[ch];
    }
  return out;
}

}  // namespace brevanto::oil
