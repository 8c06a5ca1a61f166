// The built-in looks: fixed colour formulas baked on request into 33-point tables, so
// that everything downstream treats them like tables read from files.
//
// All arithmetic is in 32-bit floats in the order written (the build never contracts
// to fused multiply-adds), so the tables are the same to the bit on every machine.
#include <algorithm>
#include <array>

#include "cms/lutfile.hpp"

namespace brevanto::lutfile {
namespace {

using Rgb = std::array<float, 3>;
using LookFn = Rgb (*)(float r, float g, float b);

float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Smoothstep of x clamped to 0..1.
float smooth(float x) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  return c * c * (3.0f - 2.0f * c);
}

Rgb warm(float r, float g, float b) { return {0.92f * r + 0.08f, 0.97f * g + 0.02f, 0.85f * b}; }

Rgb cool(float r, float g, float b) { return {0.86f * r, 0.97f * g + 0.01f, 0.9f * b + 0.1f}; }

Rgb teal_orange(float r, float g, float b) {
  const float l = luma(r, g, b);
  const float t = smooth(l);
  constexpr Rgb shadow{0.0f, 0.5f, 0.55f};
  constexpr Rgb highlight{1.0f, 0.62f, 0.3f};
  const Rgb in{r, g, b};
  Rgb out;
  for (std::size_t c = 0; c < 3; ++c) {
    const float tint = std::min((shadow[c] * (1.0f - t) + highlight[c] * t) * l * 1.1f, 1.0f);
    const float x = in[c];
    out[c] = 0.3f * (smooth(x) - x) + (0.75f * x + 0.25f * tint);
  }
  return out;
}

Rgb bleach_bypass(float r, float g, float b) {
  const float l = luma(r, g, b);
  const float s = smooth(l);
  const auto ch = [&](float x) { return 0.5f * (0.45f * x + 0.55f * l) + 0.5f * s; };
  return {ch(r), ch(g), ch(b)};
}

Rgb faded_film(float r, float g, float b) {
  const float l = luma(r, g, b);
  // A 20 % pull towards grey, then lifted blacks.
  const auto lifted = [&](float x) { return 0.84f * (0.8f * x + 0.2f * l) + 0.08f; };
  return {lifted(r) + 0.02f, 0.96f * lifted(g) + 0.02f, 0.88f * lifted(b) + 0.02f};
}

Rgb day_for_night(float r, float g, float b) {
  const float l = luma(r, g, b);
  return {0.35f * l, 0.05f * g + 0.45f * l, 0.15f * b + 0.65f * l};
}

Rgb mono_contrast(float r, float g, float b) {
  const float v = smooth(smooth(luma(r, g, b)));
  return {v, v, v};
}

Rgb cross_process(float r, float g, float b) {
  return {1.05f * smooth(r), 1.1f * g - 0.03f, 0.7f * b + 0.15f};
}

// In the order of LOOKS.
constexpr std::array<LookFn, LOOKS.size()> kLookFns{
    warm, cool, teal_orange, bleach_bypass, faded_film, day_for_night, mono_contrast,
    cross_process,
};

constexpr std::size_t kGrid = 33;

}  // namespace

std::optional<LutFile> builtin(std::string_view id) {
  const auto it = std::find_if(LOOKS.begin(), LOOKS.end(),
                               [id](const LookInfo& look) { return look.id == id; });
  if (it == LOOKS.end()) return std::nullopt;
  const LookFn fn = kLookFns[static_cast<std::size_t>(it - LOOKS.begin())];

  LutFile lut;
  lut.title = std::string(it->name);
  lut.size = kGrid;
  lut.data.reserve(kGrid * kGrid * kGrid * 3);
  for (std::size_t k = 0; k < kGrid; ++k)
    for (std::size_t j = 0; j < kGrid; ++j)
      for (std::size_t i = 0; i < kGrid; ++i) {
        const Rgb out = fn(static_cast<float>(i) * 0.03125f, static_cast<float>(j) * 0.03125f,
                           static_cast<float>(k) * 0.03125f);
        for (const float v : out) lut.data.push_back(std::clamp(v, 0.0f, 1.0f));
      }
  return lut;
}

}  // namespace brevanto::lutfile
