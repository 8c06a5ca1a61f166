// Blend modes: the 34 ways a source colour combines with the backdrop beneath it, and the
// colour mathematics of every mode. Their stored names and labels are in
// color/blend_names.hpp.
//
// Only the colour is computed here. Opacity, masks, alpha compositing and the special
// handling of Pass Through and Dissolve belong to the callers (compositor, brushes, fills).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

namespace brevanto {

// The order is fixed: code that lists, steps through or indexes the modes uses it.
enum class BlendMode : std::uint8_t {
  PassThrough,
  Normal,
  Dissolve,
  Darken,
  Multiply,
  ColorBurn,
  LinearBurn,
  DarkerColor,
  Lighten,
  Screen,
  ColorDodge,
  LinearDodge,
  LighterColor,
  Overlay,
  SoftLight,
  HardLight,
  VividLight,
  LinearLight,
  PinLight,
  HardMix,
  Difference,
  Exclusion,
  Subtract,
  Divide,
  Hue,
  Saturation,
  Color,
  Luminosity,
  Reflect,
  Glow,
  Negation,
  Xor,
  PaintNetColorBurn,
  PaintNetColorDodge,
};

inline constexpr std::size_t kBlendModeCount = 34;

// How a mode computes its colour.
enum class BlendKind : std::uint8_t {
  SourceValue,   // the source colour as it is (Pass Through, Normal, Dissolve)
  Separable,     // channel by channel
  WholeColor,    // picks the backdrop or the source by luminosity (Darker/Lighter Color)
  NonSeparable,  // through luminosity and saturation (Hue, Saturation, Color, Luminosity)
};

constexpr BlendKind blend_kind(BlendMode m) {
  switch (m) {
    case BlendMode::PassThrough:
    case BlendMode::Normal:
    case BlendMode::Dissolve:
      return BlendKind::SourceValue;
    case BlendMode::DarkerColor:
    case BlendMode::LighterColor:
      return BlendKind::WholeColor;
    case BlendMode::Hue:
    case BlendMode::Saturation:
    case BlendMode::Color:
    case BlendMode::Luminosity:
      return BlendKind::NonSeparable;
    default:
      return BlendKind::Separable;
  }
}

// The label the interface shows, e.g. "Linear Dodge (Add)".
std::string_view label(BlendMode m);

// Debug text: the variant name.
std::ostream& operator<<(std::ostream& os, BlendMode m);

}  // namespace brevanto

namespace brevanto::blend {

using Rgb = std::array<float, 3>;

// What the callers of the blend formulas choose: the ceilings of the value range and the
// backdrop edges at which Color Burn, Color Dodge and Vivid Light keep the backdrop as it
// is. Each formula is written once (blend.cpp) and reads these values. The defaults are
// the formulas as defined; the compositor passes edges of its own (psblend).
struct BlendRules {
  // Ceiling of the two separable modes that can grow without bound (LinearDodge, Divide).
  float channel_limit = 1.0f;
  // Upper end of the value range of the whole-colour and non-separable modes
  // (set_lum_within's limit).
  float colour_limit = 1.0f;
  // Color Dodge gives 0 for a backdrop at or below black_edge; Color Burn gives 1 for a
  // backdrop at or above white_edge.
  float black_edge = 0.0f;
  float white_edge = 1.0f;
  // Whether Vivid Light keeps the backdrop edges too: after its source guards, 1 for a
  // backdrop at or above white_edge when s <= 0.5, 0 for one at or below black_edge when
  // s > 0.5. Without them the division alone decides.
  bool vivid_edges = true;
  // Hard Mix has guards of its own, 0.0001 and 0.9999 for every caller.
};

// The formulas as defined: separable modes capped at 1, the whole-colour and
// non-separable modes at limit, backdrop edges exactly at 0 and 1.
constexpr BlendRules within(float limit) { return BlendRules{1.0f, limit, 0.0f, 1.0f, true}; }

// The blended value of one channel: b is the backdrop value, s the source value, limit
// the ceiling of the two modes that can grow without bound (LinearDodge, Divide). Modes
// that do not blend per channel (source value, whole-colour, non-separable) give s.
float channel(BlendMode mode, float b, float s, float limit);

// The blended colour of an RGB backdrop and source. limit is the upper end of the value
// range for the non-separable modes: 1 for normalised colours, the largest finite float
// for unbounded ones. The separable modes always cap at 1 here.
Rgb blend_rgb_within(BlendMode mode, const Rgb& backdrop, const Rgb& source, float limit);
// The blended colour under the caller's rules: per channel for the separable modes
// (LinearDodge and Divide capped at rules.channel_limit), clipped to rules.colour_limit
// for the others. blend_rgb_within(mode, b, s, limit) is blend_rgb(mode, b, s,
// within(limit)).
// Where min or max meets a +0 and a -0, the zero it gives depends on the order of the
// operands, which each form keeps as it always had it (they are not all the same); a
// caller that must keep the bits of such zeros keeps calling the same form.
Rgb blend_rgb(BlendMode mode, const Rgb& backdrop, const Rgb& source, const BlendRules& rules);

// The colour moved to luminosity lum, then brought into 0..limit keeping that luminosity.
Rgb set_lum_within(const Rgb& colour, float lum, float limit);

// Blends a row of straight RGBA float pixels (4 floats each): for every pixel the RGB of
// out becomes blend_rgb_within(mode, backdrop RGB, source RGB, limit); the alpha samples
// of out are left as they are, alpha being the caller's business. The mode is dispatched
// once for the whole row. out may be the backdrop or the source span itself. The three
// spans must have the same length, a multiple of 4.
void blend_rgba_row(BlendMode mode, std::span<const float> backdrop,
                    std::span<const float> source, std::span<float> out, float limit);
// The same with blend_rgb(mode, backdrop RGB, source RGB, rules) for every pixel.
void blend_rgba_row(BlendMode mode, std::span<const float> backdrop,
                    std::span<const float> source, std::span<float> out, const BlendRules& rules);

// The text blending gamma (the process-wide TEXT_GAMMA_SETTING), initially 1.45: set from
// the colour settings on the main thread, read without locking by compositing threads
// (an atomic). The setter takes the colour setting as given: below 1.0 becomes 1.0, above
// 2.2 becomes 2.2, a non-finite value gives 1.45.
inline constexpr float kDefaultTextGamma = 1.45f;
float text_gamma();
void set_text_gamma(float value);

}  // namespace brevanto::blend
