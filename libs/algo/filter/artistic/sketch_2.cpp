// The Sketch group of the Filter Gallery, second half: Halftone Pattern, Note Paper,
// Photocopy, Plaster, Reticulation, Stamp, Torn Edges and Water Paper. All but Water Paper
// redraw the window between the effect's foreground colour (ink) and background colour
// (paper). Every per-pixel pass reads only the pixel's own colour and planes computed
// before it, so the order of the pixels does not matter; noise is keyed by document
// position and a fixed seed per effect.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/artistic/catalogue.hpp"
#include "algo/filter/artistic/sketch_fx.hpp"
#include "algo/filter/core/context.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"

namespace brevanto::artistic::arms {

using artistic_fx::clamp01;
using artistic_fx::Rgb;
using artistic_fx::smoothstep;
using artistic_fx::Win;
// Qualified on purpose: the other groups' files have helpers of the same names, and a
// unity build puts them into one translation unit.
namespace sk = sketch;

namespace {

// v - trunc(v): negative for negative v.
float frac_toward_zero(float v) { return v - std::trunc(v); }

// The luminance plane blurred with sigma.
std::vector<float> blurred_lum(const Win& w, float sigma) {
  std::vector<float> L = w.lum();
  fxutil::gauss_blur_n(L, w.width, w.height, 1, sigma);
  return L;
}

}  // namespace

void halftone_pattern(const GalleryEffect& e, Win& w, const KernelContext& cx) {
  const float size = e.get("size");
  const std::vector<float> Lb = blurred_lum(w, size * 0.3f + 0.5f);
  const float cell = size * 2.0f + 3.0f;
  // One pixel moves the line and ring measure f by 2 / cell, so a ramp from t - h to t + h is one
  // pixel wide and softens the edge without blurring the pattern.
  const float h = 1.0f / cell;
  const float c = e.get("contrast") / 50.0f * 3.0f + 1.0f;
  // The centre of the filter bounds, the sums in integers (no overflow, no rounding).
  const auto centre_x = static_cast<float>(static_cast<std::int64_t>(cx.bounds.x0) + cx.bounds.x1) / 2.0f;
  const auto centre_y = static_cast<float>(static_cast<std::int64_t>(cx.bounds.y0) + cx.bounds.y1) / 2.0f;
  const std::string_view pattern = e.choice("patternType");
  const bool line = pattern == "line", circle = pattern == "circle";
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t i = 0; i < w.size(); ++i) {
    // The wanted ink share, pushed away from one half by the contrast: at contrast 50 c is 4 and a
    // darkness of 0.6 becomes 0.9. The clamp also keeps the square root in the dot branch away
    // from negative numbers.
    const float t = clamp01(0.5f + c * ((1.0f - Lb[i]) - 0.5f));
    const float px = static_cast<float>(sk::doc_x(w, i)) + 0.5f, py = static_cast<float>(sk::doc_y(w, i)) + 0.5f;
    float a = 0.0f;
    if (line) {
      const float f = std::fabs(frac_toward_zero(py / cell) - 0.5f) * 2.0f;
      // The edges are given high to low, so the result is 1 (ink) where f is below t. As f runs
      // from 0 in the middle of a cell to 1 at its border, the inked band fills about the share t
      // of the cell.
      a = smoothstep(t + h, t - h, f);
    } else if (circle) {
      // The rings are centred on the filter bounds and not on the window, so their position does
      // not depend on which window is being drawn.
      const float dx = px - centre_x, dy = py - centre_y;
      const float d = std::sqrt(dx * dx + dy * dy) / cell;
      const float f = std::fabs(frac_toward_zero(d) - 0.5f) * 2.0f;
      a = smoothstep(t + h, t - h, f);
    } else {
      const float u = frac_toward_zero(px / cell) - 0.5f, v = frac_toward_zero(py / cell) - 0.5f;
      const float f = std::sqrt(u * u + v * v) * 2.0f;
      // The square root makes the dot's area, not its radius, follow t. The distance f is in half
      // cells, so a dot that fits its cell covers pi / 4 x 1.15 x 1.15 x t, about 1.04 t. Past r =
      // 1 the dots run into their neighbours.
      const float r = 1.15f * std::sqrt(t);
      a = smoothstep(r + h, r - h, f);
    }
    sk::put(w.at_index(i), sk::mix(bg, fg, a));
  }
}

