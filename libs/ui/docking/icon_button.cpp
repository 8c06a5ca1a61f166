/*
 * Draws a button whose icon is painted by the caller, and reports the pointer's interaction with
 * it. One route allocates space and paints at once; the other senses a given rectangle first and
 * draws later from the same response, which lets the caller paint something in between. Both end
 * in one painting routine that announces the button for accessibility before it draws.
 */
#include "ui/docking/icon_button.hpp"

#include <algorithm>
#include <cmath>

#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"

namespace brevanto::ui::docking {

namespace {

constexpr float kMaxSide = 4096.0f;
constexpr float kFocusInset = 2.0f;

// Only a colour with all four channels 0 counts as unset and is skipped.
bool zero(Color32 c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

}  // namespace

bool IconButton::valid_size() const {
  auto ok = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= kMaxSide; };
  return ok(size.x) && ok(size.y);
}

// Selection outranks holding, and holding outranks hovering. Without pressed_look a held button
// falls through to its hovered look.
const ButtonLook& IconButton::look(const Response& r, bool held) const {
  if (selected) return style.selected;
  if (style.pressed_look && held) return style.pressed;
  if (r.hovered) return style.hovered;
  return style.idle;
}

namespace {

void disable(Response& r) {
  r.hovered = r.clicked = r.secondary_clicked = r.double_clicked = r.triple_clicked = false;
  r.enabled = false;
}

bool rect_ok(Rect rect) {
  auto finite = [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); };
  return finite(rect.min) && finite(rect.max) && rect.width() >= 0.0f && rect.height() >= 0.0f &&
         rect.width() <= kMaxSide && rect.height() <= kMaxSide;
}

}  // namespace

// A bad size still allocates, at zero size and with hover sensing, so the caller gets a response
// with its clicks cleared.
Response IconButton::show(Ui& ui, const PaintFn& paint) const {
  const bool valid = valid_size();
  Response r = ui.allocate(valid ? size : Vec2{0.0f, 0.0f}, valid ? Sense::click_only() : Sense::hover());
  if (!valid) disable(r);
  paint_button(ui, r, paint, valid);
  return r;
}

Response IconButton::sense(Ui& ui, Rect rect, Id id) const {
  const bool valid = rect_ok(rect);
  Response r = ui.interact(valid ? rect : Rect{}, id, valid ? Sense::click_only() : Sense::hover());
  if (!valid) disable(r);
  return r;
}

void IconButton::draw(Ui& ui, const Response& r, const PaintFn& paint) const {
  // One side may be zero, but a rectangle with both sides zero is announced as disabled and not
  // painted.
  paint_button(ui, r, paint, rect_ok(r.rect) && (r.rect.width() > 0.0f || r.rect.height() > 0.0f));
}

void IconButton::paint_button(Ui& ui, const Response& r, const PaintFn& paint, bool valid) const {
  AccessNode n;
  n.role = role;
  n.label = label;
  n.selected = selected;
  if (checked) n.value = *checked ? "true" : "false";
  // The copy lets an invalid button be announced as disabled without changing the caller's
  // response.
  Response announced = r;
  announced.enabled = valid && r.enabled;
  ui.announce(announced, std::move(n));
  if (!valid) return;
  const bool held = r.hovered && ui.ctx().input().pointer_down(PointerButton::Primary);
  const ButtonLook& lk = look(r, held);
  Painter p = ui.paint();
  const float radius = std::clamp(std::isfinite(style.corner_radius) ? style.corner_radius : 0.0f, 0.0f, 255.0f);
  const Rect rect = r.rect;
  const float half = std::min(rect.width(), rect.height()) * 0.5f;
  // The stroke is at most half the shorter side: a width of 8 on a 20 x 10 button becomes 5.
  const float stroke = std::isfinite(lk.stroke_width) && lk.stroke_width > 0.0f ? std::min(lk.stroke_width, half) : 0.0f;
  if (!zero(lk.fill)) p.rect_filled(rect, radius, lk.fill);
  if (stroke > 0.0f && !zero(lk.stroke_color)) p.rect_stroke(rect, radius, stroke, lk.stroke_color);
  // The icon comes after fill and stroke so that it lies on top of them.
  if (paint) paint(ui, rect, lk.icon_color);
  // The ring is inset by 2 points on each side, so sides must exceed 4 for anything to remain. A 6
  // x 20 button leaves a ring of 2 x 16, whose line is at most 1 wide.
  if (r.has_focus && rect.width() > 4.0f && rect.height() > 4.0f && std::isfinite(style.focus_width) &&
      style.focus_width > 0.0f) {
    const Rect ring{rect.min + Vec2{kFocusInset, kFocusInset}, rect.max - Vec2{kFocusInset, kFocusInset}};
    const float w = std::min(style.focus_width, std::min(ring.width(), ring.height()) * 0.5f);
    if (w > 0.0f && !zero(style.focus_color)) p.rect_stroke(ring, radius, w, style.focus_color);
  }
}

}  // namespace brevanto::ui::docking
