/*
 * Divides the document area among the open documents, draws them through canvas_view and frames
 * the cells so that the active one stands out. document_area first brings the views in step with
 * the session, then asks arranged_cells who goes where, and gives the active document the whole
 * area when there is no arrangement. The views and CanvasState's view_docs are parallel lists in
 * session order; sync_views replaces both together, because drawing picks a view by document
 * position.
 */
#include "interface/document_area/document_area.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "doc/model/document.hpp"
#include "interface/app.hpp"
#include "interface/canvas/canvas_view.hpp"
#include "interface/canvas/textures.hpp"
#include "interface/canvas/zoom_levels.hpp"
#include "interface/seams.hpp"
#include "interface/theme/tokens.hpp"
#include "interface/thumbnails/thumbnails.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::document_area {

// Answers nothing for fewer than two documents or an unknown id, which leads to the single view.
// The fixed arrangements give their full count whatever `n` is: "fourUp" with two documents still
// yields four quarters, and arranged_cells drops the surplus.
std::optional<std::vector<ui::Rect>> cells(std::string_view id, const ui::Rect& a, std::size_t n) {
  if (n < 2) return std::nullopt;
  auto grid = [&](std::size_t cols, std::size_t rows, std::size_t count) {
    std::vector<ui::Rect> out;
    const float w = a.width() / float(cols), h = a.height() / float(rows);
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols && out.size() < count; ++c)
        out.push_back({{a.min.x + w * float(c), a.min.y + h * float(r)},
                       {a.min.x + w * float(c + 1), a.min.y + h * float(r + 1)}});
    return out;
  };
  if (id == "tile") {
    // The smallest column count whose square holds n, then just enough rows: 5 documents give 3
    // columns and (5 + 2) / 3 = 2 rows, and the sixth place stays empty.
    const std::size_t cols = std::size_t(std::ceil(std::sqrt(double(n))));
    return grid(cols, (n + cols - 1) / cols, n);
  }
  if (id == "fourUp") return grid(2, 2, 4);
  if (id == "sixUp") return grid(3, 2, 6);
  if (id == "twoUpVertical") return grid(2, 1, 2);
  if (id == "twoUpHorizontal") return grid(1, 2, 2);
  if (id == "threeUpVertical") return grid(3, 1, 3);
  if (id == "threeUpHorizontal") return grid(1, 3, 3);
  if (id == "tileAllVertically") return grid(n, 1, n);
  if (id == "tileAllHorizontally") return grid(1, n, n);
  if (id == "threeUpStacked") {
    const float mx = (a.min.x + a.max.x) / 2.0f, my = (a.min.y + a.max.y) / 2.0f;
    return std::vector<ui::Rect>{{a.min, {mx, a.max.y}}, {{mx, a.min.y}, {a.max.x, my}}, {{mx, my}, a.max}};
  }
  return std::nullopt;
}

// Hands out the rectangles from the active document onwards, wrapping round: with 4 documents,
// document 3 active and two cells, document 3 takes the first and document 0 the second. The sort
// then puts the pairs in session order for drawing, while each document keeps its rectangle.
std::optional<std::vector<Cell>> arranged_cells(const BrevantoApp& app, const ui::Rect& area) {
  const Session& s = *app.session;
  if (!s.active) return std::nullopt;
  const std::size_t n = s.docs.size();
  const auto rects = cells(app.canvas.options.arrangement, area, n);
  if (!rects) return std::nullopt;
  const std::size_t m = std::min(rects->size(), n);
  std::vector<Cell> out;
  for (std::size_t i = 0; i < m; ++i) out.push_back({(*s.active + i) % n, (*rects)[i]});
  std::stable_sort(out.begin(), out.end(), [](const Cell& a, const Cell& b) { return a.first < b.first; });
  return out;
}

