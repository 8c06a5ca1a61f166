/*
 * Supplies the pixel operations the gallery arms are built from and the driver that runs a stack
 * of them. The driver decodes the input, halo included, into one float RGB window, passes that
 * window through the effects in order, then clamps and encodes only the requested rectangle,
 * keeping its alpha. Smoothing, sharpening and line blur rewrite the window in place, so each step
 * sees the result of the one before. Noise, textures and relief are computed from document
 * coordinates, so that tiles agree on them. Reads past the window's border repeat its edge pixels.
 */
#include "algo/filter/artistic/artistic_fx.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"

namespace brevanto::artistic_fx {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfSqrt2 = 0.70710677f;
constexpr std::size_t kRowGrain = 4;

// floor to a 32-bit integer, saturating (NaN gives 0).
std::int32_t floor_i32(float v) { return sat_i32(std::floor(static_cast<double>(v))); }

// The remainder of t by p with the sign of t, moved into [0, p).
float wrap(float t, float p) {
  // fmod keeps the sign of t: t = -5 with p = 24 leaves -5, which is then moved up to 19.
  const float r = std::fmod(t, p);
  return r < 0.0f ? r + p : r;
}

// Needs n of at least 1, because n - 1 would wrap for an empty axis. Negative values are handled
// first so that the unsigned comparison is meaningful.
std::size_t clamp_index(std::int64_t v, std::size_t n) {
  if (v < 0) return 0;
  if (static_cast<std::uint64_t>(v) >= n) return n - 1;
  return static_cast<std::size_t>(v);
}

float brick(float xs, float ys) {
  const std::int32_t row = floor_i32(ys / 12.0f);
  // Odd rows are shifted by half of the 24-unit brick length to make the bond. Testing the low bit
  // also works for negative rows.
  const float shift = (row & 1) != 0 ? 12.0f : 0.0f;
  const float bx = wrap(xs + shift, 24.0f), by = wrap(ys, 12.0f);
  // Distance to the nearest joint on any side. The height is 0 up to 0.6 from the joint and full
  // from 2.2; d = 1.4 lies halfway and gives 0.5.
  const float d = std::min(std::min(bx, 24.0f - bx), std::min(by, 12.0f - by));
  float m = std::clamp((d - 0.6f) / 1.6f, 0.0f, 1.0f);
  m = m * m * (3.0f - 2.0f * m);
  return m * (0.85f + 0.15f * noise::value_noise(xs / 3.0f, ys / 3.0f, 91));
}

}  // namespace

// Takes document coordinates and repeats the border pixel outside the window. The difference is
// formed in 64 bits so that distant coordinates cannot overflow; the window must not be empty.
Rgb Win::at(std::int32_t x, std::int32_t y) const {
  const std::size_t cx = clamp_index(static_cast<std::int64_t>(x) - x0, width);
  const std::size_t cy = clamp_index(static_cast<std::int64_t>(y) - y0, height);
  const float* p = at_index(cy * width + cx);
  return {p[0], p[1], p[2]};
}

// Returns a separate plane, so arms can go on reading the old luminance while they overwrite the
// pixels.
std::vector<float> Win::lum() const {
  std::vector<float> out(size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float* p = at_index(i);
    out[i] = artistic_fx::lum(p[0], p[1], p[2]);
  }
  return out;
}

// The column (row) and fraction of a bilinear tap. The fraction is taken in document
// coordinates (x - 0.5 is exact, and so is its distance to its floor) and only the index is
// made window-relative: subtracting a negative window origin in floats would round, and
// the same document pixel would then be sampled differently in different tiles.
namespace {
struct Tap {
  std::size_t i0, i1;
  float t;
};
// Pixel centres lie at half coordinates, hence the 0.5. With origin 8, v = 10.75 gives s = 10.25,
// so i0 = 2, i1 = 3 and t = 0.25.
Tap tap_of(float v, std::int32_t origin, std::size_t n) {
  const float s = v - 0.5f;
  const auto lo = static_cast<float>(origin);
  const float hi = static_cast<float>(static_cast<std::int64_t>(origin) + static_cast<std::int64_t>(n) - 1);
  if (!(s > lo)) return {0, std::min<std::size_t>(1, n - 1), 0.0f};  // NaN reads the first pixel
  if (!(s < hi)) return {n - 1, n - 1, 0.0f};
  const float fl = std::floor(s);
  // The two guards above leave s strictly between the first and last pixel, so this index cannot
  // be negative and its right neighbour exists.
  const auto i0 = static_cast<std::size_t>(static_cast<std::int64_t>(fl) - origin);
  return {i0, std::min(i0 + 1, n - 1), s - fl};
}
}  // namespace

