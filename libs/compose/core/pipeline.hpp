// The layer compositing pipeline: one layer (with the layers clipped to it) composited
// onto the backdrop of a region, in place. It decides the order of the layer's steps:
// clipped layers as a group or one by one, channel restriction, knockout, content with
// masks, pass-through and isolated groups, adjustments, effects, the final blend with
// mode, opacity and fill opacity, and blend-if.
// Masks, blend-if, knockout, fill and shape content, effects and adjustments are called
// directly from their own folders of this library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/blend.hpp"
#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

struct Ctx;
struct Layer;

// Arguments: the layer; the layers directly above it whose clipped flag is set, bottom
// to top (invisible ones included); the backdrop, changed in place; the context; an
// optional knockout target of the backdrop's rectangle; `top` when the list is the
// document's root list; `isolated` inside an isolated group.
// An adjustment layer of Levels or Curves over RGB in an 8-bit document, in Normal mode,
// with no clipped layers, knockout target, effects, channel restriction or blend-if: the
// layer and the quantisation to 8-bit levels that follows it, in one pass over `buf`,
// with the pixels composite_layer and that quantisation give. Returns false, leaving
// `buf` untouched, for every other layer.
bool adjustment_layer_u8(const Layer& layer, LayerSpan clipped, Buffer& buf,
                         const Ctx& ctx, const Buffer* target);

// The bottom layer of a stack into `buf`, whose pixels are not yet written, when its pass
// writes every pixel of buf and composite_layer over a transparent buffer would give the
// same bits: a visible raster layer in Normal mode without mask, clipped layers above it,
// knockout, effects, channel restriction or blend-if, with pixels in buf's rectangle.
// Returns false, leaving `buf` untouched, for every other layer; the caller then clears
// buf and composites the whole stack.
bool composite_bottom_unwritten(const Layer& layer, LayerSpan above, Buffer& buf,
                                const Ctx& ctx);

// The bottom layer of a stack and the adjustment layer directly above it into `buf`, whose
// pixels are not yet written, when composite_bottom_unwritten takes the bottom layer, its
// pixels are 8-bit RGBA, and composite_stack_at then takes the adjustment through
// adjustment_layer_u8: the pixels those two passes give, row by row while each row is in
// cache. `above` holds the layers above the adjustment. Returns false, leaving `buf`
// untouched, for every other pair.
bool composite_bottom_adjusted_u8(const Layer& bottom, const Layer& adjustment,
                                  LayerSpan above, Buffer& buf, const Ctx& ctx);

// The same for a 16-bit document: the bottom layer's pixels 16-bit RGB (with or without
// alpha) and the adjustment a Levels or Curves layer over RGB, in Normal mode, with no
// clipped layers, knockout, effects, channel restriction or blend-if; the pixels those two
// passes and the quantisation to 16-bit levels after the adjustment give (each colour
// sample's result read from a table of the 65,536 samples, kept per thread). Returns
// false, leaving `buf` untouched, for every other pair.
bool composite_bottom_adjusted_u16(const Layer& bottom, const Layer& adjustment,
                                   LayerSpan above, Buffer& buf, const Ctx& ctx);

// The bottom layer of a stack and a Levels or Curves layer directly above it and clipped to
// it, alone in its clipping group, into `buf`, whose pixels are not yet written, in an 8-bit
// document over 8-bit RGBA pixels or a 16-bit one over 16-bit RGB pixels (with or without
// alpha): the pixels composite_stack_at gives the pair (the content adjusted by
// composite_atop, mask and strength included, then blended at the bottom layer's opacity;
// no quantisation), row by row while each row is in cache. The bottom layer: visible, in
// Normal mode, blending its clipped layers as a group, without mask, clipping, knockout,
// effects, channel restriction or blend-if; the adjustment: visible, in Normal mode,
// without knockout, effects, channel restriction or blend-if. `above` holds the layers
// above the adjustment. Returns false, leaving `buf` untouched, for every other pair.
bool composite_bottom_clipped_adjusted(const Layer& bottom, const Layer& adjustment, LayerSpan above,
                                       Buffer& buf, const Ctx& ctx);

void composite_layer(const Layer& layer, LayerSpan clipped, Buffer& buf,
                     const Ctx& ctx, const Buffer* target, bool top, bool isolated);

// The layer and its clipping group without channel restriction, blend-if and knockout.
void composite_layer_plain(const Layer& layer, LayerSpan clipped, Buffer& buf,
                           const Ctx& ctx, bool isolated);

// One clipped layer onto the isolated content of its clipping base; the base keeps its
// alpha.
void composite_atop(const Layer& layer, Buffer& base, const Ctx& ctx);

