#include "interface/window/bars/tools_bar.hpp"
#include "interface/panels/shared_ops.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/direction.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/panels/color_panel.hpp"
#include "interface/kit/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

using T = Tool;
constexpr std::array kSlot0{T::Move, T::Artboard};
constexpr std::array kSlot1{T::RectMarquee, T::EllipseMarquee, T::SingleRowMarquee, T::SingleColumnMarquee};
constexpr std::array kSlot2{T::Lasso, T::PolygonLasso, T::MagneticLasso};
constexpr std::array kSlot3{T::ObjectSelection, T::QuickSelection, T::MagicWand};
constexpr std::array kSlot4{T::Crop, T::PerspectiveCrop, T::Slice, T::SliceSelect};
constexpr std::array kSlot5{T::Frame};
constexpr std::array kSlot6{T::Eyedropper, T::ColorSampler, T::Ruler, T::Note, T::Count};
constexpr std::array kSlot7{T::Remove, T::SpotHealing, T::Healing, T::Patch, T::ContentAwareMove, T::RedEye};
constexpr std::array kSlot8{T::Brush, T::Pencil, T::MixerBrush, T::ColorReplacement};
constexpr std::array kSlot9{T::CloneStamp, T::PatternStamp};
constexpr std::array kSlot10{T::HistoryBrush};
constexpr std::array kSlot11{T::Eraser, T::BackgroundEraser, T::MagicEraser};
constexpr std::array kSlot12{T::Gradient, T::PaintBucket};
constexpr std::array kSlot13{T::Blur, T::Sharpen, T::Smudge};
constexpr std::array kSlot14{T::Dodge, T::Burn, T::Sponge};
constexpr std::array kSlot15{T::Pen, T::FreeformPen, T::CurvaturePen, T::AddAnchorPoint, T::DeleteAnchorPoint,
                             T::ConvertPoint};
constexpr std::array kSlot16{T::Type, T::VerticalType, T::VerticalTypeMask, T::HorizontalTypeMask};
constexpr std::array kSlot17{T::PathSelection, T::DirectSelection};
constexpr std::array kSlot18{T::Rectangle, T::EllipseShape, T::Triangle, T::Polygon, T::Line, T::CustomShape};
constexpr std::array kSlot19{T::Hand, T::RotateView};
constexpr std::array kSlot20{T::Zoom};

const std::array<ToolSlot, 21> kToolSlots{{
    {1, kSlot0},  {2, kSlot1},  {2, kSlot2},  {2, kSlot3},  {2, kSlot4},  {2, kSlot5},  {2, kSlot6},
    {3, kSlot7},  {3, kSlot8},  {3, kSlot9},  {3, kSlot10}, {3, kSlot11}, {3, kSlot12}, {3, kSlot13},
    {3, kSlot14}, {4, kSlot15}, {4, kSlot16}, {4, kSlot17}, {4, kSlot18}, {5, kSlot19}, {5, kSlot20},
}};

constexpr double kHoldSeconds = 0.35;

bool bar_rtl() { return i18n::direction::current() == i18n::Dir::Rtl; }
float bar_round(float v) { return std::round(v); }  // halves away from zero

ui::Id slot_id(std::size_t index) { return ui::Id::from_salt("tool-slot").with(std::uint64_t(index)); }
ui::Id flyout_state_id() { return ui::Id::from_salt("toolbar-flyout"); }
ui::Id hold_marker_id() { return ui::Id::from_salt("toolbar-hold-marker"); }
ui::Id hold_press_id() { return ui::Id::from_salt("toolbar-hold-press"); }

// The open flyout: its slot and that slot's button.
struct FlyoutState {
  ui::Id slot;
  ui::Rect button;
};
// The press being held on a slot button: its slot, when it began, and whether the hold fired.
struct HoldPress {
  ui::Id slot;
  double since = 0.0;
  bool fired = false;
};

bool contains_tool(const std::vector<Tool>& tools, Tool t) { return std::ranges::find(tools, t) != tools.end(); }

