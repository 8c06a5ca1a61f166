/*
 * Draws the themed widgets in immediate mode: each call measures its text, allocates a rectangle,
 * paints it from the current theme's tokens and returns or reports the interaction. The primary
 * and secondary buttons both go through button_impl_h, and dialog_buttons arranges those two kinds
 * in a row. On/off values belong to the caller and are flipped through a reference. The only state
 * kept here between frames is the knob position of a toggle, held in the toolkit's temporary
 * memory. Bevels appear only in classic themes, where surface draws them.
 */
#include "interface/kit/widgets/buttons.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"

namespace brevanto::interface::widgets {
namespace {

// The size of button and tab labels (the interface font stands for the medium face).
constexpr float button_text_size = 13.0f;
constexpr float tab_text_size = 12.5f;
constexpr float section_text_size = 11.5f;

// Radii become whole numbers of at most 255: 6.4 gives 6.
float corner(float radius) {
  return std::min(std::round(radius), 255.0f);
}

ui::Rect grown(ui::Rect r, float by) {
  return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}

// Text centred in a rectangle.
void centred_text(ui::Painter& paint, ui::Rect r, std::string_view text, float size, ui::Color32 c) {
  // Text wider than the rectangle sticks out equally on both sides, as nothing here shortens or
  // clips it.
  const ui::Vec2 ts = ui::Painter::text_size(text, size);
  paint.text(r.center() - ts * 0.5f, text, size, c);
}

}  // namespace

// Alpha is scaled too: {200, 100, 50, 255} at 0.5 becomes {100, 50, 25, 128}. The factor must not
// be negative, because only the upper end is capped before the cast to a byte.
ui::Color32 scale_color(ui::Color32 c, float f) {
  auto s = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(static_cast<float>(v) * f)));
  };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

// A label 40 wide gives a button 68 wide, or 90 when `min_width` is 90.
ButtonLayout button_layout(std::string_view label, std::optional<float> fixed_height,
                           float min_width, bool capsule) {
  ButtonLayout l;
  l.text = std::string(i18n::t(label));
  const float text_width = ui::Painter::text_size(l.text, button_text_size).x;
  l.width = text_width + 28.0f;
  // An infinite minimum is cut to 1e5, so the layout gets a finite width.
  if (!std::isnan(min_width)) l.width = std::max(l.width, std::min(min_width, 1e5f));
  // A fixed height that is infinite or not a number is treated as if none were given; a finite one
  // is clamped, so a negative height becomes 0.
  l.height = fixed_height && std::isfinite(*fixed_height) ? std::clamp(*fixed_height, 0.0f, 1e5f)
             : capsule                                   ? 28.0f
                                                         : 30.0f;
  return l;
}

void surface(ui::Ui& ui, ui::Rect rect, ui::Color32 fill, bool raised) {
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter paint = ui.paint();
  paint.rect_filled(rect, corner(tk.radius_control), fill);
  // Outside classic themes the filled rectangle is the whole surface, and callers add their own
  // border.
  if (!(tk.classic != 0)) return;
  const ui::Color32 light = ui::Color32::opaque(255, 255, 255), dark{64, 64, 64, 255};
  // The light edge at the top left makes the surface look raised; swapping the two colours makes
  // it look pressed in.
  const ui::Color32 lt = raised ? light : dark, rb = raised ? dark : light;
  const ui::Vec2 tl = rect.min, br = rect.max, tr{br.x, tl.y}, bl{tl.x, br.y};
  paint.line(bl, tl, 1.0f, lt);
  paint.line(tl, tr, 1.0f, lt);
  // Drawn after the top and left edges, so the right and bottom colour wins at the two corners
  // they share.
  paint.line(tr, br, 1.0f, rb);
  paint.line(bl, br, 1.0f, rb);
}

