/*
 * Turns a view's centre and zoom into two scrollbars, and mouse input on them back into a new
 * centre. For each direction axis_of() works out the visible span and the scroll range, and
 * thumb() converts these into points along the track. show() then walks the frame's pointer
 * events, which move the centre through a thumb drag or, by way of page(), by one visible span. A
 * drag is kept in the context's temporary memory under the bar's id from press to release, so it
 * carries over from frame to frame.
 */
#include "interface/display/canvas/scrollbars.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "interface/kit/theme/tokens.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas::scrollbars {

// Without overscroll the range is the union of document and view: 400 visible around -100 on an
// extent of 1000 gives -300..1000. With overscroll, a view larger than the document may also slide
// until a document edge meets the opposite view edge: 1500 visible around 500 gives -500..1500.
Axis axis_of(float c, float visible, float extent, bool overscroll) {
  Axis a;
  a.view_lo = c - visible / 2.0f;
  a.view_hi = c + visible / 2.0f;
  if (!overscroll) {
    a.range_lo = std::min(a.view_lo, 0.0f);
    a.range_hi = std::max(a.view_hi, extent);
  } else {
    const float span = a.view_hi - a.view_lo;
    a.range_lo = std::min({a.view_lo, 0.0f, extent - span});
    a.range_hi = std::max({a.view_hi, extent, span});
  }
  return a;
}

// The length is the visible share of the track, the position the share of the hidden remainder
// already passed. A view of 300..700 in a range of 0..1000 on a track of 200 gives length 80 and
// position 300 / 600 * 120 = 60.
std::array<float, 2> thumb(const Axis& a, float track) {
  const float range_span = std::max(a.range_hi - a.range_lo, 1e-6f);
  const float view_span = a.view_hi - a.view_lo;
  float len = track * std::min(view_span, range_span) / range_span;
  // The minimum is itself capped by the track, so a track shorter than kMinThumb still gives clamp
  // an ordered pair of bounds.
  len = std::clamp(len, std::min(track, kMinThumb), std::max(track, 0.0f));
  const float free = range_span - std::min(view_span, range_span);
  const float pos = free > 0.0f ? std::clamp((a.view_lo - a.range_lo) / free, 0.0f, 1.0f) * std::max(track - len, 0.0f)
                                : 0.0f;
  return {len, pos};
}

// The result is limited so that the view stays within the range. With that thumb at 60..140, a
// click at 150 takes a centre of 500 to min(500 + 400, 1000 - 200) = 800. A click on the thumb
// itself returns `c` unchanged.
float page(const Axis& a, float track, float c, float p) {
  const auto [len, pos] = thumb(a, track);
  const float view_span = a.view_hi - a.view_lo;
  if (p < pos) return std::max(c - view_span, a.range_lo + view_span / 2.0f);
  if (p > pos + len) return std::min(c + view_span, a.range_hi - view_span / 2.0f);
  return c;
}

namespace {

// A thumb drag: the range and visual centre at its start and the grab offset.
struct BarDrag {
  float range_lo = 0.0f, range_hi = 0.0f, centre = 0.0f, grab = 0.0f;
};

}  // namespace

