#include "algo/lens/lens.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/parallel.hpp"
#include "color/pixel.hpp"

namespace brevanto::lens {

// ---- The model ----------------------------------------------------------------------------

LensMap::LensMap(const LensSettings& st, const Rect& rect) {
  cx = (double(rect.x0) + double(rect.x1)) / 2.0;
  cy = (double(rect.y0) + double(rect.y1)) / 2.0;
  const double w = rect.x1 > rect.x0 ? double(rect.x1) - rect.x0 : 0.0;
  const double h = rect.y1 > rect.y0 ? double(rect.y1) - rect.y0 : 0.0;
  radius = std::max(std::hypot(w, h), 2.0) / 2.0;
  const LensProfile* p = st.profile ? &*st.profile : nullptr;
  const bool dist = p != nullptr && st.correct_distortion;
  const bool ca = p != nullptr && st.correct_ca;
  const bool vig = p != nullptr && st.correct_vignette;
  k1 = (dist ? p->k1 : 0.0) - st.distortion / 100.0 * 0.25;
  k2 = dist ? p->k2 : 0.0;
  p1 = dist ? p->p1 : 0.0;
  p2 = dist ? p->p2 : 0.0;
  cr = (ca ? p->ca_red : 0.0) - 4e-5 * st.red_cyan;
  cb = (ca ? p->ca_blue : 0.0) - 4e-5 * st.blue_yellow;
  vig1 = vig ? p->vig1 : 0.0;
  vig2 = vig ? p->vig2 : 0.0;
  vig3 = vig ? p->vig3 : 0.0;
  amount = st.vignette_amount / 100.0;
  midpoint = std::clamp(st.vignette_midpoint, 0.0, 100.0) / 100.0;
  perspective = {1, 0, 0, 0, 1, 0, st.horizontal / 200.0, st.vertical / 200.0, 1};
  const double a = st.angle * std::numbers::pi / 180.0;
  sin_a = std::sin(a);
  cos_a = std::cos(a);
  s = std::clamp(st.scale / 100.0, 0.05, 20.0);
}

std::optional<LensSample> LensMap::sample(double x, double y) const {
  // Divisions by exactly 1 (no scale, no perspective) are left out: they change nothing.
  const double xs = s == 1.0 ? x - cx : (x - cx) / s, ys = s == 1.0 ? y - cy : (y - cy) / s;
  double u = (xs * cos_a + ys * sin_a) / radius;
  double v = (ys * cos_a - xs * sin_a) / radius;
  const double w = 1.0 + perspective[6] * u + perspective[7] * v;
  if (w <= 0.05) return std::nullopt;
  if (w != 1.0) {
    u /= w;
    v /= w;
  }
  const double r2 = u * u + v * v;
  const double radial = 1.0 + k1 * r2 + k2 * r2 * r2;
  const double xd = u * radial + 2.0 * p1 * u * v + p2 * (r2 + 2.0 * u * u);
  const double yd = v * radial + p1 * (r2 + 2.0 * v * v) + 2.0 * p2 * u * v;
  const double rd2 = xd * xd + yd * yd;
  const double falloff = std::max(1.0 + vig1 * rd2 + vig2 * rd2 * rd2 + vig3 * rd2 * rd2 * rd2, 0.05);
  // With no vignette amount the ramp's factor is 2^0, exactly 1.
  double boost = 1.0;
  if (amount != 0.0) {
    const double t0 = (1.0 - midpoint) * 0.9;
    const double e = std::clamp((std::sqrt(rd2) - t0) / (1.0 - t0 + 1e-9), 0.0, 1.0);
    const double ramp = e * e * (3.0 - 2.0 * e);
    boost = std::exp2(amount * 1.5 * ramp);
  }
  LensSample out;
  out.gain = static_cast<float>(boost / falloff);
  out.x = cx + radius * xd;
  out.y = cy + radius * yd;
  out.rx = cx + radius * xd * (1.0 + cr);
  out.ry = cy + radius * yd * (1.0 + cr);
  out.bx = cx + radius * xd * (1.0 + cb);
  out.by = cy + radius * yd * (1.0 + cb);
  return out;
}

namespace {

bool fits(const LensSettings& settings, const Rect& rect, double scale) {
  LensSettings trial = settings;
  trial.scale = scale;
  const LensMap map(trial, rect);
  const double X0 = rect.x0, Y0 = rect.y0, X1 = rect.x1, Y1 = rect.y1;
  const auto inside = [&](double x, double y) {
    const std::optional<LensSample> s = map.sample(x, y);
    return s && s->x >= X0 - 0.5 && s->x <= X1 + 0.5 && s->y >= Y0 - 0.5 && s->y <= Y1 + 0.5;
  };
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    const double x = X0 + t * (X1 - X0), y = Y0 + t * (Y1 - Y0);
    if (!inside(x, Y0) || !inside(x, Y1) || !inside(X0, y) || !inside(X1, y)) return false;
  }
  return true;
}

}  // namespace