// Interpolates along x on two rows, then between the rows. Asking for (X + 0.5, Y + 0.5) returns
// pixel (X, Y) unchanged.
Rgb Win::sample(float x, float y) const {
  const Tap tx = tap_of(x, x0, width), ty = tap_of(y, y0, height);
  Rgb out{};
  for (std::size_t c = 0; c < 3; ++c) {
    const float p00 = px[3 * (ty.i0 * width + tx.i0) + c], p10 = px[3 * (ty.i0 * width + tx.i1) + c];
    const float p01 = px[3 * (ty.i1 * width + tx.i0) + c], p11 = px[3 * (ty.i1 * width + tx.i1) + c];
    const float top = p00 + (p10 - p00) * tx.t;
    const float bottom = p01 + (p11 - p01) * tx.t;
    out[c] = top + (bottom - top) * ty.t;
  }
  return out;
}

// Negative values and NaN fail the comparison and give 0; large values saturate instead of
// overflowing the conversion.
std::uint32_t trunc_u(float v) { return v > 0.0f ? sat_u32(std::trunc(static_cast<double>(v))) : 0u; }

float smoothstep(float e0, float e1, float v) {
  // Edges that nearly coincide would divide by almost zero, so the ramp becomes a hard step at e1.
  if (std::fabs(e1 - e0) < 1e-9f) return v < e1 ? 0.0f : 1.0f;
  const float t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

// Slopes in x and y by the 3 by 3 Sobel weights, with border pixels repeated. The weights sum to 4
// on each side and the two sides are 2 pixels apart, so dividing by 8 makes a ramp of 1 per pixel
// read as 1.
Gradient sobel(std::span<const float> p, std::size_t w, std::size_t h) {
  Gradient g{std::vector<float>(w * h), std::vector<float>(w * h)};
  if (w == 0 || h == 0) return g;
  // Each row writes only its own cells of the result, so rows can run in parallel without locking.
  parallel::for_each_index(h, kRowGrain, [&](std::size_t y) {
    const std::size_t ym = y == 0 ? 0 : y - 1, yp = std::min(y + 1, h - 1);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t xm = x == 0 ? 0 : x - 1, xp = std::min(x + 1, w - 1);
      const auto P = [&](std::size_t xx, std::size_t yy) { return p[yy * w + xx]; };
      g.gx[y * w + x] =
          (P(xp, ym) + 2.0f * P(xp, y) + P(xp, yp) - P(xm, ym) - 2.0f * P(xm, y) - P(xm, yp)) / 8.0f;
      g.gy[y * w + x] =
          (P(xm, yp) + 2.0f * P(x, yp) + P(xp, yp) - P(xm, ym) - 2.0f * P(x, ym) - P(xp, ym)) / 8.0f;
    }
  });
  return g;
}

