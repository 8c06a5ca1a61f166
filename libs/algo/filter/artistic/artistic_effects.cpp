// The Artistic group of the Filter Gallery: Colored Pencil to Watercolor, one arm each
// (Dry Brush and Fresco share one). Each arm reads its settings from the effect record and
// rewrites the working window in place; values may leave [0, 1] until the runner clamps
// after the whole stack. Noise is keyed by document position and a fixed seed per effect.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/artistic/catalogue.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"

namespace brevanto::artistic::arms {

using artistic_fx::clamp01;
using artistic_fx::fbm;
using artistic_fx::grad_mag;
using artistic_fx::kuwahara;
using artistic_fx::smoothstep;
using artistic_fx::strokes;
using artistic_fx::trunc_u;
using artistic_fx::unsharp;
using artistic_fx::Win;

namespace {

// Pixels are stored row by row, so the remainder by the width is the column. The sum is signed
// because a window can start left of the document: x0 = -8, width 100 and i = 205 give column 5
// and document x = -3.
std::int32_t doc_x(const Win& w, std::size_t i) {
  return static_cast<std::int32_t>(w.x0 + static_cast<std::int64_t>(i % w.width));
}
std::int32_t doc_y(const Win& w, std::size_t i) {
  return static_cast<std::int32_t>(w.y0 + static_cast<std::int64_t>(i / w.width));
}
float lum_of(const float* c) { return artistic_fx::lum(c[0], c[1], c[2]); }
float hash(std::int32_t x, std::int32_t y, std::uint32_t seed) { return noise::cell_hash(x, y, seed); }
// Rounds to steps of 1 / levels, which makes levels + 1 values when levels is whole: with 4
// levels, 0.6 becomes 2.4, then 2, then 0.5. The callers keep levels at 1 or more, so the division
// is defined.
float quantise(float c, float levels) { return std::round(clamp01(c) * levels) / levels; }

}  // namespace

// Works out a pencil coverage for each pixel and mixes from tinted paper to slightly darkened
// picture colour by it. Luminance and gradient are taken before the loop because the loop
// overwrites the pixels they come from.
void colored_pencil(const GalleryEffect& e, Win& w, const KernelContext&) {
  const std::vector<float> L = w.lum();
  const std::vector<float> G = grad_mag(L, w.width, w.height);
  const float f = e.get("paperBrightness") * 0.3f / 50.0f + 0.7f;
  const float paper[3] = {e.background[0] * f, e.background[1] * f, e.background[2] * f};
  const float p = e.get("strokePressure") / 15.0f + 0.55f;
  const float width = e.get("pencilWidth");
  const float ls = width * 3.0f + 5.0f, ws = width * 0.45f + 0.5f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::int32_t X = doc_x(w, i), Y = doc_y(w, i);
    const float d = 1.0f - L[i];
    const float k = p * d + 3.0f * G[i];
    const float s1 = strokes(X, Y, 1, 11, ls, ws);
    // The second, crossing stroke direction fades in with darkness: none below 0.3, full from 0.8,
    // so light areas are hatched one way only.
    const float s2 = strokes(X, Y, -1, 12, ls, ws) * smoothstep(0.3f, 0.8f, d);
    const float m = std::max(s1, s2);
    // The stroke value moves coverage by up to 0.8. With k = 0.5, a full stroke (m = 1) gives
    // 0.75, while a gap (m = 0) gives -0.05, clamped to bare paper.
    const float a = clamp01(k - 0.8f * (1.0f - m) + 0.25f);
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = paper[ch] + (0.88f * c[ch] - paper[ch]) * a;
  }
}

// Blurs away small detail, snaps luminance to a few steps while keeping the channel ratios, then
// rounds each channel on a finer scale.
void cutout(const GalleryEffect& e, Win& w, const KernelContext&) {
  const float sigma = e.get("edgeSimplicity") * (e.get("edgeFidelity") * -0.3f + 1.1f) + 0.5f;
  fxutil::gauss_blur_n(w.px, w.width, w.height, 3, sigma);
  const float N = std::round(e.get("numberOfLevels"));
  // N luminance levels need N - 1 steps; the lower bound of 1 keeps a single level from dividing
  // by zero. Four levels give Lk = 3 and Lc = 7.
  const float Lk = std::max(N - 1.0f, 1.0f), Lc = std::max(2.0f * N - 1.0f, 1.0f);
  for (std::size_t i = 0; i < w.size(); ++i) {
    float* c = w.at_index(i);
    // The floor avoids dividing by zero for black, whose q then rounds to 0 and leaves the pixel
    // black.
    const float l = std::max(lum_of(c), 0.0001f);
    const float q = std::round(Lk * std::min(l, 1.0f)) / Lk;
    const float s = q / l;
    // With N = 4, a channel of 0.6 in a pixel of luminance 0.6 is scaled by 1.11 to 0.667, then
    // 4.67 rounds to 5 and gives 5 / 7 = 0.714.
    for (int ch = 0; ch < 3; ++ch) c[ch] = std::round(clamp01(c[ch] * s) * Lc) / Lc;
  }
}

