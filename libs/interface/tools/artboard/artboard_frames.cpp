/*
 * Paints the area outside the artboards and the boards' outlines and names as part of a canvas
 * overlay. The install function wraps the overlay already in the grid and guides slot, so that one
 * pass runs before it and one after it. The shapes come from functions that only compute: they
 * take document rectangles through the view transform and return screen boxes for the painter.
 * Nothing is cached between frames; both passes read the document, the active layer and the theme
 * anew.
 */
#include "interface/tools/artboard/artboard_frames.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "engine/commands/artboard/artboard_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/artboard/artboard_geom.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::artboard_ui {

namespace {

// Frames and pasteboard pieces both go through this conversion, so their edges meet on the screen.
ui::Rect box_of(const canvas::ViewXform& x, const Rect& r) {
  const std::array<float, 4> b = x.doc_rect(r);
  return ui::Rect{{b[0], b[1]}, {b[2], b[3]}};
}

// One call paints one layer, not both: false gives only the pasteboard, true only the outlines and
// names.
void paint(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot, bool frames_too) {
  const Session& s = *app.session;
  if (slot >= s.docs.size()) return;
  const DocState& st = s.docs[slot];
  const Document& doc = *st.doc;
  ui::Painter p = ui.paint();
  const Tokens tk = Tokens::get(ui.ctx());
  if (!frames_too) {
    const std::vector<ui::Rect> pieces = pasteboard_rects(x, doc);
    if (pieces.empty()) return;
    const ui::Color32 fill = backdrop_color(app, tk.canvas_bg);
    // The default colour carries the dot pattern, as the empty document area does; the
    // Classic theme draws no canvas decoration.
    const prefs::Interface& pi = app.session->prefs->interface;
    const bool dots = pi.canvas_color == prefs::CanvasColor::Default && pi.show_canvas_dots && tk.classic == 0;
    const ui::Color32 dot = widgets::scale_color(tk.text_faint, 0.35f);
    for (const ui::Rect& r : pieces) {
      // At a high zoom a piece can reach far beyond the canvas area. Cutting it to the screen
      // first keeps the number of dots small.
      const ui::Rect clipped{{std::max(r.min.x, x.screen.min.x), std::max(r.min.y, x.screen.min.y)},
                             {std::min(r.max.x, x.screen.max.x), std::min(r.max.y, x.screen.max.y)}};
      // Written as a negated test so that a NaN size is skipped as well as an empty one.
      if (!(clipped.width() > 0.0f && clipped.height() > 0.0f)) continue;
      p.rect_filled(clipped, 0.0f, fill);
      if (!dots) continue;
      for (const DotPixel& d : dot_pixels(clipped, x.screen.min)) {
        // Scales the dot colour by the pixel's share of full alpha: 110 gives about 0.43.
        const ui::Color32 c = widgets::scale_color(dot, float(d.alpha) / 255.0f);
        p.rect_filled({d.at, {d.at.x + 1.0f, d.at.y + 1.0f}}, 0.0f, c);
      }
    }
    return;
  }
  // The extras switch hides outlines and names only; the pasteboard pass has already returned
  // above.
  if (!app.ui.menu_facts.view.extras) return;
  // Black at about 35 percent (89 of 255), for the boards that are not current.
  const ui::Color32 other = ui::Color32::from_straight(0, 0, 0, 89);
  for (const Frame& f : frames(doc, st.active_layer, x)) {
    // The outline lies just outside the board, so that the board's edge pixels stay in
    // view (two points out, which keeps the line's smoothed fringe off them too).
    const ui::Rect outline{{std::floor(f.box.min.x) - 2.0f, std::floor(f.box.min.y) - 2.0f},
                           {std::ceil(f.box.max.x) + 2.0f, std::ceil(f.box.max.y) + 2.0f}};
    // For a box from 10.4 to 50.2 across, the outline runs from 8 to 53.
    p.rect_stroke(outline, 0.0f, 1.0f, f.current ? tk.accent : other);
    ui.ctx().fonts().note_text(f.name);
    // The frame gives the name's bottom-left corner, so the text's height is taken off to find
    // where drawing starts.
    const ui::Vec2 size = ui::Painter::text_size(f.name, 11.0f);
    (void)p.text({f.name_at.x, f.name_at.y - size.y}, f.name, 11.0f, f.current ? tk.text : tk.text_secondary);
  }
}

// Each call wraps the slot once more, so a second call on the same state would paint everything
// twice.
void install(canvas::CanvasState& cs) {
  // The pasteboard lies on the document, below the grid and the guides; the frames and
  // names above them.
  auto& slot = cs.slots.overlays[std::size_t(canvas::Overlay::GridAndGuides)];
  // The earlier overlay moves into the closure before the slot is overwritten, which keeps it
  // alive. It may be empty, hence the test before it is called.
  slot = [below = std::move(slot)](BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t index) {
    paint(app, ui, x, index, false);
    if (below) below(app, ui, x, index);
    paint(app, ui, x, index, true);
  };
}

}  // namespace