// Length of the Sobel slope vector. A clean vertical step from 0 to 1 reads 0.5 on both sides of
// the step, which is the scale the arms' thresholds work on.
std::vector<float> grad_mag(std::span<const float> p, std::size_t w, std::size_t h) {
  const Gradient g = sobel(p, w, h);
  std::vector<float> out(std::min(g.gx.size(), g.gy.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::sqrt(g.gx[i] * g.gx[i] + g.gy[i] * g.gy[i]);
  return out;
}

// Edge-keeping smoothing: each pixel takes the mean colour of whichever of four surrounding boxes
// has the least luminance variance, so averages tend not to cross an edge.
void kuwahara(Win& win, std::uint32_t size) {
  // Half the size rounded up, and at least 1: size 9 gives 5, size 0 gives 1.
  std::uint32_t r = size - size / 2;
  if (r <= 1) r = 1;
  const std::size_t w = win.width, h = win.height, n = win.size();
  if (n == 0) return;
  // Five interleaved values per pixel: the colour, its luminance and the luminance squared. One
  // box blur turns them all into box means, which is what the variance below needs.
  std::vector<float> plane(5 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const float* c = win.at_index(i);
    const float l = lum(c[0], c[1], c[2]);
    float* q = plane.data() + 5 * i;
    q[0] = c[0];
    q[1] = c[1];
    q[2] = c[2];
    q[3] = l;
    q[4] = l * l;
  }
  fxutil::box_blur_n(plane, w, h, 5, r);
  const auto ri = static_cast<std::int64_t>(r);
  parallel::for_each_index(h, kRowGrain, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      // The boxes are centred r away on each diagonal, so the pixel sits at a corner of each one
      // and the total reach is 2r. Centres outside the window use the mean at its border.
      const std::int64_t xs[4] = {static_cast<std::int64_t>(x) - ri, static_cast<std::int64_t>(x) + ri,
                                  static_cast<std::int64_t>(x) - ri, static_cast<std::int64_t>(x) + ri};
      const std::int64_t ys[4] = {static_cast<std::int64_t>(y) - ri, static_cast<std::int64_t>(y) - ri,
                                  static_cast<std::int64_t>(y) + ri, static_cast<std::int64_t>(y) + ri};
      float best = std::numeric_limits<float>::max();
      float col[3] = {0.0f, 0.0f, 0.0f};
      for (int q = 0; q < 4; ++q) {
        const float* b = plane.data() + 5 * (clamp_index(ys[q], h) * w + clamp_index(xs[q], w));
        // Variance as the mean of the squares minus the square of the mean.
        const float var = b[4] - b[3] * b[3];
        // The strict comparison lets the earlier box win a tie, starting with the upper left. A
        // NaN variance never wins, so if all four are NaN the pixel becomes black.
        if (var < best) {
          best = var;
          col[0] = b[0];
          col[1] = b[1];
          col[2] = b[2];
        }
      }
      float* out = win.at_index(y * w + x);
      out[0] = col[0];
      out[1] = col[1];
      out[2] = col[2];
    }
  });
}

// Adds back the difference from a blurred copy: 0.6 over a blurred 0.5 with amount 0.5 becomes
// 0.65. Results are not clamped and may leave [0, 1].
void unsharp(Win& win, float sigma, float amount) {
  if (amount <= 0.0f) return;
  std::vector<float> blurred = win.px;
  fxutil::gauss_blur_n(blurred, win.width, win.height, 3, sigma);
  for (std::size_t k = 0; k < win.px.size(); ++k) win.px[k] = win.px[k] + (win.px[k] - blurred[k]) * amount;
}

// Box blur along parallel lines with step (dx, dy), in place, on at most the first three channels.
// Its cost per pixel does not grow with the radius. A step of (0, 0) changes nothing, since no
// pixel then counts as the start of a line.
void line_blur(std::span<float> values, std::size_t stride, std::size_t w, std::size_t h, std::int32_t dx,
               std::int32_t dy, std::uint32_t radius) {
  if (w == 0 || h == 0 || radius == 0 || stride == 0) return;
  const std::size_t channels = std::min<std::size_t>(stride, 3);
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < static_cast<std::int64_t>(w) && y < static_cast<std::int64_t>(h);
  };
  const std::int64_t r = radius;
  const double scale = 1.0 / static_cast<double>(2 * r + 1);
  std::vector<std::size_t> points;
  std::vector<double> a;
  for (std::int64_t y0 = 0; y0 < static_cast<std::int64_t>(h); ++y0) {
    for (std::int64_t x0 = 0; x0 < static_cast<std::int64_t>(w); ++x0) {
      // Only a pixel whose predecessor lies outside starts a line, so every pixel is handled once.
      // In a 3 by 3 window with step (1, 1), the top row and left column start five lines.
      if (inside(x0 - dx, y0 - dy)) continue;
      points.clear();
      for (std::int64_t x = x0, y = y0; inside(x, y); x += dx, y += dy)
        points.push_back(static_cast<std::size_t>(x) + w * static_cast<std::size_t>(y));
      const auto n = static_cast<std::int64_t>(points.size());
      for (std::size_t c = 0; c < channels; ++c) {
        a.resize(points.size());
        // Works from a copy of the line, because the running sum still needs old values at places
        // already overwritten.
        for (std::size_t j = 0; j < points.size(); ++j) a[j] = values[points[j] * stride + c];
        // Reads past either end repeat the end value, so the divisor stays 2r + 1 everywhere.
        const auto A = [&](std::int64_t k) { return a[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, n - 1))]; };
        double s = 0.0;
        for (std::int64_t k = -r; k <= r; ++k) s += A(k);
        for (std::int64_t j = 0; j < n; ++j) {
          values[points[static_cast<std::size_t>(j)] * stride + c] = static_cast<float>(s * scale);
          // Slides the window by one: the next value enters and the oldest leaves. For 0, 0, 9, 0
          // with r = 1 the sums are 0, 9, 9, 9 and the output is 0, 3, 3, 3.
          s = s + A(j + r + 1) - A(j - r);
        }
      }
    }
  }
}

