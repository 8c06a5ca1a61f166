/*
 * Paints what lies outside the canvas while a crop is being adjusted: a checker or white backing,
 * then the layer content there, drawn from cached textures. crop_beyond_canvas runs per view,
 * keeps one record for each document and viewport, and rebuilds its textures only when the
 * document or the display key changes. The crop frame itself is worked out on each call, so
 * dragging it costs no new render. The records own their textures, which must be released before a
 * record is erased, either here when the crop ends or through drop_closed_beyond when a document
 * closes.
 */
#include "interface/tools/crop/crop_beyond.hpp"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "compose/core/bounds.hpp"
#include "compose/flatten/flatten.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/display.hpp"
#include "interface/display/canvas/paint.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

using crop_ui::BeyondCanvas;

namespace {

// Rounds toward negative infinity, unlike integer division, which matters left of and above the
// canvas: -5 over 4 gives -2, not -1. The factor must not be zero.
std::int32_t beyond_floor_div(std::int32_t a, std::int32_t f) {
  return std::int32_t(std::floor(double(a) / double(f)));
}
// Used for the far edges, as the floor is for the near ones, so the reduced rectangle covers the
// whole source piece.
std::int32_t beyond_ceil_div(std::int32_t a, std::int32_t f) { return std::int32_t(std::ceil(double(a) / double(f))); }
std::int32_t beyond_sat_mul(std::int32_t a, std::int32_t f) {
  // Multiplied in 64 bits, because an edge rounded outward and scaled back up can pass the 32-bit
  // range; it then stops at the limit.
  const std::int64_t v = std::int64_t{a} * f;
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

// Call this before erasing or refilling a record, since its tiles hold the texture ids needed to
// free them.
void free_beyond_record(ui::Context& ctx, BeyondCanvas& r) {
  for (const BeyondCanvas::Tile& t : r.tiles) (void)ctx.textures().free(t.texture);
  r.tiles.clear();
}

// A piece's screen box with each edge that meets the opposite canvas edge moved 1 point
// over the canvas, so that no hairline shows between them.
std::array<float, 4> beyond_snapped(const std::array<float, 4>& s, const std::array<float, 4>& canvas) {
  std::array<float, 4> out = s;
  // Boxes are left, top, right, bottom. A piece above the canvas whose bottom is 100, where the
  // canvas top is also 100, is stretched to 101; the tolerance absorbs float error in the two
  // conversions.
  if (std::fabs(s[3] - canvas[1]) <= 0.01f) out[3] += 1.0f;
  if (std::fabs(s[2] - canvas[0]) <= 0.01f) out[2] += 1.0f;
  if (std::fabs(s[1] - canvas[3]) <= 0.01f) out[1] -= 1.0f;
  if (std::fabs(s[0] - canvas[2]) <= 0.01f) out[0] -= 1.0f;
  return out;
}

ImTextureID beyond_texture_id(std::uint64_t id) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)); }

}  // namespace

Rect reveal_all_bounds(const Document& doc) {
  Rect out{0, 0, 0, 0};
  for (const Document::WalkEntry& e : doc.walk())
    if (const Surface* s = e.layer->surface()) {
      const Rect b = bounds::content_bounds(*s);
      // The first non-empty bounds replace the empty start instead of being joined to it, so the
      // origin is not pulled in when all content lies elsewhere. Without any content the result
      // stays empty.
      if (!b.is_empty()) out = out.is_empty() ? b : Rect::union_(out, b);
    }
  return out;
}

// Brings an angle into the range above -180 up to and including 180: 270 becomes -90, and -180
// becomes 180. An angle that is not finite counts as no turn.
double reduced_crop_angle(double a) {
  if (!std::isfinite(a)) return 0.0;
  a = std::fmod(a, 360.0);
  // fmod keeps the sign of its input, so negative remainders are lifted first and the upper half
  // is folded down afterwards.
  if (a < 0.0) a += 360.0;
  if (a > 180.0) a -= 360.0;
  return a;
}