double auto_scale(const LensSettings& settings, const Rect& rect) {
  const double s0 = settings.scale;
  if (fits(settings, rect, s0)) return s0;
  double hi = s0;
  while (hi < 400.0) {
    hi *= 1.25;
    if (fits(settings, rect, hi) || hi >= 400.0) break;
  }
  double lo = s0;
  for (int i = 0; i < 30; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (fits(settings, rect, mid)) hi = mid;
    else lo = mid;
  }
  return hi;
}

LensProfile generic_profile(double f) {
  struct Row {
    double focal, k1, k2, vig1, vig2;
  };
  static constexpr Row kRows[] = {{12, -0.16, 0.04, -0.6, 0.15},   {16, -0.11, 0.025, -0.5, 0.12},
                                  {24, -0.06, 0.012, -0.38, 0.08}, {35, -0.025, 0.004, -0.28, 0.05},
                                  {50, 0, 0, -0.22, 0.04},         {85, 0.012, 0, -0.16, 0.02},
                                  {200, 0.02, 0, -0.1, 0.01}};
  const double F = std::isnan(f) ? 12.0 : std::clamp(f, 12.0, 200.0);
  std::size_t i = 0;
  while (i < 5 && kRows[i + 1].focal < F) ++i;
  const Row& a = kRows[i];
  const Row& b = kRows[i + 1];
  const double t = (std::log(F) - std::log(a.focal)) / (std::log(b.focal) - std::log(a.focal));
  LensProfile p;
  p.k1 = a.k1 + (b.k1 - a.k1) * t;
  p.k2 = a.k2 + (b.k2 - a.k2) * t;
  p.vig1 = a.vig1 + (b.vig1 - a.vig1) * t;
  p.vig2 = a.vig2 + (b.vig2 - a.vig2) * t;
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::isfinite(f) ? f : 0.0);
  p.name = std::string("Generic Lens (") + text + " mm equivalent)";
  return p;
}

// ---- The remapping ------------------------------------------------------------------------