// The visible layers of a clipping group onto their base's content, bottom to top.
void composite_clipped(LayerSpan clipped, Buffer& base, const Ctx& ctx);

// How a step treats a layer strength (opacity or fill opacity) outside 0..1. Strengths
// are nominally 0..1, but nothing keeps stored values there (NaN, negatives and values
// above 1 arrive from files and scripts), and the steps that read them differ in what
// they do with such values; each caller names its treatment.
enum class StrengthRange : std::uint8_t {
  // The stored values and their unclamped product, for the blends: blend_into_fill,
  // composite_atop, the pass-through and adjustment mixes, the knockout test and the
  // effect painter's body, own stroke and final opacity. Their rules multiply the
  // strengths as they are and leave out-of-range values to the blend arithmetic;
  // composite_fill and knockout_give_back clamp where their own rules say so.
  AsStored,
  // Each value clamped to 0..1, NaN and -0 giving 0, where a strength is read as a share
  // of coverage, which has no meaning outside 0..1: the base coverage that limits
  // separately clipped layers, and the fill share by which the effects below a layer
  // (knocking-out drop shadows, outer glows) fade under its shape.
  Clamped,
};

// A layer's blend parameters, taken from the layer once and handed to the steps that
// blend it.
struct LayerBlend {
  BlendMode mode = BlendMode::Normal;
  float opacity = 1.0f;
  float fill = 1.0f;  // the fill opacity
  float of = 1.0f;    // opacity × fill
  // Fill below 1 in one of the fill-special modes (psblend::is_fill_special): fill then
  // acts by composite_fill's rule instead of multiplying the opacity.
  bool fill_special = false;
};

LayerBlend blend_params(const Layer& layer, StrengthRange range);
// The same from a mode and strengths given apart.
LayerBlend blend_params(BlendMode mode, float opacity, float fill, StrengthRange range);

// Blends a rendered source into the backdrop with the mode, opacity and fill opacity;
// `gamma` is the text blending gamma for text layers and 1 otherwise. The first form
// takes the strengths as stored (blend_params with StrengthRange::AsStored).
void blend_into_fill(Buffer& buf, const Buffer& src, BlendMode mode, float opacity, float fill,
                     float gamma);
void blend_into_fill(Buffer& buf, const Buffer& src, const LayerBlend& blend, float gamma);

// What a deep knockout reveals over rect (advanced::deep_target).
Buffer deep_target(const Ctx& ctx, const Rect& rect);

// The layer's mask values over rect (masks::mask_vals), or none without masks.
std::optional<std::vector<float>> mask_vals(const Layer& layer, const Rect& rect,
                                            const Ctx& ctx);

// The weights (0 or 1) of red, green and blue a layer may change, or none when it may
// change all of them: from the excluded channels in Grayscale, Duotone and RGB
// documents; never in other modes.
std::optional<std::array<float, 3>> channel_weights(const Layer& layer, ColorMode mode);

// The premultiplied mix of pixel a toward pixel b by k: alpha a.a + k (b.a - a.a),
// colour (a.c a.a + k (b.c b.a - a.c a.a)) / alpha; transparent black when the alpha is
// not above 0. The clamped form clamps the colour to 0..1 and the alpha to at most 1.
// Defined here so that the loops of whole rows that call it can inline it.
inline Px premul_mix(const Px& a, const Px& b, float k) {
  const float al = a[3] + k * (b[3] - a[3]);
  if (!(al > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
  Px out;
  for (int c = 0; c < 3; ++c) out[c] = (a[c] * a[3] + k * (b[c] * b[3] - a[c] * a[3])) / al;
  out[3] = al;
  return out;
}
Px premul_mix_clamped(const Px& a, const Px& b, float k);
// a[i] = premul_mix(a[i], b[i], k) for every i below the shorter length, two pixels per
// step where the machine has 256-bit registers: each lane does premul_mix's operations in
// its order, so the bits are premul_mix's.
void premul_mix_row(std::span<Px> a, std::span<const Px> b, float k);

// A knocking-out layer below full opacity gives back the share 1 - opacity of what its
// knockout removed: where shape > 0, buf moves toward `before` (the pixels before the
// knockout) by the difference that `knocked` (after the knockout, before the layer)
// made, colour and alpha clamped to 0..1.
void knockout_give_back(Buffer& buf, const Buffer& before, const Buffer& knocked,
                        std::span<const float> shape, float opacity);

// The Dissolve noise of document pixel (x, y): a value in [0, 1) from a position hash,
// the same in every tile and every render.
float dissolve_noise(std::int32_t x, std::int32_t y);

}  // namespace brevanto
