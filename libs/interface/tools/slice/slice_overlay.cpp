// The slices over the canvas: the document's slices mapped through the view, their number
// badges, the selection with its handles and the rectangle being drawn or moved.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "doc/annex/slices.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/slice/slice_tool.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/tools/slice/slice_state.hpp"
#include "ui/painter.hpp"

namespace brevanto::interface::slice_ui {

namespace {

using Mode = SliceToolState::Mode;

// Orange marks the selection and its handles, grey the number badge of an unselected automatic
// slice.
constexpr ui::Color32 kOrange = ui::Color32::opaque(255, 176, 0);
constexpr ui::Color32 kWhite = ui::Color32::opaque(255, 255, 255);
constexpr ui::Color32 kGrey = ui::Color32::opaque(110, 110, 110);

// The screen box spanned by a document rectangle's two opposite corners.
ui::Rect screen_box(const canvas::ViewXform& x, double x0, double y0, double x1, double y1) {
  // Taking the minimum and maximum per axis keeps the box well ordered even when the view maps the
  // first corner to the right of or below the second.
  const auto a = x.to_screen({static_cast<float>(x0), static_cast<float>(y0)});
  const auto b = x.to_screen({static_cast<float>(x1), static_cast<float>(y1)});
  return {{std::min(a[0], b[0]), std::min(a[1], b[1])}, {std::max(a[0], b[0]), std::max(a[1], b[1])}};
}

void dashed_segment(ui::Painter& p, ui::Vec2 a, ui::Vec2 b, float on, float off, float width, ui::Color32 c) {
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  // The negated test turns away NaN as well as zero, and isfinite an infinite length; either would
  // spoil the division that gives the direction.
  if (!(len > 0.0f) || !std::isfinite(len)) return;
  // A segment longer than any screen is cut to a bounded number of dashes.
  const float period = std::max(on + off, len / 4096.0f);
  const ui::Vec2 u{(b.x - a.x) / len, (b.y - a.y) / len};
  // With dashes and gaps of 3 the period is 6 up to a length of 24576; beyond that it grows to len
  // / 4096, so the count stays near 4096. Only the gaps widen, the dashes keep their length.
  for (float t = 0.0f; t < len; t += period) {
    // The last dash is cut at the end of the segment, so it never runs past the corner.
    const float e = std::min(t + on, len);
    p.line({a.x + u.x * t, a.y + u.y * t}, {a.x + u.x * e, a.y + u.y * e}, width, c);
  }
}

// Goes round the box corner by corner; the pattern starts afresh on each side, so a dash begins at
// every corner.
void dashed_box(ui::Painter& p, const ui::Rect& r, float on, float off, float width, ui::Color32 c) {
  const ui::Vec2 tl = r.min, tr{r.max.x, r.min.y}, br = r.max, bl{r.min.x, r.max.y};
  dashed_segment(p, tl, tr, on, off, width, c);
  dashed_segment(p, tr, br, on, off, width, c);
  dashed_segment(p, br, bl, on, off, width, c);
  dashed_segment(p, bl, tl, on, off, width, c);
}

// Each channel × 0.7 to the nearest integer, halves up, at most 255.
std::uint8_t dimmed(std::uint8_t c) { return static_cast<std::uint8_t>(std::min(255.0, std::floor(c * 0.7 + 0.5))); }

// The number badge sits 2 units inside the top left corner, and boxes too small to hold it get
// none. Selection decides the fill first, then automatic origin, then the slice colour; a
// layer-based slice has a small square after its number.
void badge(ui::Painter& p, const ui::Rect& box, const slices::ResolvedSlice& r, bool selected, ui::Color32 colour) {
  if (!(box.width() > 18.0f) || !(box.height() > 12.0f)) return;
  std::string text = std::to_string(r.number);
  if (r.origin == slices::SliceOrigin::LayerBased) text += " \u25aa";
  const ui::Vec2 size = ui::Painter::text_size(text, 10.0f);
  const ui::Vec2 at{box.min.x + 2.0f, box.min.y + 2.0f};
  const ui::Color32 fill = selected ? kOrange : r.origin == slices::SliceOrigin::Auto ? kGrey : colour;
  p.rect_filled(ui::Rect::from_min_size(at, {size.x + 6.0f, size.y + 2.0f}), 2.0f, fill);
  p.text({at.x + 3.0f, at.y + 1.0f}, text, 10.0f, kWhite);
}

// Squares of 5 by 5 centred on the corners and the middles of the sides: a grid of three by three
// without its centre.
void handles(ui::Painter& p, const ui::Rect& box) {
  const float xs[3] = {box.min.x, (box.min.x + box.max.x) * 0.5f, box.max.x};
  const float ys[3] = {box.min.y, (box.min.y + box.max.y) * 0.5f, box.max.y};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      p.rect_filled({{xs[i] - 2.5f, ys[j] - 2.5f}, {xs[i] + 2.5f, ys[j] + 2.5f}}, 0.0f, kOrange);
    }
}

}  // namespace

