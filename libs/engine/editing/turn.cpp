/*
 * Turns a whole document by a flip or a multiple of 90 degrees. Each turn exists in two matching
 * forms, a transform for continuous points and an integer map for pixels, both built from the
 * canvas size before the turn. turn_document applies the map to the pixel surfaces, then the
 * transform to geometry and marks. The command runs that on an edit job's own copy and leaves the
 * sampler transform in the session just before the commit.
 */
#include "engine/editing/turn.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "engine/editing/canvas_geom.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"

namespace brevanto::commands {

namespace {

// The pixel map of the turn for a W x H canvas.
pixels::PixelMap turn_map(TurnKind kind, std::uint32_t w, std::uint32_t h) {
  // The size is captured by value, so the map stays right after turn_document swaps the document's
  // width and height.
  return [kind, w, h](std::int32_t x, std::int32_t y) { return turn_pixel(kind, w, h, x, y); };
}

}  // namespace

// The six numbers mean x' = a x + c y + e and y' = b x + d y + f. Clockwise on a 100 x 50 canvas
// sends (0, 0) to (50, 0) and (100, 50) to (0, 100).
Affine turn_transform(TurnKind kind, double w, double h) {
  switch (kind) {
    case TurnKind::FlipHorizontal:
      return Affine{{-1, 0, 0, 1, w, 0}};
    case TurnKind::FlipVertical:
      return Affine{{1, 0, 0, -1, 0, h}};
    case TurnKind::Rotate180:
      return Affine{{-1, 0, 0, -1, w, h}};
    case TurnKind::Rotate90Cw:
      return Affine{{0, 1, -1, 0, h, 0}};
    case TurnKind::Rotate90Ccw:
      return Affine{{0, -1, 1, 0, 0, w}};
  }
  return Affine{};
}

std::optional<std::array<std::int32_t, 2>> turn_pixel(TurnKind kind, std::uint32_t w,
                                                      std::uint32_t h, std::int32_t x,
                                                      std::int32_t y) {
  // In 64 bits: pixels outside the canvas may sit far from it, and a result outside the
  // 32-bit plane has no pixel to land on, so the pixel is dropped.
  const std::int64_t W = w, H = h, X = x, Y = y;
  std::int64_t nx = X, ny = Y;
  // Mirroring a pixel needs a - 1 that turn_transform lacks, because a pixel is a cell and not a
  // point: with W = 100, column 0 goes to 99.
  switch (kind) {
    case TurnKind::FlipHorizontal:
      nx = W - 1 - X;
      break;
    case TurnKind::FlipVertical:
      ny = H - 1 - Y;
      break;
    case TurnKind::Rotate180:
      nx = W - 1 - X, ny = H - 1 - Y;
      break;
    case TurnKind::Rotate90Cw:
      nx = H - 1 - Y, ny = X;
      break;
    case TurnKind::Rotate90Ccw:
      nx = Y, ny = W - 1 - X;
      break;
  }
  constexpr std::int64_t kLo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kHi = std::numeric_limits<std::int32_t>::max();
  if (nx < kLo || nx > kHi || ny < kLo || ny > kHi) return std::nullopt;
  return std::array<std::int32_t, 2>{static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)};
}

bool turn_document(Document& doc, TurnKind kind, const Interrupt& interrupt) {
  const pixels::PixelMap map = turn_map(kind, doc.width, doc.height);
  if (!canvas_geom::remap_pixels(doc.layers, map, interrupt)) return false;
  for (AlphaChannel& ch : doc.channels) {
    if (interrupt.stop_requested()) return false;
    ch.surface = pixels::remap_surface(ch.surface, map);
  }
  if (doc.quick_mask) doc.quick_mask->surface = pixels::remap_surface(doc.quick_mask->surface, map);
  if (doc.selection) doc.selection = pixels::remap_surface(*doc.selection, map);
  // Built before the swap below, since its offsets are lengths on the old canvas.
  const Affine t = turn_transform(kind, doc.width, doc.height);
  if (kind == TurnKind::Rotate90Cw || kind == TurnKind::Rotate90Ccw) std::swap(doc.width, doc.height);
  for (Layer& l : doc.layers) canvas_geom::transform_layer_geometry(l, t, true, doc.resolution);
  canvas_geom::transform_doc_marks(doc, t);
  return true;
}

std::expected<json::Value, EngineError> turn(Session& s, std::string_view label, TurnKind kind) {
  const DocState* st = s.active_state();
  if (!st) {
    s.sampler_transform.reset();
    return std::unexpected(EngineError::no_active_document());
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The turn runs as an edit job on a copy of the document; the colour samplers follow the
  // canvas when the step is committed.
  const Affine samplers = turn_transform(kind, st->doc->width, st->doc->height);
  return jobs::edit_job(
      s, label,
      [kind, label = std::string(label)](Document& d, JobCtx& ctx) -> std::expected<int, EngineError> {
        ctx.progress(label, 0.0f);
        const Interrupt interrupt = ctx.interrupt(label);
        // The second test catches a cancel that arrives after turn_document's last look at the
        // interrupt, such as during the selection remap.
        if (!turn_document(d, kind, interrupt) || ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 1.0f);
        return 0;
      },
      [samplers](Session& s2, const int&) { s2.sampler_transform = samplers; },
      [](int) { return json::Value(); });
}

}  // namespace brevanto::commands