// One body serves both effects, told apart by the record's filter. Fresco sharpens harder and adds
// a contrast curve and dark edges; its gradient is measured on the sharpened picture before the
// loop changes it.
void dry_brush_fresco(const GalleryEffect& e, Win& w, const KernelContext&) {
  const bool fresco = e.filter == GalleryFilter::Fresco;
  kuwahara(w, trunc_u(e.get("brushSize")) + 1);
  unsharp(w, 1.0f, fresco ? 0.9f : 0.5f);
  std::vector<float> G;
  if (fresco) G = grad_mag(w.lum(), w.width, w.height);
  const float levels = std::max(e.get("brushDetail") + 2.0f, 1.0f);
  // The noise swings half of amp either way: texture 1 gives amp 0.02, texture 3 gives 0.12.
  const float amp = (e.get("texture") - 1.0f) * 0.05f + 0.02f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float n = amp * (hash(doc_x(w, i), doc_y(w, i), 21) - 0.5f);
    float* c = w.at_index(i);
    // Keeping 40% of the smooth value softens the jumps between quantised steps.
    for (int ch = 0; ch < 3; ++ch) c[ch] = 0.4f * c[ch] + 0.6f * quantise(c[ch], levels) + n;
    if (fresco) {
      const float shade = 1.0f - 0.6f * clamp01(2.5f * G[i]);
      // The clamp must come before the power, since a negative base with a fractional exponent
      // gives NaN.
      for (int ch = 0; ch < 3; ++ch) c[ch] = std::pow(clamp01((c[ch] - 0.5f) * 1.3f + 0.45f), 1.15f) * shade;
    }
  }
}

void film_grain(const GalleryEffect& e, Win& w, const KernelContext&) {
  const float highlight = e.get("highlightArea");
  const float g = e.get("grain") / 20.0f;
  // Start of the highlight ramp: an area of 20 starts it at luminance 0.25, an area of 10 at
  // 0.625.
  const float t0 = highlight / -20.0f * 0.75f + 1.0f;
  // The lift towards white falls as intensity rises: 1 at intensity 0, 0.4 at intensity 10.
  const float k = e.get("intensity") / -10.0f * 0.6f + 1.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    float* c = w.at_index(i);
    const float l = lum_of(c);
    // The last factor shapes grain by tone: it is 1.0 at luminance 0.5 and drops to 0.3 at black
    // and white.
    const float n = (hash(doc_x(w, i), doc_y(w, i), 31) - 0.5f) * g * 0.5f * (2.8f * l * (1.0f - l) + 0.3f);
    for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + n;
    if (highlight > 0.0f) {
      // Uses the luminance read before the grain was added, so the noise does not shift the
      // highlight mask.
      const float s = smoothstep(t0, 1.02f, l);
      for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + (1.0f - c[ch]) * k * s;
    }
  }
}

// Replaces the picture's own colours with a foreground-to-background ramp by luminance, then
// screens the glow colour over it through a blurred luminance mask. L stays sharp for the ramp;
// only the copy M is inverted and blurred.
void neon_glow(const GalleryEffect& e, Win& w, const KernelContext&) {
  const std::vector<float> L = w.lum();
  const float size = e.get("glowSize");
  std::vector<float> M = L;
  if (size < 0.0f)
    for (float& m : M) m = 1.0f - m;
  fxutil::gauss_blur_n(M, w.width, w.height, 1, std::fabs(size) * 0.6f + 0.5f);
  const float b = e.get("glowBrightness") / 50.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float g = 2.0f * b * clamp01(1.2f * M[i]);
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) {
      const float base = e.foreground[ch] + (e.background[ch] - e.foreground[ch]) * L[i];
      // Screen blend: a base of 0.5 under a glow of 0.5 gives 1 - 0.5 * 0.5 = 0.75, so the glow
      // can only lighten a base below 1.
      c[ch] = 1.0f - (1.0f - base) * (1.0f - clamp01(e.color[ch] * g));
    }
  }
}

