/*
 * Works out the rectangle a layer's fill is laid out over and renders the fill's pixels for the
 * compositor and for export. Both entry points take the frame from fill_frame first and then hand
 * the region and that frame to render_fill, so the layout depends on the frame and not on the part
 * being drawn. In CMYK documents the compositor path tries render_cmyk_fill first and uses
 * render_fill only for what that declines, which is patterns. Allocation failures travel up as
 * errors, or as an empty optional to the compositor.
 */
#include "compose/content/fill_content.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "color/pixel.hpp"
#include "compose/core/bounds.hpp"
#include "compose/content/gradient.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/render_context.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {

namespace {

// A whole-pixel coordinate from a rounded double: saturated to the 32-bit range; nothing
// for NaN.
std::optional<std::int32_t> to_coord(double v) {
  // NaN has to be caught first: it fails both range tests below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return std::nullopt;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// `frame` narrowed to `to`, or unchanged when they do not overlap.
Rect narrow(const Rect& frame, const Rect& to) {
  const Rect r = Rect::intersect(frame, to);
  // Disjoint masks therefore cannot produce an empty frame; the wider one stays in force.
  return r.is_empty() ? frame : r;
}

// The pixel mask hides what it does not store: its default value is 0 or less.
bool hides_by_default(const LayerMask& mask) {
  const Surface& s = mask.surface;
  // A default shorter than one pixel cannot be read, so such a mask counts as not hiding and
  // leaves the frame alone.
  if (s.format.channels() == 0 || s.default_.size() < s.format.bytes_per_pixel()) return false;
  return read_sample(s.default_, s.format.sample, 0) <= 0.0f;
}

}  // namespace

Rect fill_frame(const Layer& layer, const Rect& rect) {
  if (const auto* fill = layer.content.get_if<LayerContent::Fill>()) {
    if (const auto* g = std::get_if<Fill::Gradient>(&fill->value); g && !g->align) return rect;
  }
  // The vector mask narrows what the pixel mask left, so with two disjoint masks the pixel mask's
  // frame wins.
  Rect frame = rect;
  if (layer.mask && layer.mask->enabled && hides_by_default(*layer.mask))
    frame = narrow(frame, bounds::content_bounds(layer.mask->surface));
  if (layer.vector_mask && layer.vector_mask->enabled && !layer.vector_mask->path.inverted) {
    if (const auto box = layer.vector_mask->path.control_bounds()) {
      // Rounding outwards keeps partly covered pixels inside: bounds of 10.2 to 19.5 become 10 to
      // 20.
      const auto x0 = to_coord(std::floor(box->x0)), y0 = to_coord(std::floor(box->y0));
      const auto x1 = to_coord(std::ceil(box->x1)), y1 = to_coord(std::ceil(box->y1));
      // One NaN coordinate drops the whole narrowing.
      if (x0 && y0 && x1 && y1) frame = narrow(frame, Rect{*x0, *y0, *x1, *y1});
    }
  }
  return frame;
}

std::expected<Buffer, AllocationError> render_fill(const Fill& fill, const Rect& region,
                                                   const Rect& frame,
                                                   const PreparedPatterns& patterns,
                                                   std::optional<float> levels) {
  if (const auto* solid = std::get_if<Fill::Solid>(&fill.value)) {
    auto buffer = Buffer::try_transparent(region);
    if (!buffer) return std::unexpected(buffer.error());
    const auto rgb = solid->color.to_rgb();
    std::fill(buffer->pixels.begin(), buffer->pixels.end(),
              Px{rgb[0], rgb[1], rgb[2], solid->color.alpha});
    return buffer;
  }
  // Solids have returned above, so whatever is not a pattern goes to the gradient renderer.
  std::expected<PxVector, AllocationError> pixels =
      std::holds_alternative<Fill::Pattern>(fill.value)
          ? pattern::fill_content(std::get<Fill::Pattern>(fill.value), region, frame, patterns)
          : render_quantized(fill, region, frame, levels);
  if (!pixels) return std::unexpected(pixels.error());
  Buffer out;
  out.rect = region;
  out.pixels = std::move(*pixels);
  return out;
}

std::expected<Buffer, AllocationError> render_fill_content(
    const Layer& layer, const Fill& fill, const Rect& region,
    const std::vector<pattern::Pattern>& patterns) {
  const PreparedPatterns prepared{patterns, kPatternBudget, ColorMode::Rgb};
  return render_fill(fill, region, fill_frame(layer, region), prepared, std::nullopt);
}

std::optional<Buffer> render_fill_for_layer(const Layer& layer, const Fill& fill,
                                            const Rect& rect, const Ctx& ctx) {
  // The frame starts from the whole canvas, not from `rect`; otherwise neighbouring tiles would
  // each lay out their own gradient or pattern.
  const Rect frame = fill_frame(layer, ctx.canvas);
  if (ctx.mode == ColorMode::Cmyk) {
    // Solid and gradient fills are rendered as the document's inks and read back, so
    // they show the colours the document can hold; a solid needs only one pixel.
    const bool solid = std::holds_alternative<Fill::Solid>(fill.value);
    const auto inks = render_cmyk_fill(fill, solid ? Rect{0, 0, 1, 1} : rect, frame, ctx.depth);
    // Two levels of result: a failed expected means no memory, while an empty optional inside it
    // means the fill has no ink form and falls through to render_fill.
    if (!inks) return std::nullopt;
    if (*inks) {
      auto buffer = Buffer::try_transparent(rect);
      if (!buffer) return std::nullopt;
      // Pixel (0, 0) is the only one rendered for a solid, and its read-back colour fills the
      // buffer.
      if (solid)
        std::fill(buffer->pixels.begin(), buffer->pixels.end(), (*inks)->rgba(0, 0));
      else if (!buffer->pixels.empty())
        (*inks)->read_rgba_into(rect, buffer->pixels);
      return std::move(*buffer);
    }
  }
  auto out = render_fill(fill, rect, frame, ctx.patterns_or_none(), quantize_levels(ctx.depth));
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace brevanto
