// The Brush Strokes group of the Filter Gallery: Accented Edges to Sumi-e, one arm each
// (Spatter and Sprayed Strokes share one). Each arm reads its settings from the effect
// record and rewrites the working window in place; none uses the record's colours. Most
// smear the picture along straight lines with line_blur; noise is keyed by document
// position and a fixed seed per effect, so tiles join without seams.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/artistic/catalogue.hpp"
#include "algo/filter/artistic/group_fx.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"

namespace brevanto::artistic::arms {

namespace fx = artistic_fx;
namespace gfx = group_fx;

void accented_edges(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  std::vector<float> L = w.lum();
  fxutil::gauss_blur_n(L, w.width, w.height, 1, e.get("smoothness") * 0.3f + 0.4f);
  std::vector<float> G = fx::grad_mag(L, w.width, w.height);
  fxutil::gauss_blur_n(G, w.width, w.height, 1, e.get("edgeWidth") * 0.5f);
  const float b = e.get("edgeBrightness") / 50.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float edge = fx::clamp01(6.0f * G[i]);
    float* c = w.at_index(i);
    if (b >= 0.5f) {
      for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + (1.0f - c[ch]) * edge * (b - 0.5f) * 2.0f;
    } else {
      for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] * (1.0f - edge * (0.5f - b) * 2.0f);
    }
  }
}

// Two families of diagonal strokes cut from a softened copy: each family splits the picture
// into bands 2 units wide across its direction, every band into segments of length P with a
// random phase, and paints each segment with the colour at its centre. Dark pixels take the
// (1, 1) family, light ones the (1, -1) family.
void angled_strokes(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  fx::Win S = w;
  fxutil::gauss_blur_n(S.px, S.width, S.height, 3, 0.8f);
  const std::vector<float> L = S.lum();
  const float P = std::max(e.get("strokeLength"), 3.0f);
  const float bal = 1.0f - e.get("directionBalance") / 100.0f;
  const float r = 0.70710677f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::int32_t X = gfx::pos_x(w, i), Y = gfx::pos_y(w, i);
    const float px = static_cast<float>(X) + 0.5f, py = static_cast<float>(Y) + 0.5f;
    const float a = px * r, b = py * r;
    const float mix = fx::smoothstep(bal - 0.05f, bal + 0.05f, L[i]);
    const float q1 = noise::cell_hash(gfx::floor_index((b - a) * 0.5f), 0, 83);
    const float f1 = (a + b + P * q1) / P;
    const float d1 = (0.5f - (f1 - std::floor(f1))) * P * r;
    const fx::Rgb s1 = S.sample(px + d1, py + d1);
    const float q2 = noise::cell_hash(gfx::floor_index((a + b) * 0.5f), 0, 84);
    const float f2 = (a - b + P * q2) / P;
    const float d2 = (0.5f - (f2 - std::floor(f2))) * P * r;
    const fx::Rgb s2 = S.sample(px + d2, py - d2);
    const float t1 = fx::strokes(X, Y, 1, 85, P * 0.5f, 0.7f);
    const float t2 = fx::strokes(X, Y, -1, 86, P * 0.5f, 0.7f);
    const float j = ((t1 - 0.5f) * (1.0f - mix) + (t2 - 0.5f) * mix) * 0.1f;
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = s1[ch] + (s2[ch] - s1[ch]) * mix + j;
  }
  fx::unsharp(w, 1.0f, e.get("sharpness") / 10.0f * 2.3f + 0.2f);
}

void crosshatch(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const float strength = e.get("strength");
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float n = (noise::cell_hash(gfx::pos_x(w, i), gfx::pos_y(w, i), 81) - 0.5f) * 0.12f * strength;
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + n;
  }
  std::vector<float> A = w.px;
  const std::uint32_t r = fx::trunc_u(e.get("strokeLength") / 3.0f);
  fx::line_blur(A, 3, w.width, w.height, 1, 1, r);
  fx::line_blur(w.px, 3, w.width, w.height, 1, -1, r);
  for (std::size_t k = 0; k < w.px.size(); ++k) w.px[k] = A[k] + (w.px[k] - A[k]) * 0.5f;
  fx::unsharp(w, 1.0f, e.get("sharpness") / 20.0f * 3.0f);
}

