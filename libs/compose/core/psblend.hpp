// The per-pixel compositing arithmetic of the compositor: a straight-alpha source pixel
// blended over a backdrop pixel with a blend mode and an opacity, the same in the gamma
// space used for text layers, and the fill-opacity rule of the eight modes that treat
// fill opacity differently from layer opacity.
//
// All values are 32-bit floats, colours RGB nominally 0..1 (above 1 in 32-bit float
// documents), alpha straight. Two per-thread flags change the arithmetic; the tiled
// renderer sets them around its work (ScopedFlags), and data-parallel loops carry them
// into their tasks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "color/blend.hpp"
#include "compose/core/buffer.hpp"

namespace brevanto::psblend {

using Rgb = std::array<float, 3>;

// Edge tolerance of Color Burn and Color Dodge, and its complement. Hard Mix's guards
// have the same values for every caller of the blend formulas.
inline constexpr float EDGE = 1e-4f;
inline constexpr float ONE_MINUS_EDGE = 0.9999f;

// The HDR flag: on while a 32-bit float document is composited on this thread.
extern thread_local constinit bool HDR;
// The Lab flag: on while a Lab document is composited on this thread; Normal-mode
// colours then mix in CIELAB.
extern thread_local constinit bool LAB_MIX;

// Sets both flags for the current thread and puts the previous values back when the
// scope ends. Lives on the thread that made it.
class [[nodiscard]] ScopedFlags {
 public:
  ScopedFlags(bool lab, bool hdr) : lab_(LAB_MIX), hdr_(HDR) {
    LAB_MIX = lab;
    HDR = hdr;
  }
  ~ScopedFlags() {
    LAB_MIX = lab_;
    HDR = hdr_;
  }
  ScopedFlags(const ScopedFlags&) = delete;
  ScopedFlags& operator=(const ScopedFlags&) = delete;

 private:
  bool lab_;
  bool hdr_;
};

// The text blending gamma, read without locking by every render (color/blend.hpp).
using blend::kDefaultTextGamma;
using blend::set_text_gamma;
using blend::text_gamma;

// Color Burn, Linear Burn, Color Dodge, Linear Dodge, Vivid Light, Linear Light,
// Hard Mix and Difference.
bool is_fill_special(BlendMode mode);

// The blended colour of one backdrop and one source colour (the mode's formula, with
// edge-tolerant forms of four modes and the HDR ceiling).
Rgb blend_rgb(BlendMode mode, const Rgb& cb, const Rgb& cs);
// blend_rgb with the source pulled toward the mode's neutral colour by fill (0..1).
Rgb blend_rgb_fill(BlendMode mode, const Rgb& cb, const Rgb& cs, float fill);

// Source S over backdrop B with the mode and opacity.
Px composite(BlendMode mode, const Px& b, const Px& s, float opacity);
// The same blended in the space enc(v) = lin(v)^(1/gamma); gamma 1 is composite.
Px composite_gamma(BlendMode mode, const Px& b, const Px& s, float opacity, float gamma);
// The fill-opacity rule: fill acts as coverage only over transparency for the
// fill-special modes; for other modes fill multiplies the opacity.
Px composite_fill(BlendMode mode, const Px& b, const Px& s, float opacity, float fill,
                  float gamma);

// For every pixel i with src[i].a > 0: buf[i] = composite(mode, buf[i], src[i], opacity).
// Bit for bit the per-pixel function, with the mode dispatched once per row of work.
// Runs over the shorter of the two spans.
void composite_span(BlendMode mode, std::span<Px> buf, std::span<const Px> src, float opacity);
// The same with 8-bit RGBA source samples (4 bytes a pixel, R, G, B, A), each byte k
// taken as k / 255: bit for bit composite_span over the decoded pixels. Runs over the
// shorter of buf and the whole pixels of src.
void composite_span_rgba8(BlendMode mode, std::span<Px> buf, std::span<const std::uint8_t> src,
                          float opacity);

// composite_span giving composite()'s bits pixel by pixel, the zero of every min or max
// tie included: where Pin Light's min or max meets a +0 and a -0, composite_span gives
// the zero its row kernels have always given, which is not always composite()'s.
void composite_span_per_pixel(BlendMode mode, std::span<Px> buf, std::span<const Px> src,
                              float opacity);
// For every pixel i with alpha[i] > 0: buf[i] = composite(mode, buf[i], {colour, alpha[i]},
// 1), bit for bit as composite_span_per_pixel gives it, with the mode dispatched once.
// Runs over the shorter of the two spans.
void composite_colour_span(BlendMode mode, std::span<Px> buf, const Rgb& colour,
                           std::span<const float> alpha);

// Clamp to 0..1 with NaN giving 0.
inline float clamp01(float v) {
  if (!(v > 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

}  // namespace brevanto::psblend
