/*
 * Draws a thin outline around the active layer of the active document. draw checks the view
 * settings and the slot, asks outline for a document rectangle, drops it while a live preview is
 * shown, and maps the rest to the screen through the view's transform. It only reads the document
 * and its layers.
 */
#include "interface/display/canvas/layer_edges.hpp"

#include <imgui.h>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "raster/surface.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas::layer_edges {

namespace {

// Whether the shown document of the slot is a live preview rather than the document
// itself or its mode rendering (keys::mode_rendering with 36 hash bits below it).
bool live_preview(std::uint64_t key) {
  // Shifting out the low 36 bits leaves the kind of key, so a mode rendering is recognised
  // whatever its hash; key 0 is the document itself.
  return key != 0 && (key >> 36) != (keys::mode_rendering >> 36);
}

}  // namespace

std::optional<Rect> outline(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  if (l == nullptr) return std::nullopt;
  Rect b{};
  switch (l->content.kind()) {
    case LayerContent::Kind::Raster:
    case LayerContent::Kind::Smart:
      if (const Surface* s = l->surface()) b = s->content_bounds();
      break;
    case LayerContent::Kind::Fill: b = Rect{0, 0, std::int32_t(doc.width), std::int32_t(doc.height)}; break;
    default: return std::nullopt;
  }
  if (b.is_empty()) return std::nullopt;
  return b;
}

void draw(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const ViewSettings& v = app.ui.menu_facts.view;
  const Session& s = *app.session;
  if (!v.extras || !v.layer_edges || !s.active || *s.active != slot || slot >= s.docs.size()) return;
  const DocState& st = s.docs[slot];
  if (!st.active_layer) return;
  const std::optional<Rect> b = outline(*st.doc, *st.active_layer);
  // The shown document is asked for only when there is a rectangle to draw.
  if (!b || live_preview(display_doc(app, slot).key)) return;
  const std::array<float, 4> r = x.doc_rect(*b);
  ui.painter()->AddRect(ImVec2(r[0], r[1]), ImVec2(r[2], r[3]),
                        IM_COL32(kColor[0], kColor[1], kColor[2], kColor[3]), 0.0f, 0, 1.0f);
}

}  // namespace brevanto::interface::canvas::layer_edges