void dark_strokes(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const std::vector<float> L = w.lum();
  std::vector<float> A = w.px;
  fx::line_blur(A, 3, w.width, w.height, 1, 1, 3);
  fx::line_blur(w.px, 3, w.width, w.height, 1, -1, 8);
  const float t = e.get("balance") / 10.0f * 0.5f + 0.25f;
  const float dk = e.get("blackIntensity") / 10.0f * -0.85f + 1.0f;
  const float wl = e.get("whiteIntensity") / 10.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float mix = fx::smoothstep(t - 0.1f, t + 0.1f, L[i]);
    float* c = w.at_index(i);
    const float* a = A.data() + 3 * i;
    for (int ch = 0; ch < 3; ++ch) {
      const float dark = a[ch] * dk;
      const float light = c[ch] + (1.0f - c[ch]) * wl * 0.5f;
      c[ch] = dark + (light - dark) * mix;
    }
  }
}

void ink_outlines(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const std::vector<float> L = w.lum();
  const std::vector<float> G = fx::grad_mag(L, w.width, w.height);
  fx::line_blur(w.px, 3, w.width, w.height, 1, 1, fx::trunc_u(e.get("strokeLength") * 0.5f));
  const float dI = e.get("darkIntensity") / 50.0f;
  const float lI = e.get("lightIntensity") / 50.0f;
  const auto s = [](float t) { return t * t * (3.0f - 2.0f * t); };
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float ink = 1.0f - fx::clamp01(1.5f * dI * fx::clamp01(5.0f * G[i]));
    const float df = 1.0f - 0.8f * dI * s(fx::clamp01(-2.0f * (L[i] - 0.5f)));
    const float lt = lI * s(fx::clamp01(2.0f * (L[i] - 0.5f)));
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = (c[ch] + (1.0f - c[ch]) * lt) * df * ink;
  }
}

// Every pixel is displaced by up to sprayRadius pixels along each axis by smooth noise of
// feature size cs; Sprayed Strokes then smears the spray along its stroke direction.
void spatter_sprayed(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const bool sprayed = e.filter == GalleryFilter::SprayedStrokes;
  const float cs = sprayed ? 1.2f : e.get("smoothness") * 0.25f + 0.6f;
  const float radius = e.get("sprayRadius");
  const fx::Win S = w;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto X = static_cast<float>(gfx::pos_x(w, i)), Y = static_cast<float>(gfx::pos_y(w, i));
    const float q1 = noise::value_noise(X / cs, Y / cs, 91);
    const float q2 = noise::value_noise(X / cs, Y / cs, 92);
    const fx::Rgb s = S.sample(X + 0.5f + radius * (q1 - 0.5f) * 2.0f, Y + 0.5f + radius * (q2 - 0.5f) * 2.0f);
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = s[ch];
  }
  if (!sprayed) return;
  const std::string_view direction = e.choice("strokeDirection");
  std::int32_t dx = 1, dy = -1;  // "rightDiagonal" and any other text
  if (direction == "horizontal") {
    dy = 0;
  } else if (direction == "vertical") {
    dx = 0;
    dy = 1;
  } else if (direction == "leftDiagonal") {
    dy = 1;
  }
  fx::line_blur(w.px, 3, w.width, w.height, dx, dy, fx::trunc_u(e.get("strokeLength") * 0.5f));
}

void sumi_e(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const float width = e.get("strokeWidth");
  fxutil::gauss_blur_n(w.px, w.width, w.height, 3, width * 0.2f);
  fx::line_blur(w.px, 3, w.width, w.height, 1, 1, fx::trunc_u(width * 0.5f));
  const float contrast = e.get("contrast");
  const float k = contrast / 40.0f + 1.0f, m = contrast / 40.0f + 0.5f;
  const float g = e.get("strokePressure") / -15.0f * 0.5f + 1.0f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    float* c = w.at_index(i);
    const float d = std::pow(fx::smoothstep(0.65f, 0.15f, gfx::lum_of(c)), g);
    const float f = 1.0f - 0.9f * m * d;
    for (int ch = 0; ch < 3; ++ch) c[ch] = fx::clamp01((c[ch] - 0.5f) * k + 0.5f) * f;
  }
}

}  // namespace brevanto::artistic::arms