std::vector<Frame> frames(const Document& doc, std::optional<LayerId> active, const canvas::ViewXform& x) {
  std::optional<LayerId> current;
  // Looked up once for all boards. Without an active layer it stays empty and no frame is marked
  // current.
  if (active) current = artboard_cmds::artboard_of(doc, *active);
  std::vector<Frame> out;
  for (const Document::ArtboardEntry& e : doc.artboards()) {
    // Entries without a board are dropped, so an index into the result need not match one into
    // artboards().
    if (e.artboard == nullptr) continue;
    Frame f;
    f.box = box_of(x, e.artboard->rect);
    f.name = std::string(e.name);
    f.name_at = {f.box.min.x, f.box.min.y - 4.0f};
    f.current = current && *current == e.id;
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<DotPixel> dot_pixels(ui::Rect piece, ui::Vec2 anchor) {
  std::vector<DotPixel> out;
  const bool finite = std::isfinite(piece.min.x) && std::isfinite(piece.min.y) && std::isfinite(piece.max.x) &&
                      std::isfinite(piece.max.y) && std::isfinite(anchor.x) && std::isfinite(anchor.y);
  // A piece lies on the screen: one beyond any screen's size (or not finite) has no dots.
  constexpr float kLimit = 65536.0f;
  // Must come before the casts to long below, which are undefined for values out of range. It also
  // bounds the loops, to roughly 2980 tiles each way.
  if (!finite || piece.width() <= 0.0f || piece.height() <= 0.0f || piece.width() > kLimit ||
      piece.height() > kLimit || std::abs(piece.min.x - anchor.x) > kLimit || std::abs(piece.min.y - anchor.y) > kLimit)
    return out;
  constexpr struct {
    float dx, dy;
    std::uint8_t alpha;
  } kPixels[] = {{11, 11, 255}, {12, 11, 110}, {11, 12, 110}, {12, 12, 60}};
  // The range is deliberately generous and the test in the loop makes the exact cut. With the
  // anchor at 0 and a piece from 30 to 70, tiles 0 to 4 are tried and only 1 and 2 (pixels at 33,
  // 34, 55 and 56) remain.
  const long i0 = long(std::floor((piece.min.x - anchor.x) / kDotStep)) - 1;
  const long i1 = long(std::ceil((piece.max.x - anchor.x) / kDotStep));
  const long j0 = long(std::floor((piece.min.y - anchor.y) / kDotStep)) - 1;
  const long j1 = long(std::ceil((piece.max.y - anchor.y) / kDotStep));
  for (long j = j0; j <= j1; ++j)
    for (long i = i0; i <= i1; ++i)
      for (const auto& px : kPixels) {
        const ui::Vec2 at{anchor.x + float(i) * kDotStep + px.dx, anchor.y + float(j) * kDotStep + px.dy};
        if (at.x >= piece.min.x && at.y >= piece.min.y && at.x + 1.0f <= piece.max.x && at.y + 1.0f <= piece.max.y)
          out.push_back({at, px.alpha});
      }
  return out;
}

std::vector<ui::Rect> pasteboard_rects(const canvas::ViewXform& x, const Document& doc) {
  std::vector<Rect> boards;
  for (const Document::ArtboardEntry& e : doc.artboards())
    if (e.artboard != nullptr) boards.push_back(e.artboard->rect);
  std::vector<ui::Rect> out;
  // Needed because pasteboard_pieces would answer the whole canvas for an empty list of boards.
  if (boards.empty()) return out;
  for (const Rect& r : pasteboard_pieces(doc.width, doc.height, boards)) out.push_back(box_of(x, r));
  return out;
}

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "artboard_ui", .install = install};
  return kModule;
}

}  // namespace brevanto::interface::artboard_ui