// The upright rectangle that encloses the box after it is turned about its own centre. A 100 by 40
// box at the origin, turned by 90 degrees, spans about 30 to 70 across and -30 to 70 down.
Rect crop_rect(const std::array<double, 4>& b, double degrees) {
  const double angle = reduced_crop_angle(degrees);
  // The corners may come in any order, so they are sorted first.
  double x0 = std::min(b[0], b[2]), y0 = std::min(b[1], b[3]), x1 = std::max(b[0], b[2]), y1 = std::max(b[1], b[3]);
  if (angle != 0.0) {
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0, t = angle * std::numbers::pi / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    double nx0 = INFINITY, ny0 = INFINITY, nx1 = -INFINITY, ny1 = -INFINITY;
    for (auto [px, py] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
      const double rx = cx + (px - cx) * c - (py - cy) * s, ry = cy + (px - cx) * s + (py - cy) * c;
      nx0 = std::min(nx0, rx), ny0 = std::min(ny0, ry), nx1 = std::max(nx1, rx), ny1 = std::max(ny1, ry);
    }
    x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
  }
  // The limits lie inside the 32-bit range, so the cast is defined for any finite value. The box
  // must be finite, which crop_beyond_canvas checks before calling.
  auto clamp_i = [](double v) { return std::int32_t(std::clamp(v, -2.0e9, 2.0e9)); };
  // Edges round outward, so partly covered pixels count: 3.7 to 10.2 becomes 3 to 11.
  return Rect{clamp_i(std::floor(x0)), clamp_i(std::floor(y0)), clamp_i(std::ceil(x1)), clamp_i(std::ceil(y1))};
}

