// The slots through which the layer pipeline reaches the features that build on it:
// adjustments, masks, blend-if, knockout, fill and shape content, bounds and layer
// effects. Each slot is a plain function pointer; while it is empty the pipeline applies
// nothing of that feature (described slot by slot below), so a feature arrives by
// filling its slot, without changing the pipeline.
//
// Slots are filled once at start-up, before the first render (install_seams), and only
// read afterwards; they are not meant to change while renders run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "geom/geom.hpp"

namespace brevanto {

struct Ctx;
struct Document;
struct Fill;
struct Layer;

// A stroked shape layer rendered as its fill and its stroke apart, with the layer's mask
// values over the region.
struct SplitParts {
  Buffer fill;
  Buffer stroke;
  std::optional<std::vector<float>> mask;
};

struct ComposeSeams {
  // Adjustment layers: applies the adjustment in place to the colour of every pixel of
  // the buffer, with the context's gamma and depth. Empty: the adjusted copy equals the
  // backdrop.
  void (*apply_adjustment)(const Adjustment& adjustment, Buffer& buffer,
                           std::optional<float> gamma, SampleType depth) = nullptr;

  // Masks: the combined layer and vector mask values over rect, one per pixel, or none
  // when the layer has no mask. Empty: no layer is masked.
  std::optional<std::vector<float>> (*mask_vals)(const Layer& layer, const Rect& rect,
                                                 const Ctx& ctx) = nullptr;

  // Blend-if: whether the layer's ranges apply in this mode, and applying them to the
  // composited result given the backdrop from before. Empty: blend-if is never active.
  bool (*blend_if_active)(const Layer& layer, ColorMode mode) = nullptr;
  void (*apply_blend_if)(const Layer& layer, const Buffer& underlying, Buffer& result,
                         const Ctx& ctx) = nullptr;

  // Knockout: what a deep knockout reveals, and how strongly each pixel of the layer
  // knocks out. Empty: deep targets are transparent and the shape is empty, which turns
  // the knockout off (a shape that does not match the buffer disables it).
  Buffer (*deep_target)(const Ctx& ctx, const Rect& rect) = nullptr;
  std::vector<float> (*knockout_shape)(const Layer& layer, const Rect& rect,
                                       const Ctx& ctx) = nullptr;
  // Clipping groups with knockout: composites the visible clipped layers onto their
  // base's content. Empty: each visible clipped layer goes through composite_atop, which
  // is the whole rule when no clipped layer knocks out.
  void (*composite_clipped)(std::span<const Layer> clipped, Buffer& base,
                            const Ctx& ctx) = nullptr;

  // Fill layers: the fill rendered over rect when the layer's fill cache does not hold
  // it. Empty: transparent.
  std::optional<Buffer> (*render_fill)(const Layer& layer, const Fill& fill, const Rect& rect,
                                       const Ctx& ctx) = nullptr;
  // Shape layers with a stroke: the fill and stroke parts over rect. Empty: never split,
  // the layer renders whole.
  std::optional<SplitParts> (*split_parts)(const Layer& layer, const Rect& rect,
                                           const Ctx& ctx) = nullptr;

  // Bounds: the stroke-only bounds shortcut, and the bounds of what the layer draws
  // within a limit. Empty: no shortcut, and the limit itself.
  std::optional<Rect> (*shapeless_stroke_bounds)(const Layer& layer) = nullptr;
  Rect (*layer_bounds)(const Layer& layer, const Rect& limit) = nullptr;

  // Layer effects. margin: how far the effects reach beyond the layer (empty: 0).
  std::int32_t (*effects_margin)(const Layer& layer) = nullptr;
  // The layers with enabled effects that reach into a region (each the layer itself or
  // the copy its effects are drawn from), and the preparation of one layer's effect maps
  // into the context before the tiles start (empty: none).
  std::vector<std::shared_ptr<const Layer>> (*effect_layers)(const Document& doc,
                                                             const Rect& region) = nullptr;
  void (*prepare_effects)(const Layer& layer, const Rect& region, const Ctx& ctx) = nullptr;
  // Compositing a layer that has an enabled effect: onto the backdrop with its clipped
  // layers, and as a clipped layer onto its base's content (alpha kept). Empty: the
  // layer composites as if it had no effects.
  void (*composite_with_effects)(const Layer& layer, std::span<const Layer> clipped,
                                 Buffer& buf, const Ctx& ctx) = nullptr;
  void (*composite_atop_with_effects)(const Layer& layer, Buffer& base,
                                      const Ctx& ctx) = nullptr;
};

// The installed slots.
const ComposeSeams& seams();
// Replaces the slots (at start-up, before any render); returns the previous ones.
ComposeSeams install_seams(const ComposeSeams& s);

}  // namespace brevanto