// Value noise stretched into streaks: the position is turned to the stroke direction, then divided
// by the length along it and the width across it. Slope 1 runs down to the right and -1 up to the
// right.
float strokes(std::int32_t x, std::int32_t y, std::int32_t slope, std::uint32_t seed, float ls, float ws) {
  const auto sf = static_cast<float>(slope);
  const float n = std::max(std::sqrt(sf * sf + 1.0f), 1e-6f);
  const float ux = 1.0f / n, uy = sf / n;
  const auto xf = static_cast<float>(x), yf = static_cast<float>(y);
  // The lower limits keep the divisors away from zero, and fmax also replaces a NaN length or
  // width by its limit.
  const float u = (ux * xf + uy * yf) / std::fmax(ls, 0.5f);
  const float v = (ux * yf - uy * xf) / std::fmax(ws, 0.3f);
  return noise::value_noise(u, v, seed);
}

// Three octaves of noise at about 1, 2 and 4 times the frequency. The weights add up to 1, so the
// sum keeps the range of a single octave. Changing the seed per octave keeps the layers from
// repeating one pattern.
float fbm(std::uint32_t seed, float x, float y) {
  return (0.57f * noise::value_noise(x, y, seed) + 0.29f * noise::value_noise(2.03f * x, 2.03f * y, seed ^ 81u)) +
         0.14f * noise::value_noise(4.1f * x, 4.1f * y, seed ^ 163u);
}

float weave(float x, float y, float p, float a) {
  const std::int32_t cx = floor_i32(x / p), cy = floor_i32(y / p);
  // Added as unsigned so that large cell numbers wrap instead of overflowing; only the parity is
  // used.
  const auto sum = static_cast<std::uint32_t>(cx) + static_cast<std::uint32_t>(cy);
  // Alternate cells take their profile from y or from x, which makes threads appear to pass over
  // and under each other like a chessboard.
  const float t = (sum & 1u) == 0 ? y : x;
  // A rounded thread: height 0 at the cell's edges and 1 in its middle.
  const float profile = std::sin(kPi * wrap(t, p) / p);
  const float grain = noise::value_noise(x / (0.7f * p), y / (2.0f * p), 97);
  return (1.0f - a) * profile + a * grain;
}

// Finds the nearest site and the distances to the nearest two, with one jittered site per grid
// cell, by searching the point's cell and its eight neighbours.
Voronoi voronoi(std::uint32_t seed, float x, float y, float cell) {
  const std::int32_t cx = floor_i32(x / cell), cy = floor_i32(y / cell);
  Voronoi v{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), x, y};
  for (std::int32_t dj = -1; dj <= 1; ++dj) {
    for (std::int32_t di = -1; di <= 1; ++di) {
      const auto i = static_cast<std::int32_t>(static_cast<std::uint32_t>(cx) + static_cast<std::uint32_t>(di));
      const auto j = static_cast<std::int32_t>(static_cast<std::uint32_t>(cy) + static_cast<std::uint32_t>(dj));
      const float jx = noise::cell_hash(i, j, seed, 11), jy = noise::cell_hash(i, j, seed, 12);
      // The jitter keeps a site between 0.1 and 0.9 of its cell: with cell 10, i = 2 and jx = 0.5,
      // the site is at (2.1 + 0.4) * 10 = 25.
      const float sx = ((static_cast<float>(i) + 0.1f) + 0.8f * jx) * cell;
      const float sy = ((static_cast<float>(j) + 0.1f) + 0.8f * jy) * cell;
      const float ddx = sx - x, ddy = sy - y;
      const float d = std::sqrt(ddx * ddx + ddy * ddy);
      if (d < v.best) {
        // The old best has to move to second before it is replaced, or the runner-up distance
        // would be lost.
        v.second = v.best;
        v.best = d;
        v.site_x = sx;
        v.site_y = sy;
      } else if (d < v.second) {
        v.second = d;
      }
    }
  }
  return v;
}