namespace {

constexpr std::int32_t kBlock = kTileSize / 2;

struct Setup {
  PixelFormat src, dst;
  std::size_t n = 0;        // colour channels
  std::size_t ns = 0;       // source channels
  std::size_t nd = 0;       // destination channels
  bool rgb_like = false;
  bool float_out = false;
  std::vector<float> edge;  // the edge pixel, nd values
  LensEdge::Kind kind = LensEdge::Kind::Transparency;
  Rect bounds;
};

// The Catmull-Rom weights (a = -0.5) of fraction t.
inline void weights(float t, float w[4]) {
  const float t2 = t * t, t3 = t2 * t;
  w[0] = -0.5f * t3 + t2 - 0.5f * t;
  w[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
  w[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
  w[3] = 0.5f * t3 - 0.5f * t2;
}

struct Window {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::size_t ns = 0;  // floats per pixel: the source's channels, or 4 for a padded RGB
  const float* px = nullptr;
};

// Where the 4 × 4 taps around (px, py) lie: the fractions' weights and the first tap's
// column and row (before the window's clamping). A position that is not a number reads the
// bounds' first pixel rather than nothing.
struct Taps {
  float wc[4], wr[4];
  std::int64_t i = 0, j = 0;  // the tap at offset (1, 1)
};

inline Taps taps(const Setup& su, double px, double py) {
  const double u = std::isnan(px) ? double(su.bounds.x0)
                                  : std::clamp(px - 0.5, double(su.bounds.x0), double(su.bounds.x1) - 1.0);
  const double v = std::isnan(py) ? double(su.bounds.y0)
                                  : std::clamp(py - 0.5, double(su.bounds.y0), double(su.bounds.y1) - 1.0);
  // u and v lie inside the bounds: truncation corrected for negatives is their floor.
  Taps t;
  t.i = static_cast<std::int64_t>(u);
  t.j = static_cast<std::int64_t>(v);
  t.i -= double(t.i) > u ? 1 : 0;
  t.j -= double(t.j) > v ? 1 : 0;
  const double fi = double(t.i), fj = double(t.j);
  weights(static_cast<float>(u - fi), t.wc);
  weights(static_cast<float>(v - fj), t.wr);
  return t;
}

// Σ w_row·w_col·window over the 4 × 4 taps around (px, py), for channels [c0, c1).
inline void interp(const Setup& su, const Window& win, double px, double py, std::size_t c0, std::size_t c1,
                   float* out) {
  const Taps t = taps(su, px, py);
  std::int64_t cols[4], rows[4];
  for (int k = 0; k < 4; ++k) {
    cols[k] = std::clamp<std::int64_t>(t.i - 1 + k, win.x0, win.x1 - 1) - win.x0;
    rows[k] = std::clamp<std::int64_t>(t.j - 1 + k, win.y0, win.y1 - 1) - win.y0;
  }
  const std::int64_t ww = win.x1 - win.x0;
  for (std::size_t c = c0; c < c1; ++c) out[c] = 0.0f;
  for (int r = 0; r < 4; ++r) {
    const float* row = win.px + static_cast<std::size_t>(rows[r] * ww) * win.ns;
    for (int k = 0; k < 4; ++k) {
      const float w = t.wr[r] * t.wc[k];
      const float* p = row + static_cast<std::size_t>(cols[k]) * win.ns;
      for (std::size_t c = c0; c < c1; ++c) out[c] += w * p[c];
    }
  }
}

// Four channels at once, as one vector of four floats.
typedef float Quad __attribute__((vector_size(16)));

inline Quad load(const float* p) {
  Quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}

// The four Catmull-Rom weights of fraction t as one vector (Horner's form of `weights`).
inline Quad quad_weights(float t) {
  const Quad a3{-0.5f, 1.5f, -1.5f, 0.5f}, a2{1.0f, -2.5f, 2.0f, -0.5f}, a1{-0.5f, 0.0f, 0.5f, 0.0f},
      a0{0.0f, 1.0f, 0.0f, 0.0f};
  return ((a3 * t + a2) * t + a1) * t + a0;
}

// One row of four taps weighted by the columns' weights, summed pairwise.
inline Quad row4(const float* p0, const float* p1, const float* p2, const float* p3, const Quad& wc) {
  return (wc[0] * load(p0) + wc[1] * load(p1)) + (wc[2] * load(p2) + wc[3] * load(p3));
}

// The 4 × 4 Catmull-Rom sum of all four channels of a window of four floats per pixel,
// separably: each row's taps by the column weights, then the rows by the row weights,
// the weights found once for all channels and no clamping of the taps where all sixteen
// lie inside the window. The sums are pairwise, so that they do not wait on each other.
[[gnu::always_inline]] inline Quad interp4(const Setup& su, const Window& win, double px, double py) {
  const double u = std::isnan(px) ? double(su.bounds.x0)
                                  : std::clamp(px - 0.5, double(su.bounds.x0), double(su.bounds.x1) - 1.0);
  const double v = std::isnan(py) ? double(su.bounds.y0)
                                  : std::clamp(py - 0.5, double(su.bounds.y0), double(su.bounds.y1) - 1.0);
  // u and v lie inside the bounds: truncation corrected for negatives is their floor.
  std::int64_t i = static_cast<std::int64_t>(u), j = static_cast<std::int64_t>(v);
  i -= double(i) > u ? 1 : 0;
  j -= double(j) > v ? 1 : 0;
  const Quad wc = quad_weights(static_cast<float>(u - double(i)));
  const Quad wr = quad_weights(static_cast<float>(v - double(j)));
  const std::int64_t ww = win.x1 - win.x0;
  Quad h[4];
  if (i - 1 >= win.x0 && i + 2 < win.x1 && j - 1 >= win.y0 && j + 2 < win.y1) {
    const float* p = win.px + static_cast<std::size_t>((j - 1 - win.y0) * ww + (i - 1 - win.x0)) * 4;
    const std::size_t stride = static_cast<std::size_t>(ww) * 4;
    for (int r = 0; r < 4; ++r, p += stride) h[r] = row4(p, p + 4, p + 8, p + 12, wc);
  } else {
    std::size_t cols[4];
    for (int k = 0; k < 4; ++k)
      cols[k] = static_cast<std::size_t>(std::clamp<std::int64_t>(i - 1 + k, win.x0, win.x1 - 1) - win.x0) * 4;
    for (int r = 0; r < 4; ++r) {
      const std::int64_t y = std::clamp<std::int64_t>(j - 1 + r, win.y0, win.y1 - 1) - win.y0;
      const float* p = win.px + static_cast<std::size_t>(y * ww) * 4;
      h[r] = row4(p + cols[0], p + cols[1], p + cols[2], p + cols[3], wc);
    }
  }
  return (wr[0] * h[0] + wr[1] * h[1]) + (wr[2] * h[2] + wr[3] * h[3]);
}

template <class Map>
std::vector<float> render_block(const Surface& source, const Setup& su, const Rect& block, const Map& map) {
  const auto W = static_cast<std::size_t>(block.width()), H = static_cast<std::size_t>(block.height());
  std::vector<float> out(W * H * su.nd);
  std::vector<LensSample> samples(W * H);
  std::vector<std::uint8_t> present(W * H, 0);
  double mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
  bool any = false;
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      const std::optional<LensSample> s = map(block.x0 + double(x) + 0.5, block.y0 + double(y) + 0.5);
      if (!s) continue;
      const std::size_t k = y * W + x;
      samples[k] = *s;
      // A position that is not a number takes no part in the window; its taps are clamped.
      for (auto [px, py] : {std::pair{s->x, s->y}, std::pair{s->rx, s->ry}, std::pair{s->bx, s->by}}) {
        if (std::isnan(px) || std::isnan(py)) continue;
        mnx = std::min(mnx, px), mxx = std::max(mxx, px), mny = std::min(mny, py), mxy = std::max(mxy, py);
      }
      present[k] = 1;
      any = true;
    }
  const auto fill_edge = [&](std::size_t k) { std::copy(su.edge.begin(), su.edge.end(), out.begin() + k * su.nd); };
  if (!any) {
    for (std::size_t k = 0; k < W * H; ++k) fill_edge(k);
    return out;
  }
  const Rect& b = su.bounds;
  const auto lo = [](double v, std::int32_t a, std::int32_t z) {
    return std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(std::floor(v) - 3.0, double(a), double(z)))
                            : (v > 0 ? z : a);
  };
  const auto hi = [](double v, std::int32_t a, std::int32_t z) {
    return std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(std::ceil(v) + 4.0, double(a), double(z)))
                            : (v > 0 ? z : a);
  };
  if (!std::isfinite(mnx)) mnx = b.x0, mxx = b.x0, mny = b.y0, mxy = b.y0;
  Window win;
  win.x0 = lo(mnx, b.x0, b.x1);
  win.x1 = hi(mxx, b.x0, b.x1);
  win.y0 = lo(mny, b.y0, b.y1);
  win.y1 = hi(mxy, b.y0, b.y1);
  win.ns = su.ns;
  if (win.x0 >= win.x1 || win.y0 >= win.y1) {
    if (su.kind != LensEdge::Kind::EdgeExtension) {
      for (std::size_t k = 0; k < W * H; ++k) fill_edge(k);
      return out;
    }
    // Every position lies beyond the bounds: a window of the nearest edge pixels.
    if (win.x0 >= win.x1) {
      if (win.x0 >= b.x1) win.x0 = b.x1 - 1, win.x1 = b.x1;
      else win.x0 = b.x0, win.x1 = b.x0 + 1;
    }
    if (win.y0 >= win.y1) {
      if (win.y0 >= b.y1) win.y0 = b.y1 - 1, win.y1 = b.y1;
      else win.y0 = b.y0, win.y1 = b.y0 + 1;
    }
  }
  std::vector<float> pixels = source.read_region(Rect{win.x0, win.y0, win.x1, win.y1});
  const bool src_alpha = su.src.alpha;
  if (src_alpha)
    for (std::size_t p = 0; p < pixels.size(); p += su.ns)
      for (std::size_t c = 0; c < su.n; ++c) pixels[p + c] *= pixels[p + su.n];
  // Three channels are padded to four, so that every pixel is read as one vector.
  const bool quad = su.ns == 3 || su.ns == 4;
  if (su.ns == 3) {
    std::vector<float> padded(pixels.size() / 3 * 4, 0.0f);
    for (std::size_t p = 0, q = 0; p < pixels.size(); p += 3, q += 4)
      padded[q] = pixels[p], padded[q + 1] = pixels[p + 1], padded[q + 2] = pixels[p + 2];
    pixels = std::move(padded);
    win.ns = 4;
  }
  win.px = pixels.data();

