/*
 * Draws a row of tabs and turns the frame's input on it into a result for the caller; closing and
 * reordering are only requested there, not carried out. tabs_in translates and measures the
 * labels, fits them to the width, then takes each placed tab through input, access node, painting,
 * tooltip and popup menu. Tabs that do not fit are offered by the overflow button's menu. Drags
 * are judged last, because the drop position needs the rectangles of the whole row. The code calls
 * ImGui throughout, so it has to run inside an ImGui frame.
 */
#include "interface/kit/tab_strip/tab_strip.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "interface/kit/tab_strip/strip_geometry.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/output.hpp"
#include "ui/painter.hpp"
#include "ui/tab_row.hpp"
#include "ui/tabs.hpp"

namespace brevanto::interface::tab_strip {

namespace {

// Alpha is scaled along with the colour channels. The factor has to stay within 0 to 1, since a
// larger product may not fit the byte; 200 at 0.6 gives 120.
ui::Color32 times(ui::Color32 c, float f) {
  auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(static_cast<float>(v) * f)); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

// A corner radius as the tabs round it: whole points, halves away from zero, at most 255.
float whole_radius(float r) { return std::clamp(std::round(std::isfinite(r) ? r : 0.0f), 0.0f, 255.0f); }

// Measures on one line, without wrapping, in ImGui's current font. The explicit end pointer is
// needed because a string_view need not end in a null byte.
float text_width(std::string_view s, float size) {
  return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

void report_tab(ui::Context& ctx, const ui::Response& r, std::string_view label, bool selected, bool enabled) {
  ui::AccessNode n;
  n.id = r.id;
  n.role = ui::Role::Tab;
  n.label = std::string(label);
  n.rect = r.rect;
  n.focused = r.has_focus;
  n.enabled = enabled;
  n.selected = selected;
  ctx.push_access_node(std::move(n));
}

// Paints one tab of the style over a usable rectangle.
void paint_tab(ui::Painter& p, const Tokens& tk, const Style& st, ui::Rect r, std::size_t index, bool hovered,
               std::string_view label, float font_size) {
  ui::Color32 colour = tk.text_muted;
  ui::Rect box = r;
  if (!st.pro) {
    // Leaves a gap of 2 points before the next tab; the lower bound keeps a tab narrower than that
    // from getting a negative width.
    box.max.x = std::max(r.max.x - 2.0f, r.min.x);
    if (index == st.painted_selected) {
      colour = tk.text;
      p.rect_filled(box, whole_radius(tk.radius_control), tk.control_hover);
      if (tk.classic == 0) p.rect_stroke(box, whole_radius(tk.radius_control), 1.0f, tk.control_border);
    } else if (hovered) {
      p.rect_filled(box, whole_radius(tk.radius_control), times(tk.control_hover, 0.6f));
    }
  } else {
    // In a collapsed group the selected tab gets no card behind it and is drawn like the others,
    // hovered or faint.
    if (index == st.painted_selected && !st.group_collapsed) {
      colour = tk.text;
      // Only the first tab's top-left corner is rounded; the painter rounds all four, so
      // the rounded cell is squared off again on its other corners.
      if (index == 0) {
        p.rect_filled(box, 3.0f, tk.card);
        p.rect_filled({{box.min.x + 3.0f, box.min.y}, box.max}, 0.0f, tk.card);
        p.rect_filled({{box.min.x, box.min.y + 3.0f}, box.max}, 0.0f, tk.card);
      } else {
        p.rect_filled(box, 0.0f, tk.card);
      }
    } else if (hovered) {
      p.rect_filled(box, 0.0f, times(tk.control_hover, 0.4f));
    } else {
      colour = tk.text_faint;
    }
  }
  if (label.empty()) return;
  const ui::Vec2 size{text_width(label, font_size), font_size};
  // The clip is the tab's own rectangle, because even a lone ellipsis can be wider than a very
  // narrow tab.
  p.push_clip(r);
  p.text({box.center().x - size.x * 0.5f, box.center().y - size.y * 0.5f}, label, font_size, colour);
  p.pop_clip();
}

}  // namespace

// Drops one UTF-8 character at a time from the end and measures again with the ellipsis, so the
// first text that fits is the longest. When nothing fits, the ellipsis alone is returned, even if
// it is wider than the space.
std::string elided(std::string_view text, float font_size, float width) {
  // Written as a negated comparison so that NaN also becomes 1.
  if (!(width >= 1.0f)) width = 1.0f;
  if (text_width(text, font_size) <= width) return std::string(text);
  const std::string_view dots = "\u2026";
  std::size_t end = text.size();
  while (end > 0) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters
    std::string s = std::string(text.substr(0, end)) + std::string(dots);
    if (text_width(s, font_size) <= width) return s;
  }
  return std::string(dots);
}

std::optional<std::size_t> overflow_button(ui::Ui& ui, ui::Id id, ui::Rect rect, std::string_view label,
                                           std::span<const std::string> labels, std::span<const std::size_t> hidden) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Response r = ui.interact(rect, id, ui::Sense::click_only());
  ui::Painter p = ui.paint();
  if (r.hovered)
    p.rect_filled({{rect.min.x + 1.0f, rect.min.y + 3.0f}, {rect.max.x - 1.0f, rect.max.y - 3.0f}},
                  whole_radius(tk.radius_control), times(tk.control_hover, 0.6f));
  icons::paint(p, rect, "chevrons-right", r.hovered ? tk.text : tk.text_muted, 12.0f);
  ui.report(r, ui::Role::Button, label);
  if (r.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%s", std::string(label).c_str());
  const std::string menu = "tab-overflow-" + std::to_string(id.value);
  if (r.clicked) {
    // The position applies to the next window begun, so it is set after the tooltip, which is a
    // window of its own, and before the menu opens below the button's left corner.
    ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.max.y));
    ImGui::OpenPopup(menu.c_str());
  }
  // Runs on every call, not just after a click, because an ImGui popup stays open only while it is
  // submitted each frame.
  return ui::tabs::overflow_menu(ui, menu, labels, hidden, 140.0f, FLT_MAX);
}