bool show(ui::Ui& ui, const ui::Rect& rect, View& v, bool flip, bool overscroll, ui::Id id, float aspect, float ppp) {
  const float p = std::isfinite(ppp) && ppp > 0.0f ? ppp : 1.0f;
  // The rectangle is in points, so zoom is divided by `ppp` to get points per document pixel: at
  // zoom 2 and ppp 2, a height of 400 points shows 400 document pixels.
  const float z = v.zoom / p;
  if (!(std::isfinite(z) && z > 0.0f)) return false;
  const float a = std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f;
  const float W = float(v.doc_size[0]), H = float(v.doc_size[1]);
  // A mirrored view is handled in mirrored coordinates throughout; store() converts back before
  // writing the centre.
  const float cx = flip ? W - v.center[0] : v.center[0];
  const Axis axes[2] = {axis_of(cx, rect.width() / a / z, W, overscroll),
                        axis_of(v.center[1], rect.height() / z, H, overscroll)};
  bool shown[2];
  for (int i = 0; i < 2; ++i)
    shown[i] = (i == 0 ? W : H) > 0.0f && std::isfinite(axes[i].view_lo) && std::isfinite(axes[i].view_hi) &&
               axes[i].view_hi > axes[i].view_lo;
  if (!shown[0] && !shown[1]) return false;
  const bool both = shown[0] && shown[1];
  const ui::Rect bars[2] = {
      {{rect.min.x, rect.max.y - kThickness}, {both ? rect.max.x - kThickness : rect.max.x, rect.max.y}},
      {{rect.max.x - kThickness, rect.min.y}, {rect.max.x, both ? rect.max.y - kThickness : rect.max.y}}};
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  ImDrawList& d = *ui.painter();
  d.PushClipRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y), true);
  if (both)
    d.AddRectFilled(ImVec2(rect.max.x - kThickness, rect.max.y - kThickness), ImVec2(rect.max.x, rect.max.y),
                    ui::to_toolkit_color(tk.panel));
  bool over = false;
  for (int i = 0; i < 2; ++i) {
    if (!shown[i]) continue;
    const ui::Rect& b = bars[i];
    const ui::Id bid = id.with("scrollbar").with(std::uint64_t(i));
    const ui::Response r = ui.interact(b, bid, ui::Sense::click_and_drag());
    const float track = i == 0 ? b.width() : b.height();
    const float start = i == 0 ? b.min.x : b.min.y;
    auto along = [&](ui::Vec2 q) { return (i == 0 ? q.x : q.y) - start; };
    auto in_bar = [&](ui::Vec2 q) { return q.x >= b.min.x && q.x <= b.max.x && q.y >= b.min.y && q.y <= b.max.y; };
    Axis ax = axes[i];
    BarDrag* drag = ctx.memory().get_temp<BarDrag>(bid);
    if (drag) {
      // The normal range depends on the view, so recomputing it during a drag would change the
      // thumb's size and scale under the pointer.
      ax.range_lo = drag->range_lo;
      ax.range_hi = drag->range_hi;
    }
    const auto [len, pos] = thumb(ax, track);
    const float view_span = ax.view_hi - ax.view_lo;
    auto store = [&](float c) {
      if (!std::isfinite(c)) return;
      if (i == 0)
        v.center[0] = flip ? W - c : c;
      else
        v.center[1] = c;
      // The thumb drawn below was measured before the events, so the new centre shows only in the
      // next frame.
      ctx.request_repaint();
    };
    // The frame's primary presses and releases, read from its events in order: a press on
    // the thumb starts a drag (the range frozen at its start), a press on the track and
    // its release on the bar page by one visible span. A press is the bar's only while the
    // toolkit has the pointer on it: not through a floating window drawn over the canvas.
    const ui::Id press_id = bid.with("press");
    for (const ui::Event& e : ctx.input().events) {
      if (const auto* mv = std::get_if<ui::event::PointerMoved>(&e)) {
        if (drag) {
          const float free_track = track - len;
          const float free_range = (drag->range_hi - drag->range_lo) - view_span;
          // Document pixels per point of thumb travel: 600 hidden over 120 free points gives 5. It
          // is 0 when the thumb fills the track, which leaves the centre where the drag began.
          const float scale = free_track > 0.001f && free_range > 0.0f ? free_range / free_track : 0.0f;
          store(drag->centre + scale * (along(mv->pos) - drag->grab));
        }
        continue;
      }
      const auto* be = std::get_if<ui::event::PointerButtonEv>(&e);
      if (be == nullptr || be->button != ui::PointerButton::Primary) continue;
      if (be->pressed && in_bar(be->pos) && r.hovered) {
        const float at = along(be->pos);
        if (at >= pos && at <= pos + len) {
          ctx.memory().insert_temp(bid, BarDrag{ax.range_lo, ax.range_hi, (ax.view_lo + ax.view_hi) / 2.0f, at});
          // Read back at once so that moves later in the same frame already drag.
          drag = ctx.memory().get_temp<BarDrag>(bid);
        } else {
          ctx.memory().insert_temp(press_id, true);
        }
      } else if (!be->pressed) {
        // A drag ends wherever the button is released, while a track press pages only if the
        // release is still on the bar.
        if (drag) {
          ctx.memory().remove_temp<BarDrag>(bid);
          drag = nullptr;
        } else if (bool* pressed = ctx.memory().get_temp<bool>(press_id); pressed && *pressed && in_bar(be->pos)) {
          const float c = (ax.view_lo + ax.view_hi) / 2.0f;
          const float to = page(ax, track, c, along(be->pos));
          if (to != c) store(to);
        }
        ctx.memory().remove_temp<bool>(press_id);
      }
    }
    const bool dragged = drag != nullptr;
    if (r.hovered || dragged) over = true;
    // The bar, its separator and the thumb.
    d.AddRectFilled(ImVec2(b.min.x, b.min.y), ImVec2(b.max.x, b.max.y), ui::to_toolkit_color(tk.panel));
    if (i == 0)
      d.AddLine(ImVec2(b.min.x, b.min.y + 0.5f), ImVec2(b.max.x, b.min.y + 0.5f), ui::to_toolkit_color(tk.separator));
    else
      d.AddLine(ImVec2(b.min.x + 0.5f, b.min.y), ImVec2(b.min.x + 0.5f, b.max.y), ui::to_toolkit_color(tk.separator));
    const ui::Rect t = i == 0 ? ui::Rect{{b.min.x + pos, b.min.y}, {b.min.x + pos + len, b.max.y}}
                              : ui::Rect{{b.min.x, b.min.y + pos}, {b.max.x, b.min.y + pos + len}};
    const auto pp = ctx.input().pointer_pos();
    const bool hot = dragged || (pp && pp->x >= t.min.x && pp->x <= t.max.x && pp->y >= t.min.y && pp->y <= t.max.y);
    const ImVec2 t0(t.min.x + 3.0f, t.min.y + 3.0f), t1(t.max.x - 3.0f, t.max.y - 3.0f);
    // The 3 point inset leaves 6 of the 12 points of thickness, so the usual radius is 3.
    const float round = std::min(std::floor(std::min(t1.x - t0.x, t1.y - t0.y) / 2.0f), 255.0f);
    if (t1.x > t0.x && t1.y > t0.y)
      d.AddRectFilled(t0, t1, ui::to_toolkit_color(hot ? tk.text_secondary : tk.text_faint), std::max(round, 0.0f));
    if (r.hovered || dragged) ctx.set_cursor_icon(ui::CursorIcon::Default);
  }
  d.PopClipRect();
  return over;
}

}  // namespace brevanto::interface::canvas::scrollbars