  const bool fill = su.kind == LensEdge::Kind::FillColor;
  const bool dst_alpha = su.dst.alpha;
  const float ea = dst_alpha ? su.edge[su.nd - 1] : 1.0f;
  const ColorMode mode = su.src.mode;
  float v[8];
  for (std::size_t k = 0; k < W * H; ++k) {
    if (!present[k]) {
      fill_edge(k);
      continue;
    }
    const LensSample& s = samples[k];
    float coverage = 1.0f;
    if (su.kind != LensEdge::Kind::EdgeExtension) {
      const double cxv = std::clamp(std::min(s.x - b.x0, double(b.x1) - s.x) + 0.5, 0.0, 1.0);
      const double cyv = std::clamp(std::min(s.y - b.y0, double(b.y1) - s.y) + 0.5, 0.0, 1.0);
      coverage = static_cast<float>((std::isnan(cxv) ? 0.0 : cxv) * (std::isnan(cyv) ? 0.0 : cyv));
    }
    const bool split = su.rgb_like && (s.rx != s.x || s.ry != s.y || s.bx != s.x || s.by != s.y);
    Quad q{};
    if (quad) {
      q = interp4(su, win, s.x, s.y);
      if (split) {
        // Red and blue come from their own positions.
        const Quad red = interp4(su, win, s.rx, s.ry), blue = interp4(su, win, s.bx, s.by);
        q = Quad{red[0], q[1], blue[2], q[3]};
      }
      std::memcpy(v, &q, sizeof q);
    } else if (split) {
      // Red and blue come from their own positions: the main one gives green and alpha
      // (its blue is then replaced).
      interp(su, win, s.x, s.y, 1, su.ns, v);
      interp(su, win, s.rx, s.ry, 0, 1, v);
      interp(su, win, s.bx, s.by, 2, 3, v);
    } else {
      interp(su, win, s.x, s.y, 0, su.ns, v);
    }
    const float alpha = src_alpha ? std::clamp(quad ? q[3] : v[su.n], 0.0f, 1.0f) : 1.0f;
    const float g = s.gain;
    float* o = out.data() + k * su.nd;
    if (quad && su.n == 3 && mode != ColorMode::Cmyk && mode != ColorMode::Lab) {
      // The three colour channels at once, as the loop below does each.
      Quad value = q;
      if (src_alpha) value = alpha > 1e-6f ? value / alpha : Quad{0.0f, 0.0f, 0.0f, 0.0f};
      value = value * g;
      if (!su.float_out) {
        value = value < 0.0f ? Quad{0.0f, 0.0f, 0.0f, 0.0f} : value;
        value = 1.0f < value ? Quad{1.0f, 1.0f, 1.0f, 1.0f} : value;
      }
      o[0] = value[0], o[1] = value[1], o[2] = value[2];
    } else
    for (std::size_t c = 0; c < su.n; ++c) {
      float value = v[c];
      if (src_alpha) value = alpha > 1e-6f ? value / alpha : 0.0f;
      if (mode == ColorMode::Cmyk) value = 1.0f - g * (1.0f - value);
      else if (mode == ColorMode::Lab) value = c == 0 ? value * g : value;
      else value = value * g;
      if (!su.float_out) value = std::clamp(value, 0.0f, 1.0f);
      o[c] = value;
    }
    float a = coverage * alpha;
    if (coverage < 1.0f && fill) {
      const float own = coverage * alpha;
      a = own + (1.0f - coverage) * ea;
      for (std::size_t c = 0; c < su.n; ++c)
        o[c] = a > 1e-6f ? (own * o[c] + (1.0f - coverage) * ea * su.edge[c]) / a : 0.0f;
    }
    if (dst_alpha) o[su.nd - 1] = a;
  }
  return out;
}

