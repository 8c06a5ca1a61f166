/*
 * Draws the strip along the top of the window, holding the menu bar, the document title and, when
 * the app handles its own frame, the minimize, maximize and close buttons. Other code reaches it
 * through the hooks that install() fills in. title_bar() runs left to right through one frame: it
 * senses drags, lays out the menu, works out the span left free, then paints the title and
 * buttons. That span is kept in the context's temporary memory, because the drag area is made
 * before the menu has been measured and so uses the previous frame's value. Window changes are not
 * applied directly but sent as viewport commands, while closing goes through the menu router.
 */
#include "interface/title_bar/title_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/color_dialogs/placed_log.hpp"
#include "interface/hand_off.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/i18n/direction.hpp"
#include "interface/menus/menu_bar.hpp"
#include "interface/menus/router.hpp"
#include "interface/seams.hpp"
#include "interface/tokens.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"
#include "ui/fonts.hpp"
#include "ui/id.hpp"
#include "ui/input.hpp"
#include "ui/output.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::titlebar {

namespace {

constexpr float kTitleFont = 13.0f;

ui::Id free_span_id() { return ui::Id::from_salt("titlebar.freeSpan"); }

// Horizontal stretch of the strip not taken by the menu bar or the window buttons, in the same
// coordinates as the strip. A span whose right is not greater than its left gets no drag area.
struct FreeSpan {
  float left = 0.0f, right = 0.0f;
};

// Every channel, alpha included, multiplied by `f` and rounded.
ui::Color32 scaled(ui::Color32 c, float f) {
  auto ch = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v * f, 0.0f, 255.0f))); };
  return ui::Color32{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// The three window buttons at the strip's right end; a click acts after all three are drawn.
void window_buttons(BrevantoApp& app, ui::Ui& ui, ui::Rect strip, const Tokens& tk) {
  ui::Context& ctx = ui.ctx();
  // Read once, so the icon, the tooltip and the command sent after the loop all agree on the same
  // state.
  const bool max = maximized(ctx);
  const ButtonRects rects = button_rects(strip, ImGui::GetIO().DisplaySize.x);
  const ui::Color32 close_fill = ui::Color32::opaque(0xc4, 0x2b, 0x1c);
  const ui::Color32 close_glyph = ui::Color32::opaque(0xff, 0xff, 0xff);
  std::optional<Button> clicked;
  ui::Painter p = ui.paint();
  const ui::Id base = ui::Id::from_salt("titlebar.windowButton");
  for (const Button b : {Button::Minimize, Button::Maximize, Button::Close}) {
    const ui::Rect r = b == Button::Minimize ? rects.minimize : b == Button::Maximize ? rects.maximize : rects.close;
    // The id derives from the enum value, not from the position, so a button keeps its identity
    // between frames while the window is being resized.
    const ui::Response resp = ui.interact(r, base.with(static_cast<std::uint64_t>(b)), ui::Sense::click_only());
    // Needs the hover as well as the held button, so sliding off a pressed button drops its
    // pressed fill.
    const bool pressed = resp.hovered && ctx.input().pointer_down(ui::PointerButton::Primary);
    if (b == Button::Close) {
      if (pressed)
        p.rect_filled(r, 0.0f, scaled(close_fill, 0.8f));
      else if (resp.hovered)
        p.rect_filled(r, 0.0f, close_fill);
    } else if (pressed) {
      p.rect_filled(r, 0.0f, tk.control_active);
    } else if (resp.hovered) {
      p.rect_filled(r, 0.0f, tk.control_hover);
    }
    // The centre is rounded to whole pixels first; the half-pixel offsets below then put one-pixel
    // strokes on pixel centres, which keeps them sharp.
    const float cx = std::round((r.min.x + r.max.x) * 0.5f), cy = std::round((r.min.y + r.max.y) * 0.5f);
    const float x0 = cx - 5.0f, x1 = cx + 5.0f, y0 = cy - 5.0f, y1 = cy + 5.0f;
    const ui::Color32 icon = tk.icon;
    std::string_view label;
    switch (b) {
      case Button::Minimize:
        p.line({x0, cy + 0.5f}, {x1, cy + 0.5f}, 1.0f, icon);
        label = "Minimize";
        break;
      case Button::Maximize:
        if (max) {
          // Restore icon: a front square at the lower left, with an open outline behind it showing
          // only at the top and right. For a centre of (100, 20) the front runs from (95.5, 17.5)
          // to (102.5, 24.5), and the outline climbs from (97.5, 17) to 15.5, crosses to 104.5,
          // drops to 22.5 and ends at x 103.
          p.rect_stroke({{x0 + 0.5f, y0 + 2.5f}, {x1 - 2.0f - 0.5f, y1 - 0.5f}}, 0.0f, 1.0f, icon);
          const ui::Vec2 back[] = {{x0 + 2.5f, y0 + 2.0f}, {x0 + 2.5f, y0 + 0.5f}, {x1 - 0.5f, y0 + 0.5f},
                                   {x1 - 0.5f, y1 - 2.5f}, {x1 - 2.0f, y1 - 2.5f}};
          p.polyline(back, 1.0f, icon, false);
          label = "Restore";
        } else {
          p.rect_stroke({{x0 + 0.5f, y0 + 0.5f}, {x1 - 0.5f, y1 - 0.5f}}, 0.0f, 1.0f, icon);
          label = "Maximize";
        }
        break;
      case Button::Close:
        p.line({x0, y0}, {x1, y1}, 1.0f, resp.hovered ? close_glyph : icon);
        p.line({x0, y1}, {x1, y0}, 1.0f, resp.hovered ? close_glyph : icon);
        label = "Close";
        break;
    }
    const std::string text(i18n::t(label));
    // The translated text is passed as an argument, not as the format, so a percent sign in a
    // translation is shown literally.
    if (resp.hovered) ImGui::SetTooltip("%s", text.c_str());
    ui.report(resp, ui::Role::Button, text);
    // Logs the untranslated label, so the entry reads the same in every interface language.
    color_dialogs::log_place(ctx, "window button: " + std::string(label), r);
    if (resp.clicked) clicked = b;
  }
  if (!clicked) return;
  switch (*clicked) {
    case Button::Minimize:
      ctx.send_viewport_cmd(ui::viewport::Minimize{});
      break;
    case Button::Maximize:
      ctx.send_viewport_cmd(ui::viewport::Maximize{!max});
      break;
    case Button::Close:
      // As the menu item of that id is run: the unsaved-changes guard decides.
      (void)menus::invoke(app, ctx, "file.exit", json::Object{});
      break;
  }
}

// Lays `text` out on one line within `max_width`, cut with "…" where it does not fit.
std::string elided(const std::string& text, float max_width, float size) {
  ImFont* font = ImGui::GetFont();
  auto width = [&](const std::string& s) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str()).x; };
  if (width(text) <= max_width) return text;
  std::string cut = text;
  while (!cut.empty()) {
    // Back off one whole UTF-8 character.
    do cut.pop_back();
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
    if (!cut.empty()) cut.pop_back();
    const std::string candidate = cut + "…";
    if (width(candidate) <= max_width) return candidate;
  }
  return "…";
}

}  // namespace

