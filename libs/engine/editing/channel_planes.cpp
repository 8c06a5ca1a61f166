/*
 * Turns an edit target (layer pixels, layer mask, alpha channel or Quick Mask) into the surface to
 * read or write, and blends one colour channel of a layer towards a given colour. Overloads taking
 * JSON parameters only parse the target and forward to the overload taking a Target. The const
 * channel_plane_of is the shared lookup for planes other than pixels; a private overload for a
 * changeable document builds on it. Pixels and masks to be painted go through
 * commands::paint_surface instead. Failures come back as EngineError values, and a null surface
 * inside a success means that the target is the layer's pixels.
 */
#include "engine/editing/channel_planes.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/editing/targets.hpp"
#include "engine/pixels/allocation.hpp"

namespace brevanto::channel_cmds {

std::expected<Surface*, EngineError> channel_surface_for_filter(Document& doc,
                                                                std::optional<LayerId> layer,
                                                                const json::Value& params) {
  return channel_surface_for_filter(doc, layer, target_of(params));
}

// Callers must tell three results apart: an error, a null pointer for the pixels, and the address
// of a surface held by the document. Nothing is copied, so the pointer is only good while the
// document keeps that surface.
std::expected<const Surface*, EngineError> channel_plane_of(const Document& doc, std::optional<LayerId> layer,
                                                            const Target& t) {
  switch (t.kind) {
    case Target::Kind::Pixels:
      return nullptr;
    case Target::Kind::Mask: {
      if (!layer) return std::unexpected(EngineError::failed("no active layer"));
      const Layer* l = doc.layer(*layer);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
      if (!l->mask) return std::unexpected(EngineError::failed("layer has no mask"));
      return &l->mask->surface;
    }
    case Target::Kind::Alpha:
      // Indices count from 0, so with two channels index 1 is the last accepted and index 2 is
      // refused.
      if (t.index >= doc.channels.size())
        return std::unexpected(
            EngineError::failed("no alpha channel " + std::to_string(t.index) +
                                " (document has " + std::to_string(doc.channels.size()) + ")"));
      return &doc.channels[t.index].surface;
    case Target::Kind::QuickMask:
      if (!doc.quick_mask) return std::unexpected(EngineError::failed("not in Quick Mask mode"));
      return &doc.quick_mask->surface;
  }
  // Reached only if the kind holds none of the values handled above; it then reads as the pixels.
  return nullptr;
}

namespace {

// The same surface of a document the caller may change.
std::expected<Surface*, EngineError> channel_plane_of(Document& doc, std::optional<LayerId> layer,
                                                      const Target& t) {
  // The as_const picks the public const overload; passing `doc` as it is would select this
  // function again and recurse without end.
  auto plane = channel_plane_of(std::as_const(doc), layer, t);
  if (!plane) return std::unexpected(std::move(plane.error()));
  // The pixels have no plane here, so the null is handed on before anything is dereferenced.
  if (*plane == nullptr) return nullptr;
  // A layer mask is shared with the documents the copy was made from (the undo states):
  // reaching it through the writing accessors gives this document its own before a write.
  if (t.kind == Target::Kind::Mask) return &doc.layer_mut(*layer)->mask->surface;
  // Casting const away is sound because `doc` itself came in as changeable; only the lookup added
  // the const.
  return const_cast<Surface*>(*plane);  // an alpha channel or the Quick Mask: held by value in `doc`
}

}  // namespace

// A mask found this way does not pass through commands::paint_surface, unlike in target_surface.
std::expected<Surface*, EngineError> channel_surface_for_filter(Document& doc,
                                                                std::optional<LayerId> layer,
                                                                const Target& t) {
  auto plane = channel_plane_of(doc, layer, t);
  if (!plane || *plane == nullptr) return plane;
  // Every canvas tile stored before the edit runs: adjustments and filters that visit the
  // stored tiles then reach the areas still at the default value too.
  Surface& surface = **plane;
  const Rect canvas = image_cmds::canvas_rect(doc);
  // The region is read and the same samples are written back, so this step stores tiles without
  // altering values.
  auto whole = allocation::read_region(surface, canvas, "editing a channel");
  if (!whole) return std::unexpected(std::move(whole.error()));
  if (auto written = surface.try_write_region(canvas, *whole); !written)
    return std::unexpected(EngineError::failed("not enough memory for editing a channel (" +
                                               written.error().message() + "); the document was not changed"));
  return plane;
}

std::expected<Surface*, EngineError> target_surface(Document& doc, std::optional<LayerId> layer,
                                                    const json::Value& params) {
  return target_surface(doc, layer, target_of(params));
}

std::expected<Surface*, EngineError> target_surface(Document& doc, std::optional<LayerId> layer,
                                                    const Target& t) {
  if (t.kind == Target::Kind::Alpha || t.kind == Target::Kind::QuickMask) return channel_plane_of(doc, layer, t);
  // Pixels and the layer mask follow the lock rules of painting.
  if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  return commands::paint_surface(doc, *layer, t);
}

std::expected<const Surface*, EngineError> read_target_surface(const Document& doc,
                                                               std::optional<LayerId> layer,
                                                               const json::Value& params) {
  return read_target_surface(doc, layer, target_of(params));
}

std::expected<const Surface*, EngineError> read_target_surface(const Document& doc,
                                                               std::optional<LayerId> layer,
                                                               const Target& t) {
  // With a const document this resolves to the public lookup, so reading never asks for a writable
  // layer.
  if (t.kind == Target::Kind::Alpha || t.kind == Target::Kind::QuickMask)
    return channel_plane_of(doc, layer, t);
  // A mask target without a layer skips this block and gets the "no active layer" refusal below. A
  // layer lacking a mask is reported as NoSuchLayer here, where channel_plane_of says "layer has
  // no mask".
  if (t.kind == Target::Kind::Mask && layer) {
    const Layer* l = doc.layer(*layer);
    if (l == nullptr || !l->mask) return std::unexpected(EngineError::no_such_layer(*layer));
    return &l->mask->surface;
  }
  if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  const Layer* l = doc.layer(*layer);
  const Surface* px = l != nullptr ? l->surface() : nullptr;
  if (px == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
  return px;
}

std::expected<void, EngineError> clear_color_channel(Document& doc, LayerId layer,
                                                     std::uint32_t channel,
                                                     const std::array<float, 3>& rgb) {
  const Rect canvas = image_cmds::canvas_rect(doc);
  const Surface* selection = doc.selection ? &*doc.selection : nullptr;
  const Rect area =
      selection != nullptr ? Rect::intersect(selection->content_bounds(), canvas) : canvas;
  // This comes before commands::paint_surface, so a selection wholly off the canvas succeeds even
  // on a layer that would refuse painting.
  if (area.is_empty()) return {};
  auto surface = commands::paint_surface(doc, layer);
  if (!surface) return std::unexpected(std::move(surface.error()));
  Surface& px = **surface;
  // The colour is converted to the layer's own format first, so `channel` indexes that format's
  // samples and the size of the result bounds it.
  const std::vector<float> samples = from_rgba(px.format, {rgb[0], rgb[1], rgb[2], 1.0f});
  if (channel >= samples.size())
    return std::unexpected(
        EngineError::failed("no colour channel " + std::to_string(channel) + " in this layer"));
  const float v = samples[channel];
  // Both reads that can fail, of the pixels and of the selection, come before the write, so a
  // failure in either leaves the samples untouched.
  auto buf = allocation::read_region(px, area, "clearing a colour channel");
  if (!buf) return std::unexpected(std::move(buf.error()));
  std::vector<float> coverage;
  if (selection != nullptr) {
    auto cov = allocation::read_region(*selection, area, "clearing a colour channel");
    if (!cov) return std::unexpected(std::move(cov.error()));
    coverage = std::move(*cov);
  }
  const std::size_t ch = px.channels();
  // Pixels and selection cover the same area in the same order but may have different channel
  // counts, so each buffer needs its own stride. The 0 is never used, as coverage is read only
  // with a selection.
  const std::size_t mask_ch = selection != nullptr ? selection->channels() : 0;
  for (std::size_t i = 0, n = buf->size() / ch; i < n; ++i) {
    const float w = selection != nullptr ? std::clamp(coverage[i * mask_ch], 0.0f, 1.0f) : 1.0f;
    float& c = (*buf)[i * ch + channel];
    // Linear blend by coverage: with c = 0.8, v = 0.2 and w = 0.25 the result is 0.8 + (0.2 - 0.8)
    // * 0.25 = 0.65. Coverage 0 keeps the old value.
    c = c + (v - c) * w;
  }
  if (auto written = px.try_write_region(area, *buf); !written)
    return std::unexpected(EngineError::failed("not enough memory while clearing a colour channel (" +
                                               written.error().message() +
                                               "); the document was not changed"));
  px.prune();
  return {};
}

}  // namespace brevanto::channel_cmds
