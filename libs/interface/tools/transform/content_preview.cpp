/*
 * Draws a live textured preview of a layer while its box or warp is being dragged. textured_drag
 * and plain_warp_layer first decide whether the layer can be shown as one textured mesh; if not,
 * draw_content draws nothing. Otherwise the mesh is built in document pixels from the box or the
 * warp, cut to the canvas, converted to screen positions and drawn, followed by the layers above.
 * The textures and the layers above are kept in TransformPreview between calls, while the mesh is
 * rebuilt at each draw.
 */
#include "interface/tools/transform/content_preview.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/transform/layer_images.hpp"
#include "interface/tools/transform/transform_tex.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/tools/transform/warp_preview.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::transform_tool {

// An invalid Bezier mesh gives an empty result, which the caller then does not draw. The uv pair
// is the texture coordinate of the rectangle's far corner.
PreviewMesh warp_mesh(const Warp& w, const std::array<double, 4>& rect, double zoom, std::array<float, 2> uv) {
  PreviewMesh m;
  const BezierMesh mesh = w.to_mesh(1, 1);
  if (!mesh.is_valid()) return m;
  const auto [us, vs] = warp_preview::samples(mesh, zoom);
  std::vector<std::array<float, 2>> rest;
  // Points are stored row by row with u running fastest, so us.size() is the row length handed to
  // triangle_order.
  for (const double v : vs)
    for (const double u : us) {
      const double x = rect[0] + u * (rect[2] - rect[0]), y = rect[1] + v * (rect[3] - rect[1]);
      const Point q = w.map(x, y);
      m.pos.push_back({float(q.x), float(q.y)});
      rest.push_back({float(x), float(y)});
      m.uv.push_back({float(u) * uv[0], float(v) * uv[1]});
    }
  m.idx = warp_preview::triangle_order(m.pos, rest, us.size());
  return m;
}

PreviewMesh box_mesh(const Quad& quad, std::array<float, 2> uv) {
  PreviewMesh m;
  const std::optional<Homography> h = box_map(quad);
  if (!h) return m;
  // A triangle interpolates texture coordinates linearly, but a perspective box does not map
  // linearly. The grid of 24 by 24 cells keeps the difference small within each cell.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 25; ++c) {
      const double s = double(c) / 24.0, t = double(r) / 24.0;
      const auto q = h->map(s, t);
      m.pos.push_back({float(q[0]), float(q[1])});
      m.uv.push_back({float(s) * uv[0], float(t) * uv[1]});
    }
  for (std::uint32_t r = 0; r < 24; ++r)
    for (std::uint32_t c = 0; c < 24; ++c) {
      const std::uint32_t i = 25 * r + c;
      // The two triangles of a cell share the diagonal from i to i + 26, the point one row down
      // and one column right.
      m.idx.insert(m.idx.end(), {i, i + 1, i + 26, i, i + 26, i + 25});
    }
  return m;
}

// The largest growth among the four sides, used to pick a texture: a rectangle 100 wide whose top
// edge is now 200 long gives at least 2. The floor of 1e-9 avoids dividing by an empty side.
float box_stretch(const std::array<double, 4>& rect, const Quad& q) {
  const double w = std::max(rect[2] - rect[0], 1e-9), h = std::max(rect[3] - rect[1], 1e-9);
  const auto len = [&](std::size_t a, std::size_t b) { return std::hypot(q[b][0] - q[a][0], q[b][1] - q[a][1]); };
  const auto s = float(std::max({len(0, 1) / w, len(3, 2) / w, len(0, 3) / h, len(1, 2) / h}));
  return std::isfinite(s) ? s : 1.0f;
}