// Picks the colours in the order pressed, hovered, resting, then applies the disabled fade to each
// colour it paints with. A secondary button in the capsule style does not use `fill`: it is only
// an outline until hovered.
ui::Response button_impl_h(ui::Ui& ui, std::string_view label, std::optional<float> fixed_height,
                           ui::Color32 fill, ui::Color32 text, bool primary, float min_width) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ButtonLayout l = button_layout(label, fixed_height, min_width, tk.capsule);
  ui.ctx().fonts().note_text(l.text);
  ui::Response r = ui.allocate({l.width, l.height}, ui::Sense::click_only());
  ui.report(r, ui::Role::Button, l.text);
  const ui::Rect rect = r.rect;
  const float h = l.height;
  // Needs the pointer over the button as well as the button being active, so dragging off it while
  // holding ends the pressed look.
  const bool pressed = r.hovered && ui.ctx().imgui()->ActiveId == r.id.value &&
                       ui.ctx().toolkit_button_down(ui::PointerButton::Primary);
  // A disabled button is faded by the toolkit's disabled opacity.
  const float fade = r.enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
  ui::Painter paint = ui.paint();
  // Half the height makes the ends full semicircles: a height of 28 gives a radius of 14.
  const float radius = tk.capsule ? std::round(h / 2.0f) : tk.radius_control;
  // The focus ring lies 4 points outside the button, and its radius grows by the same 4 so that
  // both curves stay parallel.
  if (r.has_focus)
    paint.rect_stroke(grown(rect, 4.0f), corner(radius + 4.0f), 2.0f, scale_color(tk.accent, fade));
  if (tk.capsule) {
    if (primary) {
      // Pressed is tested first because a pressed button is also hovered.
      const ui::Color32 f = pressed ? scale_color(fill, 0.8f) : r.hovered ? scale_color(fill, 0.9f) : fill;
      paint.rect_filled(rect, corner(radius), scale_color(f, fade));
    } else {
      if (r.hovered || pressed) paint.rect_filled(rect, corner(radius), scale_color(tk.control_hover, fade));
      paint.rect_stroke(rect, corner(radius), 1.5f,
                        scale_color(r.hovered ? tk.text : tk.text_muted, fade));
    }
  } else {
    ui::Color32 f = fill;
    if (pressed)
      f = scale_color(fill, 0.85f);
    else if (r.hovered)
      f = primary ? scale_color(fill, 0.93f) : tk.control_hover;
    // A pressed button is drawn as not raised, which swaps the bevel in classic themes. Those
    // themes already have edges, so the thin border below is left to the others.
    surface(ui, rect, scale_color(f, fade), !pressed);
    if (!primary && !(tk.classic != 0))
      paint.rect_stroke(rect, corner(tk.radius_control), 1.0f, scale_color(tk.control_border, fade));
  }
  centred_text(paint, rect, l.text, button_text_size, scale_color(text, fade));
  return r;
}

// Passing no fixed height lets button_layout choose 28 or 30 by the theme.
ui::Response primary_button(ui::Ui& ui, std::string_view label, float min_width) {
  const Tokens tk = Tokens::get(ui.ctx());
  return button_impl_h(ui, label, std::nullopt, tk.primary, tk.on_primary, true, min_width);
}

ui::Response secondary_button(ui::Ui& ui, std::string_view label, float min_width) {
  const Tokens tk = Tokens::get(ui.ctx());
  return button_impl_h(ui, label, std::nullopt, tk.control, tk.text, false, min_width);
}

// With `mac` the order from the left is Alternative, Cancel, Other, Primary; otherwise it follows
// the enum values 0 to 3.
int button_position(ButtonRole role, bool mac) {
  const auto v = static_cast<std::uint8_t>(role);
  // Takes Other and any value beyond the enum, which also keeps the index inside the three-entry
  // table.
  if (v >= 3) return mac ? 2 : 3;
  static constexpr int mac_place[] = {3, 0, 1};
  return mac ? mac_place[v] : v;
}