// Where the bar drew its buttons and its open flyout's rows, written to the log at debug
// level once they stand where they stood the frame before (and only when they moved or
// changed): "tools bar: [<slot> "<label>" x,y wxh] …" and "tools flyout <slot>: ["<label>"
// x,y wxh] …", in window points. The end-to-end tests find the buttons this way.
// A slot button that the slot area's scrolled view does not wholly show ends in " hidden"
// ("[<slot> "<label>" x,y wxh hidden]"), the current tool's in " selected"; while the slots
// overflow their area, the scroll strips above and below it are logged as
// "tools bar scroll: [up x,y wxh] [down x,y wxh]", a strip that can scroll no further
// ending in " end".
struct LayoutLog {
  static constexpr int kLines = 3;
  std::string frame[kLines];   // this frame's bar, flyout and scroll lines being built
  std::string last[kLines];    // the frame before's
  std::string logged[kLines];  // what was written last
};
ui::Id layout_log_id() { return ui::Id::from_salt("toolbar-layout-log"); }
void note_layout(ui::Context& ctx, int line, std::string_view text, ui::Rect r, std::string_view marks = {}) {
  char at[96];
  std::snprintf(at, sizeof at, " %g,%g %gx%g", double(r.min.x), double(r.min.y), double(r.width()),
                double(r.height()));
  ctx.memory().temp_or_default<LayoutLog>(layout_log_id()).frame[line] +=
      " [" + std::string(text) + at + std::string(marks) + "]";
}
void log_layout(ui::Context& ctx) {
  LayoutLog& l = ctx.memory().temp_or_default<LayoutLog>(layout_log_id());
  static constexpr const char* kHeads[LayoutLog::kLines] = {"tools bar:", "tools flyout", "tools bar scroll:"};
  for (int line = 0; line < LayoutLog::kLines; ++line) {
    std::string& now = l.frame[line];
    // A layout that moved in this pass is looked at again in the next, so that an idle
    // window writes it once it stands.
    if (now != l.last[line]) ctx.request_repaint();
    if (!now.empty() && now == l.last[line] && now != l.logged[line]) {
      l.logged[line] = now;
      logging::log(logging::Level::Debug, "brevanto_ui::tools_bar", kHeads[line] + now);
    }
    if (now.empty()) l.logged[line].clear();
    l.last[line] = std::move(now);
    now.clear();
  }
}

std::string slot_tooltip(Tool t) {
  std::string s(i18n::t(label(t)));
  if (const char k = key(t); k != 0) s += std::string("  (") + k + ")";
  return s;
}

// The width of a flyout's rows.
float flyout_row_width(const VisibleSlot& slot) {
  float widest = 0.0f;
  for (Tool t : slot.tools) widest = std::max(widest, ui::Painter::text_size(i18n::t(label(t)), 12.5f).x);
  return std::max(widest + 42.0f + 40.0f, 180.0f);
}

// The left and right edges and the top of the flyout opened from `button`, frame included,
// known before it is first drawn: the popup frame's padding lies around the rows; right to
// left the top-right corner sits 6 points left of the button.
struct FlyoutPlace {
  float left, right, top;
};
FlyoutPlace flyout_place(const VisibleSlot& slot, ui::Rect button) {
  const float outer = flyout_row_width(slot) + 2.0f * ImGui::GetStyle().WindowPadding.x;
  if (bar_rtl()) return {button.min.x - 6.0f - outer, button.min.x - 6.0f, button.min.y};
  return {button.max.x + 6.0f, button.max.x + 6.0f + outer, button.min.y};
}

