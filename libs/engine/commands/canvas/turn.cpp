/*
 * Flips a document or turns it by quarter or half turns, moving whole pixels without resampling.
 * The same turn is expressed twice: as an integer pixel map for the surfaces and as an affine
 * transform on continuous coordinates for guides and the session's sampler transform. Both take
 * the canvas size from before the turn, so they must be built before a quarter turn swaps width
 * and height.
 */
#include "engine/commands/canvas/turn.hpp"

#include <utility>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"

namespace brevanto::commands {

namespace {

struct TurnPlanes {
  TurnKind kind;
  std::int32_t w;
  std::int32_t h;

  Surface apply(const Surface& s) const {
    return pixels::remap_surface(
        s, [this](std::int32_t x, std::int32_t y) { return turn_pixel(kind, w, h, x, y); });
  }

  void layer(Layer& l) const {
    if (l.mask) l.mask->surface = apply(std::as_const(l).mask->surface);
    // A group holds no surface of its own here, so the turn recurses into its children; a shape
    // has only its cached surface turned, and only when one exists.
    if (auto* px = l.content.get_if<Surface>()) {
      *px = apply(*px);
    } else if (auto* g = l.content.get_if<LayerContent::Group>()) {
      for (Layer& child : g->children) layer(child);
    } else if (const auto* shape = std::as_const(l).content.get_if<ShapeLayer>();
               shape && shape->cache) {
      l.content.get<ShapeLayer>().cache = apply(*shape->cache);
    }
  }
};

// Guides stay guides: a horizontal one at y runs through the points (t, y), which the
// transform sends to a line that is again axis-aligned.
void turn_guides(Guides& g, const Affine& t) {
  const auto& m = t.m;  // x' = a x + c y + e, y' = b x + d y + f
  // Collected separately because a quarter turn moves guides between the two lists; appending in
  // place would turn some of them twice. With Rotate90Cw and h = 100, a horizontal guide at y = 30
  // becomes a vertical one at -30 + 100 = 70.
  Guides out;
  for (double y : g.horizontal) {
    if (m[1] == 0.0)
      out.horizontal.push_back(m[3] * y + m[5]);
    else
      out.vertical.push_back(m[2] * y + m[4]);
  }
  for (double x : g.vertical) {
    if (m[2] == 0.0)
      out.vertical.push_back(m[0] * x + m[4]);
    else
      out.horizontal.push_back(m[1] * x + m[5]);
  }
  g = std::move(out);
}

}  // namespace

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

// Maps a pixel index, not an edge: pixel x covers x to x + 1, hence the extra -1 compared with
// turn_transform. With w = 10, a horizontal flip sends 0 to 9 and the outside pixel -3 to 12.
std::array<std::int32_t, 2> turn_pixel(TurnKind kind, std::int32_t w, std::int32_t h,
                                       std::int32_t x, std::int32_t y) {
  // In 64 bits: pixels outside the canvas may sit far from it.
  const auto n = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
  switch (kind) {
    case TurnKind::FlipHorizontal:
      return {n(std::int64_t{w} - 1 - x), y};
    case TurnKind::FlipVertical:
      return {x, n(std::int64_t{h} - 1 - y)};
    case TurnKind::Rotate180:
      return {n(std::int64_t{w} - 1 - x), n(std::int64_t{h} - 1 - y)};
    case TurnKind::Rotate90Cw:
      return {n(std::int64_t{h} - 1 - y), x};
    case TurnKind::Rotate90Ccw:
      return {y, n(std::int64_t{w} - 1 - x)};
  }
  return {x, y};
}

void turn_document(Document& doc, TurnKind kind) {
  const TurnPlanes planes{kind, static_cast<std::int32_t>(doc.width),
                          static_cast<std::int32_t>(doc.height)};
  for (Layer& l : doc.layers) planes.layer(l);
  for (AlphaChannel& ch : doc.channels) ch.surface = planes.apply(ch.surface);
  if (doc.quick_mask) doc.quick_mask->surface = planes.apply(doc.quick_mask->surface);
  if (doc.selection) doc.selection = planes.apply(*doc.selection);
  const Affine t = turn_transform(kind, doc.width, doc.height);
  // Only now may the size change, since planes and t already hold the old one.
  if (kind == TurnKind::Rotate90Cw || kind == TurnKind::Rotate90Ccw) std::swap(doc.width, doc.height);
  turn_guides(doc.guides, t);
}

std::expected<json::Value, EngineError> turn(Session& s, std::string_view label, TurnKind kind) {
  const DocState* st = s.active_state();
  if (!st) {
    s.sampler_transform.reset();
    return std::unexpected(EngineError::no_active_document());
  }
  // Taken before the edit, while the state still has the unturned size.
  s.sampler_transform = turn_transform(kind, st->doc->width, st->doc->height);
  auto r = s.edit(label, [kind](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    turn_document(d, kind);
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

}  // namespace brevanto::commands