void note_paper(const GalleryEffect& e, Win& w, const KernelContext&) {
  std::vector<float> M = blurred_lum(w, 1.0f);
  const float b = e.get("imageBalance") / 50.0f;
  for (float& m : M) m = smoothstep(b - 0.05f, b + 0.05f, m);
  // The threshold leaves an almost hard step. This blur turns it into a slope a few pixels wide,
  // which gives the gradient below an embossed rim to shade; the same softened mask then mixes the
  // two colours.
  fxutil::gauss_blur_n(M, w.width, w.height, 1, 1.2f);
  const artistic_fx::Gradient g = artistic_fx::sobel(M, w.width, w.height);
  // Relief 25 gives -6 and relief 0 gives 0, which removes the slope and leaves the paper flat.
  const float k = e.get("relief") / 25.0f * -6.0f;
  const float grain_amount = e.get("graininess") / 20.0f;
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float n = noise::cell_hash(sk::doc_x(w, i), sk::doc_y(w, i), 161);
    const float grain = ((n - 0.5f) * grain_amount) * 0.3f;
    // Lit from the top left.
    const float shade = artistic_fx::relief_shade(k * g.gx[i], k * g.gy[i], -0.70710677f, -0.70710677f);
    const Rgb base = sk::mix(fg, bg, M[i]);
    // One grain value goes to all three channels, so it changes brightness and not hue. It is
    // added before the shading and is therefore scaled with the paper. At graininess 20 it reaches
    // 0.15 either way.
    sk::put(w.at_index(i), {(base[0] + grain) * shade, (base[1] + grain) * shade, (base[2] + grain) * shade});
  }
}

void photocopy(const GalleryEffect& e, Win& w, const KernelContext&) {
  const std::vector<float> L = w.lum();
  std::vector<float> Lb = L;
  fxutil::gauss_blur_n(Lb, w.width, w.height, 1, e.get("detail") * 0.5f + 1.0f);
  const float p = e.get("darkness") / 50.0f;
  const float k = p * 8.0f + 1.0f;
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t i = 0; i < w.size(); ++i) {
    // Only pixels darker than their blurred surroundings take ink, so a line forms on the dark
    // side of an edge. At darkness 50 k is 9 and a difference of -0.0067 already gives full ink;
    // at darkness 0 it takes -0.06.
    const float edge = smoothstep(0.0f, -0.06f, k * (L[i] - Lb[i]));
    // Solid shadows are added apart from the edges, because inside an even dark area L and Lb
    // agree and the edge term is 0. The weight is full below 0.05 and gone above 0.35.
    const float shadow = smoothstep(0.35f, 0.05f, L[i]);
    sk::put(w.at_index(i), sk::mix(bg, fg, clamp01(edge + shadow * p * 1.5f)));
  }
}

void plaster(const GalleryEffect& e, Win& w, const KernelContext&) {
  std::vector<float> M = blurred_lum(w, e.get("smoothness") * 0.8f + 0.5f);
  const float b = e.get("imageBalance") / 50.0f;
  for (float& m : M) m = smoothstep(b + 0.1f, b - 0.1f, m);  // 1 in the dark parts
  fxutil::gauss_blur_n(M, w.width, w.height, 1, 1.5f);
  const artistic_fx::Gradient g = artistic_fx::sobel(M, w.width, w.height);
  const auto [lx, ly] = artistic_fx::light_dir(e.choice("light"));
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float shade = artistic_fx::relief_shade(-6.0f * g.gx[i], -6.0f * g.gy[i], lx, ly);
    // The ink weight stops at 0.6, so even the darkest parts keep some background colour and the
    // relief shading stays visible on them.
    const Rgb c = sk::mix(bg, fg, 0.6f * M[i]);
    sk::put(w.at_index(i), {c[0] * shade, c[1] * shade, c[2] * shade});
  }
}

