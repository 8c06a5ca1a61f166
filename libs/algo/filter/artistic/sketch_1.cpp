// The Sketch group of the Filter Gallery, first half: Bas Relief, Chalk & Charcoal,
// Charcoal, Chrome, Conté Crayon and Graphic Pen. All but Chrome redraw the window between
// the effect's foreground colour (ink, shadow, charcoal) and its background colour (paper,
// highlights). Every per-pixel pass reads only the pixel's own colour and planes computed
// before it, so the order of the pixels does not matter; noise is keyed by document
// position and a fixed seed per effect.
#include <cmath>
#include <cstdint>
#include <vector>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/artistic/catalogue.hpp"
#include "algo/filter/artistic/sketch_fx.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"

namespace brevanto::artistic::arms {

using artistic_fx::clamp01;
using artistic_fx::Rgb;
using artistic_fx::smoothstep;
using artistic_fx::strokes;
using artistic_fx::Win;
// Qualified on purpose: the other groups' files have helpers of the same names, and a
// unity build puts them into one translation unit.
namespace sk = sketch;

void bas_relief(const GalleryEffect& e, Win& w, const KernelContext&) {
  const std::vector<float> L0 = w.lum();
  std::vector<float> L = L0;
  const float detail = e.get("detail");
  fxutil::gauss_blur_n(L, w.width, w.height, 1, e.get("smoothness") * 0.5f + 0.3f + (15.0f - detail) * 0.12f);
  const artistic_fx::Gradient g = artistic_fx::sobel(L, w.width, w.height);
  const auto [lx, ly] = artistic_fx::light_dir(e.choice("light"));
  const float k = detail * 0.4f + 3.0f;
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float v = L0[i] * 0.5f + 0.25f - k * (lx * g.gx[i] + ly * g.gy[i]);
    sk::put(w.at_index(i), sk::mix(fg, bg, clamp01(v)));
  }
}

void chalk_charcoal(const GalleryEffect& e, Win& w, const KernelContext&) {
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  const Rgb mid = sk::mix(fg, bg, 0.5f);
  const float p = e.get("strokePressure") / 5.0f * 0.4f + 0.6f;
  const float charcoal_gain = e.get("charcoalArea") / 20.0f * 1.2f + 0.4f;
  const float chalk_gain = e.get("chalkArea") / 20.0f * 1.2f + 0.4f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::int32_t X = sk::doc_x(w, i), Y = sk::doc_y(w, i);
    const float sA = strokes(X, Y, 1, 121, 9.0f, 0.9f);
    const float sB = strokes(X, Y, -1, 122, 9.0f, 0.9f);
    float* c = w.at_index(i);
    const float L = artistic_fx::lum(c[0], c[1], c[2]);
    const float charcoal = charcoal_gain * (1.0f - L) + p * (sA - 0.5f);
    const float chalk = chalk_gain * L + p * (sB - 0.5f);
    const float co = smoothstep(0.25f, 0.6f, charcoal - 0.15f);
    const float ch = smoothstep(0.25f, 0.6f, chalk - 0.15f);
    sk::put(c, sk::mix(sk::mix(mid, fg, co), bg, (1.0f - co) * ch));
  }
}

void charcoal(const GalleryEffect& e, Win& w, const KernelContext&) {
  std::vector<float> Lb = w.lum();
  fxutil::gauss_blur_n(Lb, w.width, w.height, 1, 1.0f);
  const std::vector<float> G = artistic_fx::grad_mag(Lb, w.width, w.height);
  const float d = e.get("detail") / 5.0f;
  const float thickness = e.get("charcoalThickness");
  const float length = thickness * 3.0f + 8.0f, width = thickness * 0.5f + 0.6f;
  const float b = 1.0f - e.get("lightDarkBalance") / 100.0f;
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float s = strokes(sk::doc_x(w, i), sk::doc_y(w, i), 1, 131, length, width);
    const float v = (1.0f - Lb[i]) + (s - 0.5f) * 0.6f;
    const float m = smoothstep(b - 0.2f, b + 0.2f, v);
    const float edge = clamp01(d * G[i] * 6.0f);
    sk::put(w.at_index(i), sk::mix(bg, fg, clamp01(m + edge)));
  }
}

