/*
 * Finds a free place for a duplicated artboard and keeps the canvas large enough for the boards.
 * place_copy searches rightwards in 64-bit arithmetic, refuses before changing anything if the
 * result does not fit 32-bit coordinates, then moves the layer's pixels and its vectors by the
 * same step and ends with fit_canvas.
 */
#include "engine/editing/place_copy.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/editing/restack.hpp"
#include "engine/editing/translate_vectors.hpp"

namespace brevanto::artboard_cmds {

namespace {

std::uint32_t canvas_side(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 1, kMaxCanvasSide));
}

}  // namespace

void fit_canvas(Document& doc) {
  std::int64_t w = doc.width, h = doc.height;
  for (const auto& board : doc.artboards()) {
    w = std::max<std::int64_t>(w, board.artboard->rect.x1);
    h = std::max<std::int64_t>(h, board.artboard->rect.y1);
  }
  const std::uint32_t width = canvas_side(w), height = canvas_side(h);
  if (width == doc.width && height == doc.height) return;
  doc.width = width;
  doc.height = height;
  // The refresh reads this copy while it rewrites doc's layers; it is taken after the new size is
  // set, so it describes the enlarged canvas.
  const Document reference = doc;
  canvas_geom::refresh(reference, doc.layers, true);
}

std::expected<void, EngineError> place_copy(Document& doc, LayerId copy) {
  const Layer* layer = doc.layer(copy);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(copy));
  const auto* group = layer->content.get_if<LayerContent::Group>();
  if (group == nullptr || !group->artboard) return {};
  const Rect r = group->artboard->rect;
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0);
  // Each pass moves the candidate past every board it overlaps, so no board is met twice
  // and the loop ends after at most as many passes as there are boards.
  std::int64_t c = std::int64_t{r.x1} + kBoardGap;
  // With a source spanning 0 to 500 the candidate starts at 600. A board spanning 700 to 1200 in
  // the same rows overlaps 600 to 1100, so the next candidate is 1300.
  const auto boards = doc.artboards();
  for (;;) {
    std::optional<std::int64_t> rightmost;
    for (const auto& b : boards) {
      if (b.id == copy) continue;
      const Rect& o = b.artboard->rect;
      // The comparisons are strict, so boards that only share an edge do not overlap, and boards
      // wholly above or below the copy's rows are ignored.
      if (o.x0 < c + w && c < o.x1 && o.y0 < r.y1 && r.y0 < o.y1)
        rightmost = std::max<std::int64_t>(rightmost.value_or(o.x1), o.x1);
    }
    if (!rightmost) break;
    c = *rightmost + kBoardGap;
  }
  const std::int64_t dx = c - r.x0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (dx > kMax || dx < -kMax - 1 || c + w > kMax)
    return std::unexpected(EngineError::failed(
        "no room for a copy of artboard \"" + layer->name +
        "\" right of it; duplicate it in place (\"inPlace\": true) and move it"));
  doc.width = canvas_side(std::max<std::int64_t>(doc.width, c + w));
  // Both moves read this snapshot, which already has the widened canvas, while they change the
  // layer inside doc.
  const Document reference = doc;
  Layer& moved = *doc.layer_mut(copy);
  const auto step = static_cast<std::int32_t>(dx);
  commands::translate_layer(reference, moved, step, 0);
  vector_cmds::translate_vectors(reference, moved, step, 0);
  fit_canvas(doc);
  return {};
}

}  // namespace brevanto::artboard_cmds