PreviewMesh clip_to_canvas(const PreviewMesh& m, double width, double height) {
  const auto on = [&](const std::array<float, 2>& p) {
    return p[0] >= 0.0f && double(p[0]) <= width && p[1] >= 0.0f && double(p[1]) <= height;
  };
  // A mesh wholly on the canvas keeps its shared vertices and needs no clipping.
  if (std::all_of(m.pos.begin(), m.pos.end(), on)) return m;
  struct V {
    std::array<float, 2> pos, uv;
  };
  // The signed distance to each edge, inside positive: x ≥ 0, x ≤ width, y ≥ 0, y ≤ height.
  const auto distance = [&](const V& v, int edge) {
    switch (edge) {
      case 0: return double(v.pos[0]);
      case 1: return width - double(v.pos[0]);
      case 2: return double(v.pos[1]);
      default: return height - double(v.pos[1]);
    }
  };
  PreviewMesh out;
  std::vector<V> poly, next;
  for (std::size_t t = 0; t + 2 < m.idx.size(); t += 3) {
    poly.clear();
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t i = m.idx[t + k];
      // An index past the vertices leaves the triangle incomplete, and it is skipped below.
      if (i >= m.pos.size()) break;
      poly.push_back({m.pos[i], m.uv[i]});
    }
    if (poly.size() != 3) continue;
    // The polygon is cut by one canvas edge at a time, each pass working on the result of the
    // last. It stays convex throughout and is dropped once fewer than three points remain.
    for (int edge = 0; edge < 4 && poly.size() >= 3; ++edge) {
      next.clear();
      for (std::size_t k = 0; k < poly.size(); ++k) {
        const V& a = poly[k];
        const V& b = poly[(k + 1) % poly.size()];
        const double da = distance(a, edge), db = distance(b, edge);
        if (da >= 0.0) next.push_back(a);
        if ((da >= 0.0) != (db >= 0.0)) {
          // The fraction of the way from a to b where the edge is crossed: distances 3 and -1 give
          // 0.75. The two differ in sign, so the divisor is not zero. Position and texture
          // coordinate use the same fraction, which keeps the image in place at the cut.
          const double f = da / (da - db);
          auto lerp = [f](const std::array<float, 2>& p, const std::array<float, 2>& q) {
            return std::array<float, 2>{float(p[0] + (q[0] - p[0]) * f), float(p[1] + (q[1] - p[1]) * f)};
          };
          next.push_back({lerp(a.pos, b.pos), lerp(a.uv, b.uv)});
        }
      }
      std::swap(poly, next);
    }
    if (poly.size() < 3) continue;
    const auto base = std::uint32_t(out.pos.size());
    for (const V& v : poly) {
      out.pos.push_back(v.pos);
      out.uv.push_back(v.uv);
    }
    // A fan from the first vertex is enough for a convex polygon: five points give three
    // triangles. Clipped triangles do not share vertices, so base is where this polygon starts.
    for (std::uint32_t k = 1; k + 1 < poly.size(); ++k) out.idx.insert(out.idx.end(), {base, base + k, base + k + 1});
  }
  return out;
}

// Returns the layer only if drawing its image over the rest gives the right picture, and null
// otherwise. The pointer leads into doc.layers and lasts only as long as that list is unchanged.
const Layer* plain_warp_layer(const Document& doc, const TransformSession& t) {
  if (t.selection || t.target || t.path || doc.selection) return nullptr;
  const auto at = std::find_if(doc.layers.begin(), doc.layers.end(), [&](const Layer& l) { return l.id.value == t.layer; });
  if (at == doc.layers.end()) return nullptr;
  const Layer& l = *at;
  const LayerContent::Kind kind = l.content.kind();
  const bool raster = kind == LayerContent::Kind::Raster;
  // Type, shapes and smart objects are previewed as rendered, their effects included.
  const bool rendered = kind == LayerContent::Kind::Text || kind == LayerContent::Kind::Shape ||
                        kind == LayerContent::Kind::Smart;
  // Blend modes, clipping, blend-if and excluded channels depend on more than the layer's own
  // pixels, which a tinted texture cannot reproduce.
  if ((!raster && !rendered) || !l.visible || l.blend != BlendMode::Normal || l.clipped || !l.blend_if.is_default() ||
      l.excluded_channels != 0)
    return nullptr;
  if (raster && (l.vector_mask || !l.effects->items.empty())) return nullptr;
  if (l.mask && l.mask->enabled && !l.mask->linked) return nullptr;  // a mask that stays behind
  // Every visible layer above must be one the overlay of the layers above draws.
  std::vector<LayerId> covered;
  covering(doc.layers, l.id, covered);
  for (auto above = at + 1; above != doc.layers.end(); ++above)
    if (above->visible && std::find(covered.begin(), covered.end(), above->id) == covered.end()) return nullptr;
  return &l;
}

bool textured_drag(const BrevantoApp& app, const TransformSession& t, const TransformPreview& p) {
  // Box and warp drags are recorded separately, and only the one for the session's current mode
  // counts.
  const bool dragging = t.warp ? p.warp_drag.has_value() : p.drag.has_value();
  if (!dragging || !p.start) return false;
  const DocState* st = app.session->active_state();
  if (st == nullptr || st->doc->id.value != p.doc_id) return false;
  // Both documents must qualify: the texture comes from the one kept at the start, while the
  // canvas size and the layers above come from the current one.
  return plain_warp_layer(*st->doc, t) != nullptr && plain_warp_layer(*p.start, t) != nullptr;
}