// Draws from the tools' state without changing it. The automatic slices, the selection and its
// handles appear only while one of the two slice tools is active.
void draw_overlay(BrevantoApp& app, ui::Painter& p, const canvas::ViewXform& x) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  // The shared pointer is copied so that the document stays alive while it is drawn.
  const std::shared_ptr<const Document> doc = st->doc;
  const bool tool = app.ui.tool == Tool::Slice || app.ui.tool == Tool::SliceSelect;
  const ViewSettings& view = app.ui.menu_facts.view;
  // Under another tool the slices show only with both Extras and Slices on and at least one slice
  // stored.
  if (!tool && !(view.extras && view.slices && !doc->slices.list.empty())) return;
  const auto& prefs = app.session->prefs->guides_grid_and_slices;
  const ui::Color32 colour = slice_color(prefs.slice_color);
  // Automatic slices get a darker, partly transparent form of the slice colour: red 56 becomes 39
  // (39.2) and green 181 becomes 127 (126.7), at an alpha of 179 of 255.
  const ui::Color32 auto_colour =
      ui::Color32::from_straight(dimmed(colour.r), dimmed(colour.g), dimmed(colour.b), 179);
  const SliceToolState& s = state_of(app.canvas.tools);
  const std::vector<slices::ResolvedSlice> all = slices::resolve(*doc);
  // Two passes over the same list, automatic slices first, so that the outlines and badges of the
  // others lie on top of them.
  for (const bool automatic : {true, false}) {
    if (automatic && (!tool || s.hide_auto)) continue;
    for (const slices::ResolvedSlice& r : all) {
      if ((r.origin == slices::SliceOrigin::Auto) != automatic) continue;
      const ui::Rect box = screen_box(x, r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1);
      if (automatic)
        dashed_box(p, box, 3.0f, 3.0f, 1.0f, auto_colour);
      else
        p.rect_stroke(box, 0.0f, 1.0f, colour);
      const bool selected = tool && s.selection == r.number;
      if (selected) {
        p.rect_stroke(box, 0.0f, 2.0f, kOrange);
        // Handles mark user slices alone, the same origin that the pointer code lets a drag move.
        if (r.origin == slices::SliceOrigin::User) handles(p, box);
      }
      if (prefs.show_slice_numbers) badge(p, box, r, selected, colour);
    }
  }
  if (s.mode == Mode::Drawing) {
    // drag_rect is also what the release uses, so the preview shows the whole-pixel rectangle that
    // the new slice is asked for. It is empty for points out of range, and then nothing is drawn.
    if (const auto d = drag_rect(s.start, s.current)) {
      const ui::Rect box = screen_box(x, double((*d)[0]), double((*d)[1]), double((*d)[0] + (*d)[2]),
                                      double((*d)[1] + (*d)[3]));
      // The solid white line below shows through the gaps of the coloured dashes.
      p.rect_stroke(box, 0.0f, 1.0f, kWhite);
      dashed_box(p, box, 4.0f, 4.0f, 1.0f, colour);
    }
  } else if (s.mode == Mode::Moving) {
    // The offset is taken from the rectangle at the press each time, so rounding does not add up
    // over the drag. The document keeps the old rectangle until the release.
    const auto m = shifted(s.start_rect, move_delta(s.start, s.current));
    p.rect_stroke(screen_box(x, m[0], m[1], m[2], m[3]), 0.0f, 2.0f, kOrange);
  }
}

}  // namespace brevanto::interface::slice_ui