// The flyout's rows; true when one was chosen (the flyout then closes). `hovered` tells
// whether the pointer is over the flyout.
bool flyout_rows(BrevantoApp& app, ui::Ui& ui, const VisibleSlot& slot, Tool shown, const Tokens& tk,
                 bool& hovered) {
  const FlyoutState* st = ui.ctx().memory().get_temp<FlyoutState>(flyout_state_id());
  if (st == nullptr) return false;
  const float row_w = flyout_row_width(slot);
  ui::AreaOptions o;
  o.order = ui::Order::Foreground;
  o.frame = true;
  o.focus_on_appearing = false;
  const FlyoutPlace place = flyout_place(slot, st->button);
  o.fixed_pos = ui::Vec2{place.left, place.top};
  bool chosen = false;
  const ui::Response area = ui.area(slot_id(slot.index).with(std::uint64_t{1}), o, [&](ui::Ui& inner) {
    ui.ctx().memory().temp_or_default<LayoutLog>(layout_log_id()).frame[1] = " " + std::to_string(slot.index) + ":";
    for (Tool t : slot.tools) {
      ImGui::PushID(int(t));
      const ui::Response r = inner.allocate({row_w, 26.0f}, ui::Sense::click_only());
      ImGui::PopID();
      ui::Painter p = inner.paint();
      const float cy = r.rect.center().y, x0 = r.rect.min.x;
      if (r.hovered) p.rect_filled(r.rect, 3.0f, tk.control_hover);
      if (t == shown) p.rect_filled({{x0 + 6.0f, cy - 2.0f}, {x0 + 10.0f, cy + 2.0f}}, 0.0f, tk.text);
      icons::paint(p, {{x0 + 17.0f, cy - 9.0f}, {x0 + 35.0f, cy + 9.0f}}, icons::tool_icon(t), tk.icon, 14.0f);
      const std::string_view name = i18n::t(label(t));
      inner.ctx().fonts().note_text(name);
      const ui::Vec2 ls = ui::Painter::text_size(name, 12.5f);
      (void)p.text({x0 + 42.0f, cy - ls.y / 2.0f}, name, 12.5f, tk.text);
      if (const char k = key(t); k != 0) {
        const std::string letter(1, k);
        const ui::Vec2 ks = ui::Painter::text_size(letter, 12.0f);
        (void)p.text({r.rect.max.x - 8.0f - ks.x, cy - ks.y / 2.0f}, letter, 12.0f, tk.text_secondary);
      }
      inner.report(r, ui::Role::Button, name, t == shown ? "shown" : "");
      note_layout(inner.ctx(), 1, "\"" + std::string(label(t)) + "\"", r.rect);
      if (r.clicked) {
        app.ui.tool = t;
        chosen = true;
      }
    }
  });
  hovered = area.hovered;
  // Presses on the flyout are its own: the canvas's tools below read the frame's raw events.
  if (hovered)
    std::erase_if(ui.ctx().input().events,
                  [](const ui::Event& e) { return std::holds_alternative<ui::event::PointerButtonEv>(e); });
  return chosen;
}

// The height the slots take laid out in the scrolling area (Algorithms 3): rows of one or
// two slots, the separators between sections, the Pro look's "Edit Toolbar…" button.
float slots_content_height(const std::vector<std::vector<VisibleSlot>>& sections, bool pro, bool two, float b) {
  const std::size_t per_row = two ? 2 : 1;
  std::size_t rows = 0, joined = 0;
  for (const auto& section : sections) {
    joined += section.size();
    if (!pro) rows += (section.size() + per_row - 1) / per_row;
  }
  if (pro) rows = (joined + per_row - 1) / per_row;
  const float separators = pro || sections.empty() ? 0.0f : 9.0f * float(sections.size() - 1);
  // Each row steps the layout down by b + 3; the last thing laid out has no step after it.
  if (pro) return float(rows) * (b + 3.0f) + b;
  return rows == 0 ? 0.0f : float(rows) * (b + 3.0f) - 3.0f + separators;
}

constexpr float kScrollStrip = 14.0f;

// The strips above and below the scrolled slots inside `place`: each shows a chevron, bright
// while the slots go on beyond it, and a click on it scrolls the area one row (`step`)
// that way. Their places go to the layout log.
void scroll_strips(ui::Ui& bar, const Tokens& tk, ImGuiWindow& slots, ui::Rect place, float strip, float step) {
  const float scroll = slots.Scroll.y, most = slots.ScrollMax.y;
  for (const bool up : {true, false}) {
    const float y = up ? place.min.y : place.max.y - strip;
    ImGui::SetCursorScreenPos(ImVec2(place.min.x, y));
    ImGui::PushID(up ? "toolbar-scroll-up" : "toolbar-scroll-down");
    const ui::Response h = bar.allocate({place.width(), strip}, ui::Sense::click_only());
    ImGui::PopID();
    const bool more = up ? scroll > 0.5f : scroll < most - 0.5f;
    ui::Painter p = bar.paint();
    if (more && h.hovered) p.rect_filled(h.rect, 3.0f, tk.control_hover);
    icons::paint(p, h.rect, up ? "chevron-up" : "chevron-down", more ? tk.text : tk.text_faint, 12.0f);
    bar.report(h, ui::Role::Button, up ? "Scroll Tools Up" : "Scroll Tools Down", more ? "" : "at the end");
    note_layout(bar.ctx(), 2, up ? "up" : "down", h.rect, more ? "" : " end");
    if (h.clicked && more) {
      ImGui::SetScrollY(&slots, std::clamp(scroll + (up ? -step : step), 0.0f, most));
      bar.ctx().request_repaint();
    }
  }
}