bool maximized(const ui::Context& ctx) { return const_cast<ui::Context&>(ctx).input().maximized; }

// Places three equal buttons side by side, ending at the strip's right edge or at content_right,
// whichever is further left, so they stay visible if the strip reaches past the display. The
// height is one less than the strip's, which leaves the bottom border line uncovered by the hover
// fills.
ButtonRects button_rects(ui::Rect strip, float content_right) {
  const float right = std::min(strip.max.x, content_right);
  const float h = strip.height() - 1.0f;
  auto at = [&](int i) {
    const float x = right - 3.0f * kButtonWidth + kButtonWidth * static_cast<float>(i);
    return ui::Rect{{x, strip.min.y}, {x + kButtonWidth, strip.min.y + h}};
  };
  return {at(0), at(1), at(2)};
}

// Text painted inside the strip: a modified document named "plan" gives the name, two spaces and a
// bullet. With no active document it falls back to the application name.
std::string strip_title(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc) return "Brevanto";
  return st->doc->name + (st->modified() ? "  \u2022" : "");
}

// Text for the window system, which marks a modified document with a leading asterisk instead of
// the trailing bullet.
std::string window_title(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc) return "Brevanto";
  return (st->modified() ? "*" : "") + st->doc->name + " \u2014 Brevanto";
}