// Smooths, then sharpens or blurs according to the brush type, and ends with a speckle pass for
// the rough and sparkle types only.
void paint_daubs(const GalleryEffect& e, Win& w, const KernelContext&) {
  const std::string_view option = e.choice("brushType");
  kuwahara(w, artistic_fx::daubs_radius(e));
  const float a = e.get("sharpness") / 40.0f;
  // The rough and sparkle types take the last branch, as does any name not tested here. At
  // sharpness 40 the amounts are 4 for wideSharp and 2.5 for that branch.
  if (option == "wideSharp")
    unsharp(w, 1.5f, 4.0f * a);
  else if (option == "wideBlurry")
    fxutil::gauss_blur_n(w.px, w.width, w.height, 3, 1.5f);
  else
    unsharp(w, 1.2f, 2.5f * a);
  const bool light = option == "lightRough", dark = option == "darkRough", sparkle = option == "sparkle";
  if (!light && !dark && !sparkle) return;
  std::vector<float> G;
  if (sparkle) G = grad_mag(w.lum(), w.width, w.height);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::int32_t X = doc_x(w, i), Y = doc_y(w, i);
    float* c = w.at_index(i);
    if (sparkle) {
      // Sparkles need both an edge and luck: the gradient term is 0 on flat areas, and a hash
      // below 0.75 adds nothing.
      const float add = 0.8f * clamp01(4.0f * G[i]) * smoothstep(0.75f, 0.95f, hash(X, Y, 42));
      for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + add;
      continue;
    }
    // Halving the coordinates makes the noise features twice as large. Only the part above 0.5
    // acts below: f = 0.7 adds 0.07 for lightRough or multiplies by 0.86 for darkRough.
    const float f = fbm(41, static_cast<float>(X) * 0.5f, static_cast<float>(Y) * 0.5f);
    for (int ch = 0; ch < 3; ++ch)
      c[ch] = light ? c[ch] + 0.35f * std::max(f - 0.5f, 0.0f) : c[ch] * (1.0f - 0.7f * std::max(f - 0.5f, 0.0f));
  }
}

void palette_knife(const GalleryEffect& e, Win& w, const KernelContext&) {
  // The size goes to kuwahara without the extra 1 that Dry Brush and Sponge add, and palette_knife
  // in the aprons leaves it out too.
  kuwahara(w, trunc_u(std::max(e.get("strokeSize") / 3.0f, 1.0f)));
  const float levels = std::max(e.get("strokeDetail") * 3.0f + 1.0f, 1.0f);
  for (float& c : w.px) c = 0.5f * c + 0.5f * quantise(c, levels);
  fxutil::gauss_blur_n(w.px, w.width, w.height, 3, e.get("softness") * 0.5f);
}

// Treats blurred luminance as a height field, builds a surface normal from its slope, and adds a
// white highlight where that normal faces a fixed light.
void plastic_wrap(const GalleryEffect& e, Win& w, const KernelContext&) {
  std::vector<float> L = w.lum();
  fxutil::gauss_blur_n(L, w.width, w.height, 1,
                       e.get("smoothness") * 0.5f + 0.5f + (15.0f - e.get("detail")) * 0.2f);
  const artistic_fx::Gradient g = artistic_fx::sobel(L, w.width, w.height);
  const float h = e.get("highlightStrength") / 20.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float nx = -14.0f * g.gx[i], ny = -14.0f * g.gy[i];
    // This is the length of (nx, ny, 1), so dividing by it gives a unit normal; nz is 1 on flat
    // ground and falls as the slope grows.
    const float N = std::max(std::sqrt(nx * nx + ny * ny + 1.0f), 1e-9f);
    const float nz = 1.0f / N;
    // The constants form a unit vector pointing up and to the left, mostly towards the viewer, so
    // d is the cosine of the angle to the light.
    const float d = std::max(0.0f, (nx / N) * -0.18686022f + (ny / N) * -0.2699092f + nz * 0.9445805f);
    const float spec = std::pow(d, 30.0f);
    // Flat ground has d = 0.94 and would still shine, so the first ramp removes the highlight
    // where 1 - nz is near 0. The second term adds a rim on steep slopes whichever way they face.
    const float ex = spec * smoothstep(0.01f, 0.12f, 1.0f - nz) + 0.25f * smoothstep(0.25f, 0.6f, 1.0f - nz);
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = 0.88f * c[ch] + 1.3f * h * ex;
  }
}

