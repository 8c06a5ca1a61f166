// The rule by which a grey value b (a texture sample, the dual brush's coverage) modulates
// a coverage a with strength `depth`: the rasterizer's per-tip texture, and the stroke
// texture and dual brush applied when a stroke's coverage is read. Kept inline: it runs
// once per pixel.
#pragma once

#include <algorithm>

#include "paint/brush/sections.hpp"

namespace brevanto::paint::render {

// 0 when a <= 0 (or NaN); otherwise the mode's result clamped to 0..1:
//   multiply      a (1 - depth + depth b)
//   subtract      max(a - depth (1 - b), 0)
//   darken        min(a, 1 - depth + depth b)
//   overlay       a + depth (o - a), o = 2ab when a < 0.5, else 1 - 2 (1 - a)(1 - b)
//   colorDodge    a + depth (min(a / max(1 - b, 0.001), 1) - a)
//   colorBurn     a + depth (1 - min((1 - a) / max(b, 0.001), 1) - a)
//   linearBurn    a + depth (max(a + b - 1, 0) - a)
//   hardMix       a + depth (h - a), h = 1 when a + b > 1, else 0
//   linearHeight  a clamp(4 (b - (1 - a depth)) + 0.5, 0, 1)
//   height        a when b >= 1 - a depth, else 0
inline float mask_combine(brush::MaskMode mode, float a, float b, float depth) {
  using brush::MaskMode;
  if (!(a > 0.0f)) return 0.0f;
  float r = a;
  switch (mode) {
    case MaskMode::Multiply:
      r = a * (1.0f - depth + depth * b);
      break;
    case MaskMode::Subtract:
      r = std::max(a - depth * (1.0f - b), 0.0f);
      break;
    case MaskMode::Darken:
      r = std::min(a, 1.0f - depth + depth * b);
      break;
    case MaskMode::Overlay: {
      const float o = a < 0.5f ? 2.0f * a * b : 1.0f - 2.0f * (1.0f - a) * (1.0f - b);
      r = a + depth * (o - a);
      break;
    }
    case MaskMode::ColorDodge:
      r = a + depth * (std::min(a / std::max(1.0f - b, 0.001f), 1.0f) - a);
      break;
    case MaskMode::ColorBurn:
      r = a + depth * (1.0f - std::min((1.0f - a) / std::max(b, 0.001f), 1.0f) - a);
      break;
    case MaskMode::LinearBurn:
      r = a + depth * (std::max(a + b - 1.0f, 0.0f) - a);
      break;
    case MaskMode::HardMix: {
      const float h = a + b > 1.0f ? 1.0f : 0.0f;
      r = a + depth * (h - a);
      break;
    }
    case MaskMode::LinearHeight:
      r = a * std::clamp(4.0f * (b - (1.0f - a * depth)) + 0.5f, 0.0f, 1.0f);
      break;
    case MaskMode::Height:
      r = b >= 1.0f - a * depth ? a : 0.0f;
      break;
  }
  return std::clamp(r, 0.0f, 1.0f);
}

}  // namespace brevanto::paint::render