// Lays the row out by scanning the list once for each of the positions 0 to 3. button_position
// returns exactly one of these for a role, so each button is drawn once. The loop goes on after a
// click so that the rest of the row is still laid out in that frame.
std::optional<ButtonRole> dialog_buttons(ui::Ui& ui, std::span<const DialogButton> buttons) {
  const bool mac = ImGui::GetIO().ConfigMacOSXBehaviors;
  std::optional<ButtonRole> clicked;
  if (buttons.empty()) return clicked;
  // The group turns the row into a single item for whatever is laid out after it.
  ImGui::BeginGroup();
  bool first = true;
  for (int pass = 0; pass < 4; ++pass)
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const DialogButton& b = buttons[i];
      if (button_position(b.role, mac) != pass) continue;
      // Goes before each button except the first drawn, which is not necessarily the first in the
      // list.
      if (!first) ImGui::SameLine();
      first = false;
      // The list index keeps the ids of buttons with equal labels apart, and does not depend on
      // the place in the row.
      ImGui::PushID(static_cast<int>(i));
      ImGui::BeginDisabled(!b.enabled);
      const ui::Response r = b.role == ButtonRole::Primary
                                 ? primary_button(ui, b.label, b.min_width)
                                 : secondary_button(ui, b.label, b.min_width);
      ImGui::EndDisabled();
      ImGui::PopID();
      if (r.clicked && b.enabled) clicked = b.role;
    }
  ImGui::EndGroup();
  return clicked;
}

void section_label(ui::Ui& ui, std::string_view text) {
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string_view shown = i18n::t(text);
  ui.ctx().fonts().note_text(shown);
  const ui::Vec2 ts = ui::Painter::text_size(shown, section_text_size);
  const ui::Response r = ui.allocate(ts, ui::Sense::hover());
  ui.paint().text(r.rect.min, shown, section_text_size, tk.text_faint);
  ui.report(r, ui::Role::Label, shown);
}