bool crop_beyond_canvas(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  CanvasState& cs = app.canvas;
  Session& s = *app.session;
  ui::Context& ctx = ui.ctx();
  const std::uint64_t doc_id = s.docs[slot].doc->id.value;
  // The viewport is part of the key, so two views of one document keep separate textures.
  const auto record_key = std::pair{doc_id, cs.viewport};
  const crop_ui::CropState& crop = crop_ui::state_of(cs.tools);
  auto& beyond = crop_ui::beyond_of(cs.tools);
  // Each early exit goes through this, so textures do not outlive the crop that needed them.
  auto inactive = [&] {
    if (auto it = beyond.find(record_key); it != beyond.end()) {
      free_beyond_record(ctx, it->second);
      beyond.erase(it);
    }
    return false;
  };
  // Activation, in this order.
  if (!crop.box || !std::all_of(crop.box->begin(), crop.box->end(), [](double v) { return std::isfinite(v); }))
    return inactive();
  if (!s.active || *s.active != slot || app.ui.tool != Tool::Crop || !(crop.edit || crop.box_drag))
    return inactive();
  const Shown shown = display_doc(app, slot);
  const Document& d = *shown.doc;
  // Documents with artboards get no drawing from this function.
  if (!d.artboards().empty()) return inactive();
  // The record, rebuilt when the document object or the key changed.
  const std::shared_ptr<const DisplayConversion> conversion = canvas_display(app, d);
  // Combines the document's key with the display conversion's, so a change of either one triggers
  // a rebuild.
  const std::uint64_t key = shown.key ^ display_key(conversion.get());
  const Rect canvas{0, 0, std::int32_t(d.width), std::int32_t(d.height)};
  BeyondCanvas& rec = beyond[record_key];
  // A new record has no document yet and so fails this test. The record does not keep its document
  // alive: once that is gone, lock gives null, and a new document at the same address is not taken
  // for the old one.
  if (rec.doc.lock() != s.docs[slot].doc || rec.key != key) {
    const auto t0 = std::chrono::steady_clock::now();
    free_beyond_record(ctx, rec);
    const Rect bounds = reveal_all_bounds(d);
    const std::int64_t longest = std::max<std::int64_t>(bounds.width(), bounds.height());
    // The smallest whole factor that brings the longest side to about 4096 pixels: 4096 gives 1,
    // 4097 gives 2 and 10000 gives 3.
    const auto f = std::int32_t(std::max<std::int64_t>(1, (longest + 4095) / 4096));
    // At full size the shown document is shared instead of building a proxy.
    std::shared_ptr<const Document> p =
        f >= 2 ? std::make_shared<const Document>(proxy::proxy_document(d, std::uint32_t(f))) : shown.doc;
    std::size_t n = 0;
    for (const Rect& r : ring(bounds, canvas)) {
      // With factor 4, a piece starting at -5 starts at -2 here and so covers from -8. That
      // surplus is cut off again through the texture coordinates when the tile is drawn.
      const Rect q{beyond_floor_div(r.x0, f), beyond_floor_div(r.y0, f), beyond_ceil_div(r.x1, f), beyond_ceil_div(r.y1, f)};
      if (q.is_empty()) continue;
      RenderResult part = render_reduced_in_bands(p, q, std::uint32_t(q.width()), std::uint32_t(q.height()), std::nullopt);
      // A piece that fails to render gets no tile and shows just its backing. The record is still
      // stamped below, so it is not tried again until the document or the key changes.
      if (!part || part->pixels.empty()) continue;
      if (conversion) convert_buffer(*conversion, *part);
      // The document, viewport and piece number keep the names of textures that exist together
      // distinct.
      const std::string name = "crop-beyond-canvas-" + std::to_string(doc_id) + "-" + std::to_string(cs.viewport) +
                               "-" + std::to_string(n++);
      auto id = ctx.textures().load(name, std::uint32_t(part->width()), std::uint32_t(part->height()),
                                    display_image(*part), ui::TextureFilter::Nearest);
      if (!id) continue;
      // Stores the exact source beside the larger area the pixels cover, in full-size coordinates;
      // drawing needs both.
      rec.tiles.push_back({r, Rect{beyond_sat_mul(q.x0, f), beyond_sat_mul(q.y0, f), beyond_sat_mul(q.x1, f), beyond_sat_mul(q.y1, f)}, *id});
    }
    // Stamped with the session's document, not the shown one, because that is what the test above
    // compares.
    rec.doc = s.docs[slot].doc;
    rec.key = key;
    rec.bounds = bounds;
    app.perf.span("crop-beyond-canvas",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  // Painting.
  const Rect crop_r = crop_rect(*crop.box, crop.angle);
  // An empty rectangle is left out of the union, since its coordinates could stretch the region.
  const Rect region = !rec.bounds.is_empty() ? (crop_r.is_empty() ? rec.bounds : Rect::union_(rec.bounds, crop_r)) : crop_r;
  const std::vector<Rect> pieces = ring(region, canvas);
  ImDrawList& painter = *ui.painter();
  // Has to be matched by the PopClipRect below, so no return may be added between them.
  painter.PushClipRect(ImVec2(x.screen.min.x, x.screen.min.y), ImVec2(x.screen.max.x, x.screen.max.y), true);
  const std::array<float, 4> cr = x.doc_rect(canvas);
  const bool turned = x.rotation != 0.0f;
  const std::optional<float> square = checker_size(app);
  const std::optional<std::uint64_t> check = square ? checker(app, ctx) : std::nullopt;
  // One repeat of the checker spans two squares. Coordinates are measured from the canvas corner,
  // so the pattern lines up there: with squares of 8, a point 24 to the left gets -1.5, which
  // needs a repeating texture.
  const float period = square ? 2.0f * *square : 1.0f;
  for (const Rect& piece : pieces) {
    if (!turned) {
      const std::array<float, 4> sr = beyond_snapped(x.doc_rect(piece), cr);
      if (check)
        painter.AddImage(beyond_texture_id(*check), ImVec2(sr[0], sr[1]), ImVec2(sr[2], sr[3]),
                         ImVec2((sr[0] - cr[0]) / period, (sr[1] - cr[1]) / period),
                         ImVec2((sr[2] - cr[0]) / period, (sr[3] - cr[1]) / period), IM_COL32_WHITE);
      else
        painter.AddRectFilled(ImVec2(sr[0], sr[1]), ImVec2(sr[2], sr[3]), IM_COL32_WHITE);
    } else {
      const Quad q = doc_quad(x, piece);
      if (check) {
        Quad uv;
        // Taken from screen positions, not document ones, so the squares stay upright while the
        // piece is turned.
        for (int i = 0; i < 4; ++i) uv[i] = {(q[i][0] - cr[0]) / period, (q[i][1] - cr[1]) / period};
        textured_quad(painter, *check, q, uv);
      } else {
        const ImVec2 pts[4] = {{q[0][0], q[0][1]}, {q[1][0], q[1][1]}, {q[2][0], q[2][1]}, {q[3][0], q[3][1]}};
        painter.AddConvexPolyFilled(pts, 4, IM_COL32_WHITE);
      }
    }
  }
  // Tiles go on after all the backing, so transparent content lets it show through.
  for (const BeyondCanvas::Tile& t : rec.tiles) {
    const Rect& r = t.source;
    const Rect& c = t.covered;
    const float cw = c.width() > 0 ? float(c.width()) : 1.0f, ch = c.height() > 0 ? float(c.height()) : 1.0f;
    // The part of the texture the source fills: for a source from -5 to 0 in a tile covering -8 to
    // 0, left is 3/8 and right is 1.
    float left = float(r.x0 - c.x0) / cw, right = float(r.x1 - c.x0) / cw;
    const float top = float(r.y0 - c.y0) / ch, bottom = float(r.y1 - c.y0) / ch;
    if (!turned) {
      const std::array<float, 4> raw = x.doc_rect(r);
      const std::array<float, 4> sr = beyond_snapped(raw, cr);
      const float w = raw[2] - raw[0], h = raw[3] - raw[1];
      // Maps a screen position to a texture position, continuing past the ends for edges that were
      // snapped outward, so the picture is not stretched by the extra point. A zero width falls
      // back to the left end.
      auto u_at = [&](float sx) { return w > 0.0f ? (sx - raw[0]) / w * (right - left) + left : left; };
      auto v_at = [&](float sy) { return h > 0.0f ? (sy - raw[1]) / h * (bottom - top) + top : top; };
      float u0 = u_at(sr[0]), u1 = u_at(sr[2]);
      // In a flipped view the box still runs left to right, so the texture is mirrored instead.
      if (x.flip) std::swap(u0, u1);
      painter.AddImage(beyond_texture_id(t.texture), ImVec2(sr[0], sr[1]), ImVec2(sr[2], sr[3]), ImVec2(u0, v_at(sr[1])),
                       ImVec2(u1, v_at(sr[3])), IM_COL32_WHITE);
    } else {
      textured_quad(painter, t.texture, doc_quad(x, r), Quad{{{left, top}, {right, top}, {right, bottom}, {left, bottom}}});
    }
  }
  painter.PopClipRect();
  return !pieces.empty();
}

// Covers each viewport of a closed document. The textures are dropped before the record goes, as
// their ids are kept there, and closed is asked more than once per record, so its answer must not
// change in between.
void drop_closed_beyond(BrevantoApp& app, const std::function<bool(std::uint64_t doc)>& closed,
                        const std::function<void(std::uint64_t texture)>& drop) {
  std::erase_if(crop_ui::beyond_of(app.canvas.tools), [&](const auto& e) {
    if (closed(e.first.first))
      for (const BeyondCanvas::Tile& t : e.second.tiles) drop(t.texture);
    return closed(e.first.first);
  });
}

}  // namespace brevanto::interface::canvas