void poster_edges(const GalleryEffect& e, Win& w, const KernelContext&) {
  std::vector<float> L = w.lum();
  fxutil::gauss_blur_n(L, w.width, w.height, 1, e.get("edgeThickness") * 0.6f + 0.6f);
  const std::vector<float> G = grad_mag(L, w.width, w.height);
  const float levels = std::max(e.get("posterization") + 1.0f, 1.0f);
  const float ei = e.get("edgeIntensity") / 10.0f;
  // Intensity 0 still draws edges, down to 45% brightness; intensity 10 gives wt = 1, so the
  // strongest edges turn black.
  const float gain = ei * 3.0f + 1.0f, wt = ei * 0.45f + 0.55f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float k = 1.0f - wt * smoothstep(0.015f, 0.06f, gain * G[i]);
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = quantise(c[ch], levels) * k;
  }
}

// Two independent passes: a diagonal smear, skipped when the stroke length is below 1, then a
// paper relief, skipped unless relief is positive.
void rough_pastels(const GalleryEffect& e, Win& w, const KernelContext&) {
  const float length = e.get("strokeLength");
  if (length >= 1.0f) {
    const float df = (e.get("strokeDetail") - 1.0f) / 19.0f;
    // The smear samples neighbouring pixels, so it reads from a blurred copy; reading w itself
    // would pick up pixels already rewritten.
    Win S = w;
    fxutil::gauss_blur_n(S.px, S.width, S.height, 3, (1.0f - df) * 1.2f + 0.6f);
    const float P = std::max(length + 2.0f, 1.0f);
    const float r = 0.70710677f;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::int32_t X = doc_x(w, i), Y = doc_y(w, i);
      const float px = static_cast<float>(X) + 0.5f, py = static_cast<float>(Y) + 0.5f;
      // Coordinates turned by 45 degrees: a runs across the strokes and b along them, towards the
      // upper right.
      const float a = px * r + py * r;
      const float b = px * r - py * r;
      // Lanes 1.5 pixels wide each get their own random shift of up to one period P, which
      // staggers the stroke ends.
      const float n = hash(static_cast<std::int32_t>(std::floor(a / 1.5f)), 0, 51);
      const float f = (b + P * n) / P;
      const float fr = f - std::floor(f);
      // Moves the sample to the middle of its stroke, so all of one stroke takes nearly one
      // colour. With P = 8 and fr = 0.25 the point is 2 pixels away along b, and d = 2 * 0.7071 =
      // 1.41 on each axis.
      const float d = (0.5f - fr) * P * r;
      const artistic_fx::Rgb s = S.sample(px + d, py - d);
      const float t = strokes(X, Y, -1, 52, length * 0.5f + 2.0f, 0.8f);
      const float j = (t - 0.5f) * 0.12f + (0.5f - std::fabs(fr - 0.5f)) * 0.06f;
      float* c = w.at_index(i);
      // At most 60% of the unsmeared pixel comes back, at the highest stroke detail (df = 1); at
      // df = 0 only the smear remains.
      for (int ch = 0; ch < 3; ++ch) c[ch] = s[ch] + (c[ch] - s[ch]) * (0.6f * df) + j;
    }
  }
  const float relief = e.get("relief");
  if (!(relief > 0.0f)) return;
  const std::string_view tex = e.choice("texture");
  float s = e.get("scaling") / 100.0f;
  if (s < 0.5f) s = 0.5f;
  if (s > 2.0f) s = 2.0f;
  const auto [lx, ly] = artistic_fx::light_dir(e.choice("light"));
  const float Lm = std::sqrt(lx * lx + ly * ly + 1.0f);
  const float k = relief / 50.0f * -3.0f;
  const float sign = e.get("invert") != 0.0f ? -1.0f : 1.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto X = static_cast<float>(doc_x(w, i)), Y = static_cast<float>(doc_y(w, i));
    const auto T = [&](float u, float v) { return artistic_fx::texture(tex, u, v, s); };
    // Central difference: half the height change between the two neighbours, which is the slope
    // per pixel.
    const float hx = sign * (T(X + 1.0f, Y) - T(X - 1.0f, Y)) * 0.5f;
    const float hy = sign * (T(X, Y + 1.0f) - T(X, Y - 1.0f)) * 0.5f;
    const float nx = k * hx, ny = k * hy;
    const float D = std::sqrt(nx * nx + ny * ny + 1.0f);
    // Dividing by 1 / Lm, the brightness of flat paper, makes a flat spot exactly 1, so it leaves
    // the colour unchanged.
    float shade = (lx * nx + ly * ny + 1.0f) / (Lm * D) / (1.0f / Lm);
    if (!std::isnan(shade)) shade = std::clamp(shade, 0.0f, 2.0f);
    float* c = w.at_index(i);
    const float l = clamp01(lum_of(c));
    // Relief bites hardest in the darks: a shade of 1.4 multiplies black-level pixels by 1.4 but
    // white ones by only 1.06.
    const float f = 1.0f + ((1.0f - l) * 0.85f + 0.15f) * (shade - 1.0f);
    for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] * f;
  }
}

