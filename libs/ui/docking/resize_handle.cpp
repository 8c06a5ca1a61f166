#include "ui/docking/resize_handle.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"

namespace brevanto::ui::docking {

namespace {

bool finite_positive_rect(const Rect& r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y) &&
         r.width() > 0.0f && r.height() > 0.0f;
}

std::string number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

}  // namespace

float arrow_steps(InputState& in, Id id, Key less, Key more, float step) {
  in.claim_key(less, id);
  in.claim_key(more, id);
  float delta = 0.0f;
  if (in.count_and_consume_key(Modifiers{}, less) > 0) delta -= step;
  if (in.count_and_consume_key(Modifiers{}, more) > 0) delta += step;
  return delta;
}

Rect ResizeHandle::hit_rect() const {
  Rect r = rect;
  if (axis == SplitAxis::Horizontal) {
    r.min.x -= grab_margin;
    r.max.x += grab_margin;
  } else {
    r.min.y -= grab_margin;
    r.max.y += grab_margin;
  }
  return r;
}

bool ResizeHandle::valid() const {
  if (!(grab_margin >= 0.0f && grab_margin <= 4096.0f)) return false;
  if (!(std::isfinite(step) && step > 0.0f)) return false;
  if (!finite_positive_rect(rect) || !finite_positive_rect(hit_rect())) return false;
  if (range && !(std::isfinite(range->value) && std::isfinite(range->min) && std::isfinite(range->max) &&
                 range->min <= range->max))
    return false;
  return true;
}

ResizeHandle::Result ResizeHandle::show(Ui& ui) const { return finish(ui, sense(ui)); }

Response ResizeHandle::sense(Ui& ui) const {
  if (!valid()) {
    // The id still exists in the frame, at zero size, sensing nothing.
    const Vec2 at = std::isfinite(rect.min.x) && std::isfinite(rect.min.y) ? rect.min : Vec2{0.0f, 0.0f};
    Response r = ui.interact(Rect{at, at}, id, Sense::hover());
    r.hovered = false;
    return r;
  }
  return ui.interact(hit_rect(), id, Sense::drag_only());
}

ResizeHandle::Result ResizeHandle::finish(Ui& ui, Response r) const {
  Result out;
  if (!valid()) {
    out.response = r;
    return out;
  }
  const bool horizontal = axis == SplitAxis::Horizontal;
  Context& ctx = ui.ctx();
  if (r.enabled) {
    if (r.drag_started) ctx.request_focus(id);
    // The interaction already reports the motion in the coordinates of the handle's layer.
    if (r.dragged) out.delta += horizontal ? r.drag_delta.x : r.drag_delta.y;
    if (r.has_focus)
      out.delta += horizontal ? arrow_steps(ctx.input(), id, Key::ArrowLeft, Key::ArrowRight, step)
                              : arrow_steps(ctx.input(), id, Key::ArrowUp, Key::ArrowDown, step);
    // Assistive technology's requests to this handle, in order: a step down or up, or a
    // value to go to within the range (only a handle with a range takes those; one that is
    // not a finite number changes nothing).
    using K = AccessRequest::Kind;
    static constexpr K kKinds[] = {K::Decrement, K::Increment, K::SetValue};
    const std::span<const K> kinds(kKinds, range ? 3 : 2);
    for (const AccessRequest& q : ctx.input().take_access_requests(id, kinds)) {
      if (q.kind == K::Decrement) out.delta -= step;
      else if (q.kind == K::Increment) out.delta += step;
      else if (std::isfinite(q.value))
        out.delta = float(std::clamp(q.value, double(range->min), double(range->max)) - double(range->value));
    }
    if (!std::isfinite(out.delta)) out.delta = 0.0f;
    if (out.delta != 0.0f) r.mark_changed();
    Color32 fill;
    bool paint = true;
    if (r.dragged)
      fill = drag_color;
    else if (r.has_focus)
      fill = focus_color;
    else if (r.hovered)
      fill = hover_color;
    else
      paint = false;
    if (paint) ui.paint().rect_filled(rect, 0.0f, fill);
    if (r.hovered || r.dragged) ctx.set_cursor_icon(horizontal ? CursorIcon::ResizeHorizontal : CursorIcon::ResizeVertical);
  }
  // A handle with a range reads as a slider over it; every handle is a splitter whose bar
  // runs across its axis.
  AccessNode node;
  node.role = Role::Splitter;
  node.label = label;
  node.orientation = horizontal ? Orientation::Vertical : Orientation::Horizontal;
  if (range) {
    node.value = number(range->value);
    node.numeric = NumericValue{range->value, range->min, range->max, step};
  }
  ui.announce(r, std::move(node));
  out.response = r;
  return out;
}

}  // namespace brevanto::ui::docking