// Chooses how a title of width w fits between left and right with 16 units of padding at both
// ends. With a span of 100 to 500, w 120 and centre 450, the wanted x of 390 is clamped to 364.
// The first test also guarantees that the clamp's lower bound does not exceed its upper one. A
// span of 100 to 250 with w 200 is elided to 118 units, starting at 116, or ending at 234 in a
// right-to-left language. Spans of 80 or less yield the default value.
TitlePlace title_place(float left, float right, float centre, float w, bool rtl) {
  if (left + 16.0f <= right - 16.0f - w)
    return {TitlePlace::Kind::Centred, std::clamp(centre - w * 0.5f, left + 16.0f, right - 16.0f - w), 0.0f};
  if (right - left > 80.0f) {
    const float max_width = right - left - 32.0f;
    return {TitlePlace::Kind::Elided, rtl ? right - 16.0f : left + 16.0f, max_width};
  }
  return {};
}

void sync_window_title(BrevantoApp& app, ui::Context& ctx) {
  std::string title = window_title(app);
  // The last title sent is cached in the app, so a command goes out only when the text changes.
  if (title == app.window_title) return;
  app.window_title = title;
  ctx.send_viewport_cmd(ui::viewport::Title{std::move(title)});
}

void reshow_cursor_after_os_resize(BrevantoApp&, ui::Context& ctx) {
  const auto* marker = ctx.memory().get_temp<HandOff>(hand_off_id());
  // Waits for a pass later than the one that stored the marker, so events from the pass that began
  // the hand-off do not count as the pointer's return.
  if (marker == nullptr || ctx.pass_number() <= marker->pass) return;
  const auto& events = ctx.input().events;
  const bool moved = std::any_of(events.begin(), events.end(),
                                 [](const ui::Event& e) { return std::holds_alternative<ui::event::PointerMoved>(e); });
  if (!moved) return;
  // Removing the marker makes this happen once per hand-off; later pointer moves leave the cursor
  // alone.
  ctx.memory().remove_temp<HandOff>(hand_off_id());
  ctx.set_cursor_icon(ui::CursorIcon::Default);
  ctx.request_repaint();
}