void reticulation(const GalleryEffect& e, Win& w, const KernelContext&) {
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  const Rgb c_bg = sk::mix(bg, fg, e.get("backgroundLevel") / 50.0f * 0.6f);
  // The two tones have overlapping ranges: the first lies 0 to 0.6 of the way to the foreground,
  // this one 0.3 to 1. With backgroundLevel 50 and foregroundLevel 0 they change places, and dark
  // parts come out nearer the paper colour.
  const Rgb c_fg = sk::mix(bg, fg, e.get("foregroundLevel") / 50.0f * 0.7f + 0.3f);
  const float d = e.get("density") / 50.0f * 1.2f + 0.4f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::int32_t X = sk::doc_x(w, i), Y = sk::doc_y(w, i);
    // Half of the noise changes at each pixel and half varies smoothly over about two pixels,
    // which clumps the grains.
    const float n = 0.5f * noise::cell_hash(X, Y, 171) +
                    0.5f * noise::value_noise(static_cast<float>(X) / 1.8f, static_cast<float>(Y) / 1.8f, 172);
    float* c = w.at_index(i);
    // At density 50 d is 1.6. A pixel of luminance 0.7 has v = 0.3 + 1.6 x (n - 0.5) and crosses
    // the middle of the threshold at n = 0.625, so lighter areas get fewer grains.
    const float v = (1.0f - artistic_fx::lum(c[0], c[1], c[2])) + d * (n - 0.5f);
    sk::put(c, sk::mix(c_bg, c_fg, smoothstep(0.45f, 0.55f, v)));
  }
}

void stamp(const GalleryEffect& e, Win& w, const KernelContext&) {
  const std::vector<float> Lb = blurred_lum(w, e.get("smoothness") * 0.3f + 0.3f);
  const float b = e.get("lightDarkBalance") / 50.0f;
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t i = 0; i < w.size(); ++i)
    sk::put(w.at_index(i), sk::mix(bg, fg, smoothstep(b + 0.02f, b - 0.02f, Lb[i])));
}

void torn_edges(const GalleryEffect& e, Win& w, const KernelContext&) {
  const std::vector<float> Lb = blurred_lum(w, 1.0f);
  // Smoothness 1 gives the full 0.35 of raggedness and smoothness 15 about 0.023.
  const float amp = (16.0f - e.get("smoothness")) / 15.0f * 0.35f;
  const float b = e.get("imageBalance") / 50.0f;
  // Contrast must be above zero here. A value of 1 gives a soft ramp of 0.25 to either side of b,
  // and 25 a nearly hard one of 0.01.
  const float width = 0.25f / e.get("contrast");
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float X = static_cast<float>(sk::doc_x(w, i)), Y = static_cast<float>(sk::doc_y(w, i));
    // The noise shifts the luminance and not the position, so it tears the outline only where Lb
    // is within amp / 2 of the threshold; areas far from it stay whole.
    const float v = Lb[i] + (artistic_fx::fbm(181, X * 0.5f, Y * 0.5f) - 0.5f) * amp;
    sk::put(w.at_index(i), sk::mix(bg, fg, smoothstep(b + width, b - width, v)));
  }
}

void water_paper(const GalleryEffect& e, Win& w, const KernelContext&) {
  const float length = e.get("fiberLength");
  const std::uint32_t r = artistic_fx::trunc_u(length / 6.0f);
  artistic_fx::line_blur(w.px, 3, w.width, w.height, 1, 0, r);
  // Running the second pass over the result of the first spreads each pixel over a square and not
  // a cross. A fiberLength below 6 gives r = 0.
  artistic_fx::line_blur(w.px, 3, w.width, w.height, 0, 1, r);
  // Keeps the divisions below away from zero when fiberLength is 0.
  const float P = std::fmax(length, 0.5f);
  const float k = e.get("contrast") / 100.0f * 1.6f + 0.2f;
  const float o = (e.get("brightness") / 100.0f - 0.5f) * 0.8f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float X = static_cast<float>(sk::doc_x(w, i)), Y = static_cast<float>(sk::doc_y(w, i));
    const float nA = noise::value_noise(X / P, Y, 191);  // fibres along x
    const float nB = noise::value_noise(Y / P, -X, 192);  // fibres along y
    // The stronger of the two fibre directions wins, which makes them look woven. The factor runs
    // from 0.85 to 1.1, so fibres both darken and lighten.
    const float f = std::fmax(nA, nB) * 0.25f + 0.85f;
    float* c = w.at_index(i);
    // Contrast turns about mid-grey and brightness is added after it, so the offset is not scaled
    // by k. Contrast 50 with brightness 50 gives k = 1 and o = 0, leaving just the fibres.
    for (int ch = 0; ch < 3; ++ch) c[ch] = o + (k * (c[ch] * f - 0.5f) + 0.5f);
  }
}

}  // namespace brevanto::artistic::arms