namespace {

// The layer's textures on the mesh of the box or the warp, cut to the canvas.
void draw_layer_mesh(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, const TransformSession& t,
                     TransformPreview& p, const Layer* layer) {
  const Rect r{std::int32_t(std::lround(t.rect[0])), std::int32_t(std::lround(t.rect[1])),
               std::int32_t(std::lround(t.rect[2])), std::int32_t(std::lround(t.rect[3]))};
  // The textures are made from the start document and reused as the box changes, since only the
  // mesh moves. If creation fails, nothing is drawn and the next call tries again.
  if (!p.textures) {
    p.textures = transform_tex::PreviewTextures::create(
        ui.ctx(), "transform-" + std::to_string(p.session_number),
        preview_image(*p.start, layer->id, nullptr, r, ui::TextureManager::max_side));
    if (!p.textures) return;
  }
  const double scale = std::isfinite(x.scale) && x.scale > 0.0f ? double(x.scale) : 1.0;
  const bool nearest = t.interpolation == "nearest";
  const std::optional<Warp> w = session_warp(t);
  // A warp session without a usable warp draws nothing rather than falling back to the plain box.
  if (t.warp && !w) return;
  // The mesh can be built only after this, because its texture coordinates depend on the texture
  // chosen.
  const auto [texture, uv] = p.textures->pick(nearest, scale, w ? 1.0 : double(box_stretch(t.rect, t.quad)));
  if (texture == 0) return;
  const DocState* st = app.session->active_state();
  const PreviewMesh clipped = clip_to_canvas(w ? warp_mesh(*w, t.rect, scale, uv) : box_mesh(t.quad, uv),
                                             double(st->doc->width), double(st->doc->height));
  if (clipped.idx.empty()) return;
  // A pixel layer's own pixels take its opacities here; a rendered layer has them already.
  const bool own_pixels = layer->content.kind() == LayerContent::Kind::Raster;
  const float opacity = own_pixels ? std::clamp(layer->opacity * layer->fill_opacity, 0.0f, 1.0f) : 1.0f;
  // Opacity and fill multiply and the result is cut down to a whole number: 0.5 times 0.5 gives
  // 63. The same value in all four channels scales colour and alpha together.
  const auto a = std::uint8_t(std::min(255.0f, std::trunc(opacity * 255.0f)));
  const ui::Color32 tint{a, a, a, a};
  std::vector<ui::MeshVertex> vertices;
  vertices.reserve(clipped.pos.size());
  for (std::size_t i = 0; i < clipped.pos.size(); ++i) {
    const auto s = x.to_screen(clipped.pos[i]);
    vertices.push_back({{s[0], s[1]}, {clipped.uv[i][0], clipped.uv[i][1]}, tint});
  }
  ImDrawList& d = *ui.painter();
  // The push is paired with the pop below so that later drawing in the same list keeps its own
  // texture.
  d.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)));
  (void)ui::add_mesh(&d, vertices, clipped.idx);
  d.PopTextureID();
}

}  // namespace

void draw_content(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, const TransformSession& t,
                  TransformPreview& p) {
  if (!textured_drag(app, t, p)) return;
  // The layer is taken from the start document, the same one its textures are made from.
  const Layer* layer = plain_warp_layer(*p.start, t);
  if (layer == nullptr) return;
  draw_layer_mesh(app, ui, x, t, p, layer);
  // The layers above over it, made again after each edit of the document.
  const DocState* st = app.session->active_state();
  // textured_drag has already established that there is an active state, so st is not null here.
  // The layers above are rebuilt only when the revision differs from the one they were made for,
  // not at every pointer move.
  if (!p.above || p.above_revision != p.hidden_revision) {
    const std::string name = "transform-" + std::to_string(p.session_number) + "-above";
    if (p.above) p.above->rebuild(*st->doc, layer->id);
    else p.above = std::make_shared<Above_>(ui.ctx(), name, *st->doc, layer->id, ui::TextureManager::max_side);
    p.above_revision = p.hidden_revision;
  }
  // This has to follow the layer's mesh, or the dragged layer would cover those above it.
  p.above->draw(ui, x);
}

}  // namespace brevanto::interface::transform_tool