template <class Map>
Surface remap_with(const Surface& source, const Rect& bounds, const Rect& dest, const LensEdge& edge,
                   const Map& mapping) {
  Setup su;
  su.src = source.format;
  su.dst = source.format;
  su.dst.alpha = source.format.alpha || edge.kind == LensEdge::Kind::Transparency;
  su.n = channels(source.format.mode);
  su.ns = su.src.channels();
  su.nd = su.dst.channels();
  su.rgb_like = source.format.mode == ColorMode::Rgb || source.format.mode == ColorMode::Indexed;
  su.float_out = source.format.sample == SampleType::F32;
  su.kind = edge.kind;
  su.bounds = bounds;
  su.edge = edge.kind == LensEdge::Kind::FillColor ? from_rgba(su.dst, edge.color) : std::vector<float>(su.nd, 0.0f);
  Surface result(su.dst);
  if (dest.is_empty() || bounds.is_empty()) return result;
  // One block per surface tile the destination meets, rendered, written and pruned by one
  // pool task into a surface of its own, whose tile the calling thread then stores; the
  // tiles go in groups so that memory stays at one group's blocks. The result does not
  // depend on the blocks: every tap is clamped to the bounds, whichever block reads it.
  std::vector<TileCoord> coords;
  for (const TileCoord c : dest.tiles()) coords.push_back(c);
  const std::size_t group = std::max<std::size_t>(1, 4 * parallel::concurrency());
  for (std::size_t g0 = 0; g0 < coords.size(); g0 += group) {
    const std::size_t g1 = std::min(coords.size(), g0 + group);
    std::vector<std::optional<TileRef>> done(g1 - g0);
    parallel::for_each_index(g1 - g0, 1, [&](std::size_t i) {
      const TileCoord c = coords[g0 + i];
      // In quarters, so that a quarter's samples and source window stay in the cache.
      const Rect tile = Rect::intersect(c.rect(), dest);
      Surface one(su.dst);
      for (const Rect block : tile.grid(kBlock)) one.write_region(block, render_block(source, su, block, mapping));
      one.prune();
      if (const TileRef* kept = one.tiles.find(c)) done[i] = *kept;
    });
    for (std::size_t i = 0; i < done.size(); ++i)
      if (done[i]) result.put_tile(coords[g0 + i], std::move(*done[i]));
  }
  return result;
}

}  // namespace

Surface remap(const Surface& source, const Rect& bounds, const Rect& dest, const LensEdge& edge,
              const LensMapping& mapping) {
  return remap_with(source, bounds, dest, edge, mapping);
}

Surface correct(const Surface& source, const Rect& rect, const LensSettings& settings) {
  const LensMap map(settings, rect);
  return remap_with(source, rect, rect, settings.edge, [&map](double x, double y) { return map.sample(x, y); });
}

}  // namespace brevanto::lens