void smudge_stick(const GalleryEffect& e, Win& w, const KernelContext&) {
  artistic_fx::line_blur(w.px, 3, w.width, w.height, 1, 1, trunc_u(e.get("strokeLength") * 1.5f));
  const float highlight = e.get("highlightArea");
  const float t0 = highlight / -20.0f * 0.75f + 1.0f;
  const float k = e.get("intensity") / -10.0f * 0.6f + 1.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    float* c = w.at_index(i);
    const float l = lum_of(c);
    // Darkens by tone, from a factor of 0.7 at luminance 0 to 1 at luminance 1. The highlight ramp
    // below still uses the luminance from before this step.
    for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] * (0.3f * l + 0.7f);
    if (highlight > 0.0f) {
      const float s = smoothstep(t0, 1.02f, l);
      for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + (1.0f - c[ch]) * k * s;
    }
  }
}

void sponge(const GalleryEffect& e, Win& w, const KernelContext&) {
  kuwahara(w, trunc_u(e.get("brushSize")) + 1);
  const float d = e.get("definition") / 25.0f;
  const float s = e.get("smoothness") * 0.5f + 1.5f;
  const float ct = d * 0.6f + 1.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float f = fbm(61, static_cast<float>(doc_x(w, i)) / s, static_cast<float>(doc_y(w, i)) / s);
    // Pores show where the noise passes 0.58; at definition 25 they darken by up to 40%, and at 0
    // they vanish.
    const float m = 1.0f - 0.4f * d * smoothstep(0.58f, 0.75f, f);
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = clamp01((c[ch] - 0.5f) * ct + 0.5f) * m;
  }
}

void underpainting(const GalleryEffect& e, Win& w, const KernelContext&) {
  // Keeps the unblurred picture, because 20% of it is mixed back in after the blur has overwritten
  // the window.
  const std::vector<float> O = w.px;
  fxutil::gauss_blur_n(w.px, w.width, w.height, 3, e.get("brushSize") * 0.4f + 0.5f);
  for (std::size_t i = 0; i < w.size(); ++i) {
    float* c = w.at_index(i);
    const float* o = O.data() + 3 * i;
    const float m[3] = {o[0] + (c[0] - o[0]) * 0.8f, o[1] + (c[1] - o[1]) * 0.8f, o[2] + (c[2] - o[2]) * 0.8f};
    const float l = lum_of(m);
    for (int ch = 0; ch < 3; ++ch) c[ch] = l + (m[ch] - l) * 1.15f;
  }
  // Coverage scales the relief rather than masking it: 0 halves it and 40 doubles it.
  artistic_fx::texturize(w, e.choice("texture"), e.choice("light"), e.get("invert") != 0.0f, e.get("scaling"),
                         e.get("relief") * (e.get("textureCoverage") / 40.0f * 1.5f + 0.5f));
}

void watercolor(const GalleryEffect& e, Win& w, const KernelContext&) {
  kuwahara(w, trunc_u((15.0f - e.get("brushDetail")) / 2.5f) + 1);
  const std::vector<float> G = grad_mag(w.lum(), w.width, w.height);
  const float si = e.get("shadowIntensity") / 10.0f;
  const float amp = (e.get("texture") - 1.0f) * 0.04f;
  // Shadow intensity drives both the edge darkening and the gamma. At 10, eg is 11 and gm is 1.7,
  // which takes 0.5 down to about 0.31.
  const float eg = si * 8.0f + 3.0f, gm = si * 0.6f + 1.1f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float n =
        amp * (fbm(71, static_cast<float>(doc_x(w, i)) / 3.0f, static_cast<float>(doc_y(w, i)) / 3.0f) - 0.5f);
    const float edge = 1.0f - 0.6f * clamp01(eg * G[i]);
    float* c = w.at_index(i);
    const float l = lum_of(c);
    // Saturation is raised about the luminance, then the edge factor and noise apply, and the
    // clamp keeps the base of the power from going negative.
    for (int ch = 0; ch < 3; ++ch) c[ch] = std::pow(clamp01(edge * (l + (c[ch] - l) * 1.2f) + n), gm);
  }
}

}  // namespace brevanto::artistic::arms