// Paints straight into the window's draw list, then adds an empty item of the measured size so
// that the layout moves past the text.
void text_item(ui::Ui& ui, std::string_view text, float size, ui::Color32 color, bool semibold, float wrap_width) {
  ui::Context& ctx = ui.ctx();
  ctx.fonts().note_text(text);
  ImFont* font = semibold ? ctx.fonts().font_named("Inter-SemiBold") : nullptr;
  if (font == nullptr) font = ImGui::GetFont();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A wrap width of 0 means no wrapping to ImGui, so unusable widths are turned into 0.
  float wrap = std::isfinite(wrap_width) && wrap_width > 0.0f ? wrap_width : 0.0f;
  // Without a width of its own the text follows the toolkit's wrap position when one is
  // pushed, as the toolkit's own wrapped text does; it would run past the area otherwise.
  if (wrap == 0.0f)
    if (const float pos = ImGui::GetCurrentWindow()->DC.TextWrapPos; pos >= 0.0f)
      wrap = std::max(ImGui::CalcWrapWidthForPos(at, pos), 1.0f);
  // Measured with the same font, size and wrap width as the drawing call below, so the item covers
  // the lines really drawn.
  const ImVec2 extent = font->CalcTextSizeA(size, 1.0e9f, wrap, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(font, size, at, ui::to_toolkit_color(color), text.data(),
                                      text.data() + text.size(), wrap);
  // An item of the text's size that takes no focus, reported as a label as plain labels are.
  ImGui::Dummy(ImVec2(extent.x, std::max(extent.y, size)));
  ui.report(ui.last_item(ui::Sense::hover(), false), ui::Role::Label, text);
}

// pill_tab takes its width from here too, so a row measured in advance matches the tabs drawn.
float pill_tab_width(std::string_view label) { return ui::Painter::text_size(i18n::t(label), tab_text_size).x + 20.0f; }

// Selection takes precedence over hover: a selected tab has the full surface, while another tab
// gets only a fainter fill under the pointer. The caller holds the selection and must act on the
// click.
ui::Response pill_tab(ui::Ui& ui, std::string_view label, bool selected) {
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string_view shown = i18n::t(label);
  ui.ctx().fonts().note_text(shown);
  const float w = pill_tab_width(label);
  ui::Response r = ui.allocate({w, 24.0f}, ui::Sense::click_only());
  ui.report(r, ui::Role::Tab, shown, selected ? "true" : "false");
  ui::Painter paint = ui.paint();
  if (selected) {
    surface(ui, r.rect, tk.control_hover, true);
    if (!(tk.classic != 0)) paint.rect_stroke(r.rect, corner(tk.radius_control), 1.0f, tk.control_border);
  } else if (r.hovered) {
    paint.rect_filled(r.rect, corner(tk.radius_control), scale_color(tk.control_hover, 0.6f));
  }
  centred_text(paint, r.rect, shown, tab_text_size, selected ? tk.text : tk.text_muted);
  return r;
}

namespace {

// The knob's position 0..1, moving towards the switch state over the animation time.
struct ToggleMotion {
  // Stays between 0 (off) and 1 (on).
  float t = 0.0f;
  // Input clock time of the previous call, from which the next step is measured.
  double time = 0.0;
  // False until the first call, which places the knob at its end at once, so a new toggle does not
  // slide in.
  bool known = false;
};

// Moves the stored position by elapsed time over the slide time. At 60 frames a second a step is
// (1/60) / (1/12) = 0.2, so a full slide takes five frames.
float animated(ui::Ui& ui, ui::Id id, bool on) {
  ui::Context& ctx = ui.ctx();
  ToggleMotion& m = ctx.memory().temp_or_default<ToggleMotion>(id.with("toggle.motion"));
  const double now = ctx.input().time;
  const float target = on ? 1.0f : 0.0f;
  if (!m.known) {
    m = {target, now, true};
    return target;
  }
  // A clock that ran backwards counts as no time. A long gap counts as one second, which is still
  // more than a whole slide.
  const double dt = std::clamp(now - m.time, 0.0, 1.0);
  m.time = now;
  const float step = static_cast<float>(dt / toggle_animation_seconds);
  // Starts from the current position, so a flip in mid-slide turns the knob round without a jump.
  // The min and max land exactly on the target, which lets the test below stop asking for
  // repaints.
  m.t = m.t < target ? std::min(target, m.t + step) : std::max(target, m.t - step);
  if (m.t != target) ctx.request_repaint();
  return m.t;
}

}  // namespace

// Changes no value itself: the caller sets the choice when the response is clicked.
ui::Response radio_button(ui::Ui& ui, std::string_view label, bool chosen) {
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string_view shown = i18n::t(label);
  ui.ctx().fonts().note_text(shown);
  const float line = std::max(ImGui::GetFrameHeight(), 16.0f);
  const ui::Vec2 ts = ui::Painter::text_size(shown, ImGui::GetFontSize());
  // One item covers the 16 wide ring, a gap of 6 and the text, so a click on the label counts as
  // well; the text therefore starts at 22.
  ui::Response r = ui.allocate({16.0f + 6.0f + ts.x, line}, ui::Sense::click_only());
  const ui::Vec2 c{r.rect.min.x + 7.0f, r.rect.center().y};
  ui::Painter paint = ui.paint();
  paint.circle_filled(c, 7.0f, chosen ? tk.accent : tk.control);
  if (chosen)
    paint.circle_filled(c, 2.5f, ui::Color32::opaque(255, 255, 255));
  else
    paint.circle_stroke(c, 6.5f, 1.5f, r.hovered ? tk.text_secondary : tk.text_faint);
  paint.text({r.rect.min.x + 22.0f, r.rect.center().y - ts.y / 2.0f}, shown, ImGui::GetFontSize(), tk.text);
  ui.report(r, ui::Role::CheckBox, shown, chosen ? "true" : "false");
  return r;
}

// The box and the label are two separate click items whose results are merged into the box's
// response.
ui::Response checkbox(ui::Ui& ui, bool& value, std::string_view label) {
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string_view shown = i18n::t(label);
  ui.ctx().fonts().note_text(shown);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  const float line = std::max(ImGui::GetFrameHeight(), 14.0f);
  const ui::Vec2 start = ui.available_rect().min;
  // Centres the box in the line: with a line height of 20 it sits 3 lower than the start.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (line - 14.0f) / 2.0f));
  ui::Response box = ui.allocate({14.0f, 14.0f}, ui::Sense::click_only());
  ImGui::SameLine();
  const ui::Vec2 ts = ui::Painter::text_size(shown, ImGui::GetFontSize());
  ImGui::SetCursorScreenPos(ImVec2(box.rect.max.x + 6.0f, start.y + (line - ts.y) / 2.0f));
  const ui::Response text = ui.allocate(ts, ui::Sense::click_only());
  ImGui::PopStyleVar();
  const ui::Rect b = box.rect;
  ui::Painter paint = ui.paint();
  // Handled before painting, so the new state shows in the same frame as the click.
  if (box.clicked || text.clicked) {
    value = !value;
    box.mark_changed();
  }
  if (value) {
    paint.rect_filled(b, 2.0f, tk.accent);
    // The corner where the two strokes of the check mark meet. Within the 14 wide box they run
    // from (3, 7.5) to (6, 10.5) and on to (11, 3.5).
    const ui::Vec2 mid{b.center().x - 1.0f, b.max.y - 3.5f};
    paint.line({b.min.x + 3.0f, b.center().y + 0.5f}, mid, 1.8f, ui::Color32::opaque(255, 255, 255));
    paint.line(mid, {b.max.x - 3.0f, b.min.y + 3.5f}, 1.8f, ui::Color32::opaque(255, 255, 255));
  } else {
    paint.rect_filled(b, 2.0f, tk.control);
    paint.rect_stroke(b, 2.0f, 1.5f, box.hovered ? tk.text_muted : tk.text_faint);
  }
  paint.text(text.rect.min, shown, ImGui::GetFontSize(), tk.text_muted);
  ui.report(box, ui::Role::CheckBox, shown, value ? "true" : "false");
  // Merged only after painting, so the outline brightens for the box alone while the caller sees
  // hovers and clicks on either part.
  box.hovered = box.hovered || text.hovered;
  box.clicked = box.clicked || text.clicked;
  return box;
}

// The flip comes before the animation call, so the knob already has its new target in the frame of
// the click.
ui::Response toggle(ui::Ui& ui, bool& value, std::string_view label) {
  const Tokens tk = Tokens::get(ui.ctx());
  if (tk.capsule) return checkbox(ui, value, label);
  const std::string_view shown = i18n::t(label);
  ui.ctx().fonts().note_text(shown);
  ui::Response r = ui.allocate({30.0f, 17.0f}, ui::Sense::click_only());
  if (r.clicked) {
    value = !value;
    r.mark_changed();
  }
  const float t = animated(ui, r.id, value);
  ui::Painter paint = ui.paint();
  // The track changes colour at once; only the knob is animated.
  const ui::Color32 track = value ? tk.accent : (tk.classic != 0) ? tk.control : tk.control_border;
  if ((tk.classic != 0))
    surface(ui, r.rect, track, false);
  else
    paint.rect_filled(r.rect, 9.0f, track);
  // The 8.5 margin at each end adds up to the 17 taken off. On the 30 wide track the knob's centre
  // moves from 8.5 to 21.5, with 15 halfway.
  const float x = r.rect.min.x + 8.5f + (r.rect.width() - 17.0f) * t;
  paint.circle_filled({x, r.rect.center().y}, 6.5f, ui::Color32::opaque(255, 255, 255));
  ImGui::SameLine();
  const ui::Vec2 ts = ui::Painter::text_size(shown, ImGui::GetFontSize());
  // Allocated with hover sense only, so a click on the label does not flip the switch.
  const ui::Response text = ui.allocate(ts, ui::Sense::hover());
  paint.text(text.rect.min, shown, ImGui::GetFontSize(), value ? tk.text : tk.text_muted);
  ui.report(r, ui::Role::CheckBox, shown, value ? "true" : "false");
  return r;
}

void hairline(ui::Ui& ui) {
  const Tokens tk = Tokens::get(ui.ctx());
  // A cursor already past the right edge could give a negative width, which becomes 0.
  const float w = std::max(ui.available_rect().width(), 0.0f);
  const ui::Response r = ui.allocate({w, 1.0f}, ui::Sense::hover());
  const float y = r.rect.center().y;
  ui.paint().line({r.rect.min.x, y}, {r.rect.max.x, y}, 1.0f, tk.separator);
}

void vline(ui::Ui& ui, float height) {
  const Tokens tk = Tokens::get(ui.ctx());
  // An infinite or NaN height gives an empty slot, so it cannot upset the layout around it.
  const float h = std::isfinite(height) ? std::clamp(height, 0.0f, 1e5f) : 0.0f;
  const ui::Response r = ui.allocate({9.0f, h}, ui::Sense::hover());
  const float x = r.rect.center().x;
  ui.paint().line({x, r.rect.min.y}, {x, r.rect.max.y}, 1.0f, tk.separator);
}

}  // namespace brevanto::interface::widgets