// Height of a named paper texture at a document position. A larger scale enlarges the pattern, and
// scale must not be zero; texturize passes 0.5 to 2.
float texture(std::string_view name, float x, float y, float scale) {
  const float xs = x / scale, ys = y / scale;
  if (name == "canvas") return weave(xs, ys, 3.5f, 0.18f);
  if (name == "burlap") return weave(xs, ys, 7.0f, 0.35f);
  if (name == "brick") return brick(xs, ys);
  if (name == "sandstone")
    return 0.7f * fbm(93, xs / 7.0f, ys / 7.0f) + 0.3f * noise::cell_hash(sat_i32(xs), sat_i32(ys), 94);
  if (name == "frosted") return fbm(95, xs / 2.5f, ys / 2.5f);
  if (name == "blocks") {
    const float u = wrap(xs, 18.0f) / 18.0f, v = wrap(ys, 18.0f) / 18.0f;
    // A bevelled block: the height rises from 0 at the edge to 1 a quarter of the way in, 4.5 of
    // its 18 units, and stays flat beyond.
    return std::min(1.0f, 4.0f * std::min(std::min(std::min(u, 1.0f - u), v), 1.0f - v));
  }
  if (name == "tinyLens") {
    const float ddx = (wrap(xs, 12.0f) / 12.0f - 0.5f) * 2.0f, ddy = (wrap(ys, 12.0f) / 12.0f - 0.5f) * 2.0f;
    // A half sphere in each 12-unit cell; the inner max makes the corners outside the circle 0
    // instead of the root of a negative number.
    return std::sqrt(std::max(0.0f, 1.0f - (ddx * ddx + ddy * ddy)));
  }
  // An unknown name gives a constant height, so its slope is zero and the relief leaves the
  // picture unchanged.
  return 0.5f;
}

// Unit vector towards the light with y pointing down, so the top is -1. Any name not listed, "top"
// included, is lit from the top.
std::array<float, 2> light_dir(std::string_view name) {
  if (name == "left") return {-1.0f, 0.0f};
  if (name == "right") return {1.0f, 0.0f};
  if (name == "bottom") return {0.0f, 1.0f};
  if (name == "topLeft") return {-kHalfSqrt2, -kHalfSqrt2};
  if (name == "topRight") return {kHalfSqrt2, -kHalfSqrt2};
  if (name == "bottomLeft") return {-kHalfSqrt2, kHalfSqrt2};
  if (name == "bottomRight") return {kHalfSqrt2, kHalfSqrt2};
  return {0.0f, -1.0f};
}

// Brightness of a slope relative to flat ground, which is exactly 1. Light from the left (-1, 0)
// on a normal leaning left by 1 gives 1.41; leaning right by 1 it gives 0. NaN is passed on, and
// run later writes it as 0.
float relief_shade(float nx, float ny, float lx, float ly) {
  const float L = std::sqrt(lx * lx + ly * ly + 1.0f);
  const float D = std::sqrt(nx * nx + ny * ny + 1.0f);
  const float shade = (lx * nx + ly * ny + 1.0f) / (L * D) / (1.0f / L);
  if (std::isnan(shade)) return shade;
  return std::clamp(shade, 0.0f, 2.0f);
}