void chrome(const GalleryEffect& e, Win& w, const KernelContext&) {
  constexpr float kPi = 3.14159265358979323846f;
  std::vector<float> Lb = w.lum();
  fxutil::gauss_blur_n(Lb, w.width, w.height, 1, e.get("smoothness") / 10.0f * 4.0f + 1.0f);
  const std::vector<float> G = artistic_fx::grad_mag(Lb, w.width, w.height);
  const float f = e.get("detail") / 10.0f * 3.0f + 2.5f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float wave = std::sin(((f * Lb[i] + G[i] * 6.0f) * 2.0f) * kPi);
    const float g = smoothstep(0.05f, 0.95f, 0.5f * wave + 0.5f);
    sk::put(w.at_index(i), {g, g, g});
  }
}

void conte_crayon(const GalleryEffect& e, Win& w, const KernelContext&) {
  const float fl = e.get("foregroundLevel") / 15.0f, bl = e.get("backgroundLevel") / 15.0f;
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  const Rgb mid = sk::mix(fg, bg, 0.5f);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float s = (strokes(sk::doc_x(w, i), sk::doc_y(w, i), -1, 141, 7.0f, 1.0f) - 0.5f) * 0.5f;
    float* c = w.at_index(i);
    const float L = artistic_fx::lum(c[0], c[1], c[2]);
    const float dark = clamp01(s + fl * ((0.6f - L) * 2.0f) * 1.4f);
    const float light = clamp01(bl * ((L - 0.4f) * 2.0f) * 1.4f - s);
    sk::put(c, sk::mix(sk::mix(mid, fg, dark), bg, light * (1.0f - dark)));
  }
  artistic_fx::texturize(w, e.choice("texture"), e.choice("light"), e.get("invert") != 0.0f, e.get("scaling"),
                         e.get("relief"));
}

void graphic_pen(const GalleryEffect& e, Win& w, const KernelContext&) {
  const std::vector<float> L = w.lum();
  std::vector<float> N(w.size());
  // The noise plane four pixels at a time (the same values as one at a time).
  std::size_t i = 0;
  for (; i + 4 <= N.size(); i += 4)
    for (std::size_t j = 0; j < 4; ++j) N[i + j] = noise::cell_hash(sk::doc_x(w, i + j), sk::doc_y(w, i + j), 151);
  for (; i < N.size(); ++i) N[i] = noise::cell_hash(sk::doc_x(w, i), sk::doc_y(w, i), 151);
  const std::uint32_t r = artistic_fx::trunc_u(e.get("strokeLength") * 0.5f);
  const std::string_view direction = e.choice("strokeDirection");
  std::int32_t dx = 1, dy = -1;  // "rightDiagonal" and any other text
  if (direction == "horizontal") dx = 1, dy = 0;
  else if (direction == "vertical") dx = 0, dy = 1;
  else if (direction == "leftDiagonal") dx = 1, dy = 1;
  artistic_fx::line_blur(N, 1, w.width, w.height, dx, dy, r);
  // The spread of a mean of 2r + 1 uniform values.
  const float sd = 0.2887f / std::sqrt(static_cast<float>(2.0 * r + 1.0));
  const float b = e.get("lightDarkBalance") / 100.0f;
  const Rgb fg = sk::rgb(e.foreground), bg = sk::rgb(e.background);
  for (std::size_t k = 0; k < w.size(); ++k) {
    const float v = L[k] + 0.16f * ((N[k] - 0.5f) / sd);
    sk::put(w.at_index(k), sk::mix(bg, fg, smoothstep(b + 0.04f, b - 0.04f, v)));
  }
}

}  // namespace brevanto::artistic::arms