StripOut tabs_in(ui::Ui& ui, ui::Id strip, ui::Rect rect, std::span<const std::string> labels, std::size_t& selected,
                 bool draggable, const Style& style) {
  StripOut out;
  const Tokens tk = Tokens::get(ui.ctx());
  const float size = style.font_size();
  std::vector<std::string> translated;
  std::vector<float> natural;
  for (const std::string& l : labels) {
    translated.emplace_back(i18n::t(l));
    ui.ctx().fonts().note_text(translated.back());
    natural.push_back(text_width(translated.back(), size) + style.added());
  }
  // Uses the selection as it stands before this frame's input; a tab selected further down can
  // affect the fit only on the next call.
  const ui::tabs::Fit fit = ui::tabs::fit(natural, selected, rect.width(), style.min_width(), Style::kOverflowWidth);
  ui::Painter p = ui.paint();
  std::optional<std::size_t> dragging, released;
  const ui::tabs::Placed placed = ui::tabs::place(fit, rect.min.x, rect.min.y, rect.max.y);
  for (const auto& [i, r] : placed.tabs) {
    const float w = r.width();
    const std::string shown = elided(translated[i], size, std::max(w - style.label_space(), 1.0f));
    const float shown_w = text_width(shown, size);
    const bool shortened = label_shortened(natural[i], shown_w, style.added(), style.label_space(), w);
    // The id follows the tab's index in the labels rather than its text or place in the row, so
    // equal labels do not clash and hidden neighbours do not change it.
    const ui::Id id = strip.with("tab").with(static_cast<std::uint64_t>(i));
    const bool ok = usable(r);
    // A tab without a usable rectangle still gets a response and an access node, but with an empty
    // rectangle and hover sense it takes no clicks or drags and is reported as disabled.
    const ui::Sense sense = !ok ? ui::Sense::hover() : draggable ? ui::Sense::click_and_drag() : ui::Sense::click_only();
    const ui::Response resp = ui.interact(ok ? r : ui::Rect{}, id, sense);
    report_tab(ui.ctx(), resp, translated[i], i == selected, ok);
    if (ok) {
      paint_tab(p, tk, style, r, i, resp.hovered, shown, size);
      // More than 4 points are needed for the 2-point inset to leave a frame. The stroke is at
      // most half the frame's shorter side: a tab 5 points wide leaves a frame 1 wide and a stroke
      // of 0.5.
      if (resp.has_focus && r.width() > 4.0f && r.height() > 4.0f) {
        const ui::Rect f{{r.min.x + 2.0f, r.min.y + 2.0f}, {r.max.x - 2.0f, r.max.y - 2.0f}};
        p.rect_stroke(f, 0.0f, std::min(1.0f, std::min(f.width(), f.height()) * 0.5f), tk.accent);
      }
    }
    if (shortened && resp.hovered && !resp.dragged && ui.ctx().tooltip_due())
      ImGui::SetTooltip("%s", translated[i].c_str());
    // Starting a drag selects the tab without setting selection_changed, which only a click or a
    // pick from the overflow menu sets.
    if (resp.drag_started) selected = i;
    if (resp.dragged)
      dragging = i;
    else if (resp.drag_stopped)
      released = i;
    if (resp.double_clicked) out.double_clicked = true;
    if (resp.clicked || resp.double_clicked) {
      selected = i;
      out.selection_changed = true;
    }
    const std::string menu = "tab-menu-" + std::to_string(id.value);
    if (resp.secondary_clicked) ImGui::OpenPopup(menu.c_str());
    if (ImGui::BeginPopup(menu.c_str())) {
      ui::Ui popup(ui.ctx(), ImGui::GetCurrentWindow());
      const std::string close(i18n::t("Close")), group(i18n::t("Close Tab Group"));
      if (ImGui::MenuItem(close.c_str())) {
        out.close_request = CloseTab{i};
        ImGui::CloseCurrentPopup();
      }
      popup.report(popup.last_item(ui::Sense::click_only(), false), ui::Role::Button, close);
      if (ImGui::MenuItem(group.c_str())) {
        out.close_request = CloseGroup{};
        ImGui::CloseCurrentPopup();
      }
      popup.report(popup.last_item(ui::Sense::click_only(), false), ui::Role::Button, group);
      ImGui::EndPopup();
    }
    // Kept in row order, which the drop code below relies on when it treats a slot as an index
    // into these rectangles.
    out.rects.emplace_back(i, r);
    out.responses.emplace_back(i, resp);
  }
  if (placed.overflow) {
    const ui::Rect r = *placed.overflow;
    if (auto picked = overflow_button(ui, strip.with("overflow"), r, i18n::t("More panels"), translated, fit.hidden)) {
      selected = *picked;
      out.selection_changed = true;
    }
    out.overflow_rect = r;
  }
  if (dragging || released) {
    // Without a pointer position neither a drag nor a release is reported, and the order stays as
    // it was.
    const std::optional<ui::Vec2> at = ui.ctx().input().pointer_pos();
    if (at) {
      if (in_drag_zone(rect, *at)) {
        // The dragged tab's own rectangle still counts. With three tabs 100 points wide from x 0,
        // releasing tab 0 at x 160 passes the centres 50 and 150, giving slot 2 and a move before
        // tab 2; at x 60 the slot is 1, which is where tab 0 already sits.
        const std::size_t s = slot(out.rects, at->x);
        ui.ctx().set_cursor_icon(ui::CursorIcon::Grabbing);
        if (released) {
          out.reorder = Reorder{*released, insert_before(out.rects, s, labels.size())};
        } else if (auto marker = insertion_marker(out.rects, s)) {
          p.rect_filled(*marker, 0.0f, tk.accent);
        }
      } else if (released) {
        out.dropped_out = released;
      } else {
        out.dragging_out = dragging;
      }
    }
  }
  return out;
}

StripOut pill_tabs(ui::Ui& ui, ui::Id strip, ui::Rect rect, std::span<const std::string> labels, std::size_t& selected,
                   bool draggable) {
  return tabs_in(ui, strip, rect, labels, selected, draggable, Style{false, selected, false});
}

StripOut pro_tabs(ui::Ui& ui, ui::Id strip, ui::Rect rect, std::span<const std::string> labels, std::size_t& selected,
                  bool draggable, bool group_collapsed) {
  return tabs_in(ui, strip, rect, labels, selected, draggable, Style{true, selected, group_collapsed});
}

}  // namespace brevanto::interface::tab_strip