void texturize(Win& win, std::string_view name, std::string_view light, bool invert, float scaling, float relief) {
  // Written as a negated test so that a NaN relief also leaves the window unchanged.
  if (!(relief > 0.0f)) return;
  float s = scaling / 100.0f;
  if (s < 0.5f) s = 0.5f;
  if (s > 2.0f) s = 2.0f;
  const auto [lx, ly] = light_dir(light);
  const float k = relief / 50.0f * -3.0f;
  const float sign = invert ? -1.0f : 1.0f;
  for (std::size_t i = 0; i < win.size(); ++i) {
    const auto X = static_cast<float>(win.x0 + static_cast<std::int64_t>(i % win.width));
    const auto Y = static_cast<float>(win.y0 + static_cast<std::int64_t>(i / win.width));
    // Slopes come from the texture itself rather than from stored pixels, so relief needs no
    // neighbours in the window and adds nothing to the halo.
    const float gx = sign * (texture(name, X + 1.0f, Y, s) - texture(name, X - 1.0f, Y, s)) * 0.5f;
    const float gy = sign * (texture(name, X, Y + 1.0f, s) - texture(name, X, Y - 1.0f, s)) * 0.5f;
    const float shade = relief_shade(k * gx, k * gy, lx, ly);
    float* c = win.at_index(i);
    c[0] *= shade;
    c[1] *= shade;
    c[2] *= shade;
  }
}

// Converts the whole input, halo included, from the document's colour mode to RGB triples,
// whatever the channel count. Alpha is dropped here; run takes it from the input again when
// writing out.
Win window_of(const image::Image& in, const KernelContext& cx) {
  Win w;
  w.x0 = in.rect.x0;
  w.y0 = in.rect.y0;
  w.x1 = in.rect.x1;
  w.y1 = in.rect.y1;
  w.width = in.width();
  w.height = in.height();
  const std::size_t n = in.channels;
  const PixelFormat format{cx.mode, SampleType::F32, cx.alpha};
  const std::size_t groups = n == 0 ? 0 : in.samples.size() / n;
  w.px.resize(3 * groups);
  for (std::size_t g = 0; g < groups; ++g) {
    const auto rgba = to_rgba(format, std::span<const float>(in.samples.data() + g * n, n));
    w.px[3 * g] = rgba[0];
    w.px[3 * g + 1] = rgba[1];
    w.px[3 * g + 2] = rgba[2];
  }
  return w;
}

void apply(const GalleryEffect& e, Win& w, const KernelContext& cx) {
  // A filter whose table row has no arm leaves the window as it is.
  if (const artistic::ApplyArm arm = artistic::row(e.filter).apply) arm(e, w, cx);
}

std::vector<float> run(std::span<const GalleryEffect> effects, const image::Image& in, const Rect& rect,
                       const KernelContext& cx) {
  // With no input area or no effects, the requested part of the input is returned unchanged,
  // without a round trip through RGB.
  if (in.rect.x0 >= in.rect.x1 || in.rect.y0 >= in.rect.y1 || effects.empty()) return in.crop(rect);
  const std::size_t n = in.channels;
  if (n == 0) return in.crop(rect);
  Win w = window_of(in, cx);
  if (w.size() == 0) return in.crop(rect);
  for (const GalleryEffect& e : effects) apply(e, w, cx);
  // The output starts as the cropped input, so the alpha read below is the original one.
  std::vector<float> out = in.crop(rect);
  const PixelFormat format{cx.mode, SampleType::F32, cx.alpha};
  const auto rw = static_cast<std::size_t>(rect.width());
  const std::size_t pixels = n == 0 ? 0 : out.size() / n;
  // A NaN colour (from a NaN setting) is written as 0: nothing non-finite reaches a layer.
  const auto clamp_out = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
  std::array<float, 8> back{};
  for (std::size_t k = 0; k < pixels; ++k) {
    const std::int32_t x = rect.x0 + static_cast<std::int32_t>(k % rw);
    const std::int32_t y = rect.y0 + static_cast<std::int32_t>(k / rw);
    // The window is larger than the rectangle by the halo, so pixels are looked up by document
    // position rather than by index.
    const Rgb c = w.at(x, y);
    float* px = out.data() + k * n;
    const float a = cx.alpha ? px[n - 1] : 1.0f;
    const std::size_t got = from_rgba_into(format, {clamp_out(c[0]), clamp_out(c[1]), clamp_out(c[2]), a}, back);
    std::copy_n(back.begin(), std::min(got, n), px);
    // Alpha is the last channel and is put back after the copy, so the encoder's output cannot
    // alter it.
    if (cx.alpha) px[n - 1] = a;
  }
  return out;
}

}  // namespace brevanto::artistic_fx