void toolbar_button_row(BrevantoApp& app, ui::Ui& ui, const Tokens& tk, float b, bool two) {
  const float icon = bar_round(b * 0.52f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const DocState* st = app.session->active_state();
  const bool quick = st != nullptr && st->doc->quick_mask.has_value();
  if (icons::button_with_icon_size(ui, "square-dashed", quick,
                                   quick ? "Edit in Standard Mode  (Q)" : "Edit in Quick Mask Mode  (Q)", b, icon)
          .clicked)
    (void)menus::invoke(app, ui.ctx(), "select.editInQuickMaskMode", json::Object{});
  ImGui::SetCursorScreenPos(two ? ImVec2(at.x + b + 2.0f, at.y) : ImVec2(at.x, at.y + b + 3.0f));
  const ui::Response mode = icons::button_with_icon_size(ui, "app-window", false, "Change Screen Mode  (F)", b, icon);
  ui::Painter p = ui.paint();
  paint_toolbar_flyout_indicator(p, mode.rect, tk);
  if (mode.clicked) (void)menus::invoke(app, ui.ctx(), "view.screenMode.cycle", json::Object{});
  const ImGuiID menu = ImGui::GetID("toolbar-screen-mode");
  if (mode.secondary_clicked) ImGui::OpenPopup(menu);
  ImGui::SetNextWindowSizeConstraints(ImVec2(220.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopupEx(menu, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                    ImGuiWindowFlags_NoSavedSettings)) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kModes{{
        {"Standard Screen Mode", "view.screenMode.standard"},
        {"Full Screen Mode With Menu Bar", "view.screenMode.fullScreenWithMenuBar"},
        {"Full Screen Mode", "view.screenMode.fullScreen"},
    }};
    for (const auto& [text, id] : kModes) {
      const std::string shown(i18n::t(text));
      ui.ctx().fonts().note_text(shown);
      if (ImGui::Selectable(shown.c_str(), menus::checked(app, id).value_or(false))) {
        (void)menus::invoke(app, ui.ctx(), id, json::Object{});
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  ImGui::SetCursorScreenPos(two ? ImVec2(at.x, at.y + b) : ImVec2(at.x, at.y + 2.0f * b + 3.0f));
}

}  // namespace

std::span<const ToolSlot> tool_slots() { return kToolSlots; }

std::vector<std::vector<VisibleSlot>> visible_layout(const std::vector<std::string>& hidden) {
  std::vector<Tool> gone;
  for (const std::string& name : hidden)
    if (const auto t = tool_from_name(name)) gone.push_back(*t);
  std::vector<std::vector<VisibleSlot>> sections;
  int section = 0;
  for (std::size_t i = 0; i < kToolSlots.size(); ++i) {
    VisibleSlot v{i, {}};
    for (Tool t : kToolSlots[i].tools)
      if (!contains_tool(gone, t)) v.tools.push_back(t);
    if (v.tools.empty()) continue;
    if (kToolSlots[i].section != section) {
      sections.emplace_back();
      section = kToolSlots[i].section;
    }
    sections.back().push_back(std::move(v));
  }
  return sections;
}

float toolbar_width(bool pro, bool two_columns) {
  const float b = pro ? 30.0f : 36.0f;
  return (pro ? 40.0f : 50.0f) + (two_columns ? b + 2.0f : 0.0f);
}

void paint_toolbar_flyout_indicator(ui::Painter& p, ui::Rect r, const Tokens& tk) {
  if (bar_rtl())
    p.triangle({r.min.x + 2.0f, r.max.y - 2.0f}, {r.min.x + 6.0f, r.max.y - 2.0f}, {r.min.x + 2.0f, r.max.y - 6.0f},
               tk.text_faint);
  else
    p.triangle({r.max.x - 2.0f, r.max.y - 2.0f}, {r.max.x - 6.0f, r.max.y - 2.0f}, {r.max.x - 2.0f, r.max.y - 6.0f},
               tk.text_faint);
}

void reset_tool_hold(ui::Ui& ui) {
  for (const ui::Event& e : ui.ctx().input().events)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e); b != nullptr && b->pressed) {
      ui.ctx().memory().remove_temp<ui::Id>(hold_marker_id());
      return;
    }
}

void tool_slot(BrevantoApp& app, ui::Ui& ui, const VisibleSlot& slot, const Tokens& tk, float b) {
  ui::Context& ctx = ui.ctx();
  ui::Memory& mem = ctx.memory();
  const ui::Id id = slot_id(slot.index);
  const bool multi = slot.tools.size() >= 2;
  // 1-2. The displayed tool and the selected state.
  Tool& remembered = mem.temp_or_default<Tool>(id);
  const bool selected = contains_tool(slot.tools, app.ui.tool);
  if (selected) remembered = app.ui.tool;
  const Tool shown = selected ? app.ui.tool : contains_tool(slot.tools, remembered) ? remembered : slot.tools.front();
  // 3-5. The button and its indicator.
  const float icon = bar_round(b * (tk.pro != 0 ? 2.0f / 3.0f : 0.52f));
  const ui::Response r =
      icons::button_with_icon_size_untipped(ui, icons::tool_icon(shown), selected, slot_tooltip(shown), b, icon);
  // Wholly inside the slot area's view, or scrolled (partly) out of it.
  const ImRect view = ImGui::GetCurrentWindow()->InnerRect;
  const bool in_view = r.rect.min.y >= view.Min.y - 0.5f && r.rect.max.y <= view.Max.y + 0.5f;
  note_layout(ctx, 0, std::to_string(slot.index) + " \"" + std::string(label(shown)) + "\"", r.rect,
              std::string(in_view ? "" : " hidden") + (selected ? " selected" : ""));
  if (multi) {
    ui::Painter p = ui.paint();
    paint_toolbar_flyout_indicator(p, r.rect, tk);
  }
  const ui::Id* marker = mem.get_temp<ui::Id>(hold_marker_id());
  const bool marked_here = marker != nullptr && *marker == id;
  // 6-7. Clicks.
  if (r.clicked && !marked_here) {
    app.ui.tool = shown;
    // The bar was drawn before the choice: the next pass shows it, without waiting for
    // more input.
    ctx.request_repaint();
  }
  if (r.double_clicked && (shown == Tool::Hand || shown == Tool::Zoom)) {
    app.ui.tool = shown;
    (void)app.run(shown == Tool::Hand ? "view.fitOnScreen" : "view.actualPixels", json::Object{});
  }
  // 8-9. The press-and-hold and the secondary click open the flyout.
  bool open = multi && r.secondary_clicked;
  bool by_hold = false;
  ImGuiContext& g = *ctx.imgui();
  const bool held = r.id.value != 0 && g.ActiveId == r.id.value && (g.IO.MouseDown[0] || g.IO.MouseDown[1]);
  HoldPress* press = mem.get_temp<HoldPress>(hold_press_id());
  if (held && multi) {
    const double now = ctx.input().time;
    if (press == nullptr || press->slot != id) {
      mem.insert_temp(hold_press_id(), HoldPress{id, now, false});
      press = mem.get_temp<HoldPress>(hold_press_id());
    }
    const double elapsed = now - press->since;
    if (!press->fired && elapsed >= kHoldSeconds) {
      press->fired = true;
      open = by_hold = true;
    } else if (!press->fired) {
      ctx.request_repaint_after(kHoldSeconds - elapsed);
    }
  } else if (press != nullptr && press->slot == id) {
    mem.remove_temp<HoldPress>(hold_press_id());
  }
  if (open) {
    mem.insert_temp(flyout_state_id(), FlyoutState{id, r.rect});
    // The pass that opens it: the end-to-end tests hold the tooltip apart from the rows in
    // this pass and every later one, before the rows' place is logged once they stand.
    logging::log(logging::Level::Debug, "brevanto_ui::tools_bar", "tools flyout " + std::to_string(slot.index) + " opens");
    if (by_hold) {
      mem.insert_temp(hold_marker_id(), id);
      ctx.request_repaint();
    }
  }
  // The button's tooltip, once the frame has decided whether the flyout is open: while it is
  // (from the frame it opens in), the tooltip stands beyond the flyout's far side, level with
  // its top, so that it never covers the rows (at the pointer it would cover the first one).
  const FlyoutState* st = mem.get_temp<FlyoutState>(flyout_state_id());
  if (st != nullptr && st->slot == id) {
    const FlyoutPlace place = flyout_place(slot, st->button);
    ImGui::SetNextWindowPos(bar_rtl() ? ImVec2(place.left - 6.0f, place.top) : ImVec2(place.right + 6.0f, place.top),
                            ImGuiCond_Always, bar_rtl() ? ImVec2(1.0f, 0.0f) : ImVec2(0.0f, 0.0f));
    // A place the tooltip did not take is dropped, so that it moves no other window.
    if (!icons::button_tooltip(ui, r, slot_tooltip(shown))) ctx.imgui()->NextWindowData.ClearFlags();
  } else {
    (void)icons::button_tooltip(ui, r, slot_tooltip(shown));
  }
  // 10. The open flyout and its closing rules.
  if (st == nullptr || st->slot != id) return;
  bool over_flyout = false;
  if (flyout_rows(app, ui, slot, shown, tk, over_flyout)) {
    // The flyout and the bar were drawn before the choice: the next pass shows the chosen
    // tool on its button and the flyout gone, without waiting for more input.
    mem.remove_temp<FlyoutState>(flyout_state_id());
    ctx.request_repaint();
    return;
  }
  const ui::InputState& in = ctx.input();
  const bool completed = in.pointer_released(ui::PointerButton::Primary);
  marker = mem.get_temp<ui::Id>(hold_marker_id());
  bool check_outside = completed;
  if (r.clicked && marker != nullptr) check_outside = completed && *marker != id;
  bool close = check_outside && !over_flyout && !r.hovered;
  if (!close && in.key_pressed(ui::Key::Escape)) close = true;
  if (close) {
    mem.remove_temp<FlyoutState>(flyout_state_id());
    ctx.request_repaint();
  }
}

float toolbar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  const Tokens tk = Tokens::get(ui.ctx());
  const bool pro = tk.pro != 0, studio = tk.modern != 0;
  const bool two = app.ui.panels.toolbar_double;
  const float b = pro ? 30.0f : 36.0f;
  const float width = toolbar_width(pro, two);
  const ui::Vec2 margin{pro ? 5.0f : 7.0f, 8.0f};
  const auto sections = visible_layout(app.session->prefs->toolbar.hidden);
  const bool rtl = bar_rtl();
  // 1. The panel.
  const ui::Rect r = rtl ? ui::Rect{{free.max.x - width, free.min.y}, free.max}
                         : ui::Rect{free.min, {free.min.x + width, free.max.y}};
  ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.min.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("toolbar", ImVec2(r.width(), r.height()), false, flags)) {
    ui::Ui bar(ui.ctx(), ImGui::GetCurrentWindow());
    ImGui::PushClipRect(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y), false);
    ui::Painter p = bar.paint();
    p.rect_filled(r, 0.0f, tk.window);
    const ui::Rect content{r.min + margin, r.max - margin};
    // 2.2 The bottom shade of the darker Studio-look themes.
    const auto kind = ThemeKind(tk.kind);
    if (studio && (kind == ThemeKind::Studio || kind == ThemeKind::AdwaitaDark || kind == ThemeKind::SolarizedDark ||
                   kind == ThemeKind::BreezeDark)) {
      const ui::Color32 clear{0, 0, 0, 0}, shade{12, 9, 25, 34};
      p.quad({{content.min.x - 7.0f, content.max.y - 260.0f}, {content.max.x + 7.0f, content.max.y + 8.0f}},
             {clear, clear, shade, shade});
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 3.0f));
    ImGui::SetCursorScreenPos(ImVec2(content.min.x, content.min.y));
    // 2.1 The Pro header: the one/two-column toggle.
    if (pro) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Response h = bar.allocate({b, 14.0f}, ui::Sense::click_only());
      const bool left = rtl != two;
      icons::paint(p, h.rect, left ? "chevrons-left" : "chevrons-right", h.hovered ? tk.text : tk.text_faint, 11.0f);
      bar.report(h, ui::Role::Button, "Toolbar", two ? "two columns" : "one column");
      if (h.clicked) app.ui.panels.toolbar_double = !app.ui.panels.toolbar_double;
      ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 14.0f + 4.0f));
    }
    // 2.4 The hold marker.
    reset_tool_hold(bar);
    // 2.5-2.6 The slots in a scrolling area over what the chips and buttons leave.
    const float chips = color_chips_height(studio, pro, two);
    const float reserve = (pro ? 8.0f : 14.0f) + chips + (pro ? (two ? b : 2.0f * b + 3.0f) + 8.0f : 0.0f);
    const float avail = content.max.y - ImGui::GetCursorScreenPos().y;
    const float slots_h = std::max(0.0f, avail - (reserve + 6.0f));
    const float inner_w = two ? 2.0f * b + 2.0f : b;
    const ImVec2 slots_at = ImGui::GetCursorScreenPos();
    // Slots that overflow their area scroll (by the wheel, or a click on the strips that
    // stand above and below the area and mark that more slots lie beyond it).
    const bool overflow = slots_content_height(sections, pro, two, b) > slots_h + 0.5f;
    const float strip = overflow ? std::min(kScrollStrip, slots_h / 2.0f) : 0.0f;
    const float view_h = slots_h - 2.0f * strip;
    ImGuiWindow* slots_window = nullptr;
    ImGui::SetCursorScreenPos(ImVec2(slots_at.x, slots_at.y + strip));
    if (ImGui::BeginChild("toolbar-slots", ImVec2(inner_w, view_h), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoSavedSettings)) {
      slots_window = ImGui::GetCurrentWindow();
      ui::Ui area(ui.ctx(), slots_window);
      // The toolkit's clip of a child starts inside the parent's padding; the buttons take
      // the area's whole width.
      ImGui::PushClipRect(ImVec2(r.min.x, slots_at.y + strip), ImVec2(r.max.x, slots_at.y + strip + view_h), false);
      std::vector<const VisibleSlot*> row;
      auto flush = [&] {
        if (row.empty()) return;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        for (std::size_t k = 0; k < row.size(); ++k) {
          ImGui::SetCursorScreenPos(ImVec2(at.x + float(k) * (b + 2.0f), at.y));
          tool_slot(app, area, *row[k], tk, b);
        }
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + b + 3.0f));
        row.clear();
      };
      for (std::size_t s = 0; s < sections.size(); ++s) {
        // 3.2 The separator between sections (the Pro look joins them).
        if (s > 0 && !pro) {
          flush();
          const ImVec2 at = ImGui::GetCursorScreenPos();
          const float y = at.y + 4.0f + 0.5f;
          area.paint().line({at.x + 8.0f, y}, {at.x + inner_w - 8.0f, y}, 1.0f, tk.separator);
          ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 9.0f));
        }
        for (const VisibleSlot& v : sections[s]) {
          row.push_back(&v);
          if (row.size() == (two ? 2u : 1u)) flush();
        }
        if (!pro) flush();
      }
      flush();
      // 3.4 "Edit Toolbar…".
      if (pro &&
          icons::button_with_icon_size(area, "ellipsis", false, "Edit Toolbar…", b, bar_round(b * 0.52f)).clicked)
        (void)menus::invoke(app, ui.ctx(), "edit.toolbar", json::Object{});
      // 3.5 A control newly focused from the keyboard comes into view.
      reveal_focused_control(area);
      ImGui::PopClipRect();
    }
    ImGui::EndChild();
    if (overflow && slots_window != nullptr)
      scroll_strips(bar, tk, *slots_window, {{content.min.x, slots_at.y}, {content.min.x + inner_w, slots_at.y + slots_h}},
                    strip, b + 3.0f);
    // 2.7 The chips, 2.8 the Pro buttons.
    ImGui::SetCursorScreenPos(ImVec2(content.min.x, slots_at.y + slots_h + (pro ? 8.0f : 14.0f)));
    color_chips(app, bar, two);
    if (pro) {
      ImGui::SetCursorScreenPos(ImVec2(content.min.x, ImGui::GetCursorScreenPos().y + 8.0f));
      toolbar_button_row(app, bar, tk, b, two);
    }
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  log_layout(ui.ctx());
  return width;
}

}  // namespace brevanto::interface::panels