void document_area(BrevantoApp& app, ui::Ui& ui, ui::Rect area) {
  canvas::retain_gpu_documents(app, &ui.ctx());
  Session& s = *app.session;
  if (app.ui.views.size() != s.docs.size()) sync_views(app);
  if (!s.active || *s.active >= s.docs.size()) return;
  app.canvas_rect = area;
  app.canvas_area = area;
  const auto arranged = arranged_cells(app, area);
  if (!arranged) {
    const std::size_t a = *s.active;
    (void)canvas::canvas_view(app, ui, a, area, app.ui.views[a], true);
    return;
  }
  // Kept for the whole loop, because a click below can change the active document halfway: if the
  // clicked cell came before the active one, no cell would be framed as active in this frame.
  const std::size_t active_before = *s.active;
  const ui::InputState& in = ui.ctx().input();
  const bool pressed = in.pointer_pressed(ui::PointerButton::Primary);
  const std::optional<ui::Vec2> pointer = in.pointer_pos();
  const Tokens tk = Tokens::get(ui.ctx());
  for (const auto& [doc, cell] : *arranged) {
    const ui::Rect r{{cell.min.x + 1.0f, cell.min.y + 1.0f}, {cell.max.x - 1.0f, cell.max.y - 1.0f}};
    const bool is_active = doc == active_before;
    const View v = canvas::canvas_view(app, ui, doc, r, app.ui.views[doc], is_active);
    if (!is_active) {
      app.ui.views[doc] = v;
      // Tested against the inset rectangle, so a press in the gap between two cells activates
      // nothing.
      if (pressed && pointer && pointer->x >= r.min.x && pointer->x <= r.max.x && pointer->y >= r.min.y &&
          pointer->y <= r.max.y)
        (void)s.set_active(doc);
    }
    const ui::Color32 border = is_active ? tk.accent : ui::Color32{0, 0, 0, 160};
    const float w = is_active ? 1.5f : 1.0f;
    // The stroke is centred on its path, so the rectangle shrinks by half the width to stay inside
    // `r`: at w 1.5 an edge at 1 is drawn along 1.75 and covers 1 to 2.5.
    ui.painter()->AddRect(ImVec2(r.min.x + w / 2, r.min.y + w / 2), ImVec2(r.max.x - w / 2, r.max.y - w / 2),
                          ui::to_toolkit_color(border), 0.0f, 0, w);
  }
}

// Matches documents by identifier, not position, so a document keeps its view when one before it
// closes; a new one starts with a default View. The old lists must stay untouched until the two
// moves at the end, since the lookups read them.
void sync_views(BrevantoApp& app) {
  const Session& s = *app.session;
  canvas::CanvasState& cs = app.canvas;
  std::vector<View> views;
  std::vector<std::uint64_t> ids;
  for (const DocState& st : s.docs) {
    const std::uint64_t id = st.doc->id.value;
    ids.push_back(id);
    const auto it = std::find(cs.view_docs.begin(), cs.view_docs.end(), id);
    if (it != cs.view_docs.end() && std::size_t(it - cs.view_docs.begin()) < app.ui.views.size())
      views.push_back(app.ui.views[std::size_t(it - cs.view_docs.begin())]);
    else
      views.push_back(View{});
  }
  // Floating document windows name their document by its identifier: a window whose
  // document closed goes. Unless documents open as tabs, each document new since the last
  // call gets a window of its own (ids from the counter windows and dialogs share), with a
  // copy of its view, fitted unless it is the first document.
  std::erase_if(app.ui.windows, [&](const DocWindow& w) { return std::find(ids.begin(), ids.end(), w.document) == ids.end(); });
  if (!s.prefs->workspace.open_documents_as_tabs) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // A document known from the last call is passed over, so a window that has since gone from
      // the list is not made again.
      if (std::find(cs.view_docs.begin(), cs.view_docs.end(), ids[i]) != cs.view_docs.end()) continue;
      if (std::any_of(app.ui.windows.begin(), app.ui.windows.end(), [&](const DocWindow& w) { return w.document == ids[i]; }))
        continue;
      DocWindow w;
      w.id = app.ui.next_dialog_id++;
      w.document = ids[i];
      w.view = views[i];
      if (i != 0) w.view.fit_pending = true;
      w.open = true;
      app.ui.windows.push_back(w);
    }
  }
  app.ui.views = std::move(views);
  cs.view_docs = std::move(ids);
  // The caches of closed documents go with the document area's next frame, which frees
  // their textures through the toolkit.
  prune_thumbs(app);
}

void install(Seams& seams) {
  seams.document_area = [](BrevantoApp& app, ui::Ui& ui, ui::Rect rect) { document_area(app, ui, rect); };
  seams.sync_views = [](BrevantoApp& app) { sync_views(app); };
  // The preset zoom ladder of the canvas views.
  seams.zoom_step = [](int direction, std::array<std::uint32_t, 2> size, float zoom) {
    return canvas::zoom_levels::step(direction, size, zoom);
  };
}

}  // namespace brevanto::interface::document_area