float title_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const bool pro = tk.pro != 0;
  const bool own_buttons = app.title_bar_hand_off;
  const bool rtl = i18n::direction::current() == i18n::Dir::Rtl;
  const float height = pro ? kProHeight : kHeight;
  const ui::Rect strip{free.min, {free.max.x, free.min.y + height}};
  ImDrawList* dl = ui.painter();
  dl->AddRectFilled(ImVec2(strip.min.x, strip.min.y), ImVec2(strip.max.x, strip.max.y),
                    ui::to_toolkit_color(tk.raised_fill));
  dl->AddRectFilled(ImVec2(strip.min.x, strip.max.y - 1.0f), ImVec2(strip.max.x, strip.max.y),
                    ui::to_toolkit_color(tk.panel_border));
  const float left_margin = app.title_bar_inset ? kInset : kMargin;
  // With its own buttons the strip has no right margin, so the close button can sit flush against
  // the window edge.
  const float right_margin = own_buttons ? 0.0f : kMargin;
  const ui::Rect inner{{strip.min.x + left_margin, strip.min.y}, {strip.max.x - right_margin, strip.max.y}};

  // 1. The drag area over the free span of the last frame (the whole strip at first): it is
  // made first, so the title painted over it takes no press away from it.
  const FreeSpan* last = ctx.memory().get_temp<FreeSpan>(free_span_id());
  const FreeSpan span_then = last != nullptr ? *last : FreeSpan{inner.min.x, inner.max.x};
  if (span_then.right > span_then.left) {
    const ui::Rect drag{{span_then.left, inner.min.y}, {span_then.right, inner.max.y}};
    const ui::Response r = ui.interact(drag, ui::Id::from_salt("titlebar.dragArea"), ui::Sense::click_and_drag());
    // The window system takes over the move only if the primary button is still down. The marker
    // stored below is what reshow_cursor_after_os_resize later looks for.
    if (r.drag_started && ctx.input().pointer_down(ui::PointerButton::Primary) && own_buttons) {
      ctx.send_viewport_cmd(ui::viewport::MoveResize{ui::viewport::MoveResize::Edge::Move});
      ctx.memory().insert_temp(hand_off_id(), HandOff{false, ctx.pass_number()});
    }
    if (r.double_clicked) ctx.send_viewport_cmd(ui::viewport::Maximize{!maximized(ctx)});
  }

  // 2. The content row: the in-window menu bar from the reading edge (after the buttons'
  // room in a right-to-left language), then the cluster area up to the far edge.
  ui::Rect menu_band = inner;
  // The window buttons stay at the right end in both reading directions, so a right-to-left menu
  // bar has to start to the left of them.
  if (rtl && own_buttons) menu_band.max.x -= kButtonsReserve;
  (void)menus::menu_bar(app, ui, menu_band);
  const float m = menus::menu_bar_end(ctx, menu_band);
  FreeSpan span;
  if (!rtl) {
    const float cr = own_buttons ? strip.max.x - kButtonsReserve : inner.max.x;
    // The max keeps the span from turning negative when the menu bar runs into the buttons; it
    // becomes empty instead.
    span = {m, std::max(m, cr)};
  } else {
    span = {inner.min.x, std::max(inner.min.x, m)};
  }
  // 3. This frame's free span, for the next frame's drag area.
  ctx.memory().insert_temp(free_span_id(), span);

  // 4. The title, centred in the strip and kept inside the free span.
  const std::string title = strip_title(app);
  ctx.fonts().note_text(title);
  ImFont* font = ImGui::GetFont();
  const float w = font->CalcTextSizeA(kTitleFont, FLT_MAX, 0.0f, title.c_str()).x;
  const TitlePlace place = title_place(span.left, span.right, (inner.min.x + inner.max.x) * 0.5f, w, rtl);
  const float y = std::round(strip.min.y + (height - kTitleFont) * 0.5f);
  const ImU32 colour = ui::to_toolkit_color(tk.text_secondary);
  if (place.kind == TitlePlace::Kind::Centred) {
    dl->AddText(font, kTitleFont, ImVec2(place.x, y), colour, title.c_str());
  } else if (place.kind == TitlePlace::Kind::Elided) {
    const std::string cut = elided(title, place.max_width, kTitleFont);
    const float cw = font->CalcTextSizeA(kTitleFont, FLT_MAX, 0.0f, cut.c_str()).x;
    // In a right-to-left language place.x is the right edge of the text, so the width of the cut
    // string is subtracted to get the drawing position.
    dl->AddText(font, kTitleFont, ImVec2(rtl ? place.x - cw : place.x, y), colour, cut.c_str());
  }

  // 5. The window buttons, when the window has no frame of the window system.
  if (own_buttons) window_buttons(app, ui, strip, tk);
  return height;
}

void install(Seams& seams) {
  seams.title_bar = title_bar;
  seams.sync_window_title = sync_window_title;
  seams.window_fills_screen = [](BrevantoApp&, ui::Context& ctx) {
    return ctx.input().maximized || ctx.input().fullscreen;
  };
  seams.begin_window_resize = [](BrevantoApp&, ui::Context& ctx, ResizeEdge edge) {
    using E = ui::viewport::MoveResize::Edge;
    // The two enums are matched by number, with the viewport edge one higher than the ResizeEdge.
    // Reordering or inserting a value in either one would resize from the wrong side.
    ctx.send_viewport_cmd(ui::viewport::MoveResize{static_cast<E>(static_cast<int>(edge) + 1)});
  };
  seams.reshow_cursor_after_resize = reshow_cursor_after_os_resize;
}

}  // namespace brevanto::interface::titlebar
