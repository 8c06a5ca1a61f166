#include "interface/window/menus/menu_levels.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/registry/menu_display.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::menus {

namespace {

constexpr float kArrowStrip = 16.0f;
constexpr float kMinScroll = 64.0f;
constexpr float kTopMinWidth = 220.0f;
constexpr float kArrowSpeed = 600.0f;  // points per second while the pointer rests on an arrow

ui::Id press_flag_id() { return ui::Id::from_salt("menus.press-opened"); }

ImU32 im(ui::Color32 c) { return ui::to_toolkit_color(c); }

// The stored state of one level, kept in the toolkit memory under the parent window's id.
struct LevelMemory {
  std::optional<float> height;  // the rows' height last frame
  float width = 0.0f;           // the widest row last frame
};

ui::Id level_memory_id(int depth) {
  return ui::Id{ImGui::GetCurrentWindow()->ID}.with("qv-menu-level").with(static_cast<std::uint64_t>(depth));
}

ui::Id anchor_id(int depth) { return ui::Id::from_salt("menus.anchor").with(static_cast<std::uint64_t>(depth)); }

// The toolkit's window of a child area of the current window, as it names them.
ImGuiWindow* child_window(const std::string& salt) {
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  const ImGuiID id = parent->GetID(salt.c_str());
  char name[512];
  std::snprintf(name, sizeof name, "%s/%s_%08X", parent->Name, salt.c_str(), id);
  return ImGui::FindWindowByName(name);
}

// In the levels the keyboard navigation does not walk (the deepest sub-menus), the
// toolkit's own aiming holds a sub-menu: it keeps an open sub-menu while the pointer heads
// for it across the rows below its row, and keeps it for as long as the pointer rests
// there. A rest of 0.3 seconds ends the aim: then the row under the pointer takes over.
// Whether the pointer, over the sub-menu row's level but off the row from `top` to
// `bottom`, has rested that long; while it has not, a frame is asked for at the moment it
// will have.
// Only a sub-menu the pointer has been on the row of since it opened is aimed at (not one
// the keyboard opened while the pointer rests elsewhere).
constexpr double kAimRest = 0.3;
ui::Id aimed_id(ImGuiID popup) { return ui::Id::from_salt("menus.aimed-from-row").with(std::uint64_t{popup}); }
bool aim_rested(ui::Context& ctx, const ImGuiWindow* rows_window, ImGuiID popup, float top, float bottom) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  struct LastMove {
    double time = 0.0;
  };
  LastMove& last = ctx.memory().temp_or_default<LastMove>(ui::Id::from_salt("menus.aim-last-move"));
  if (g.IO.MouseDelta.x != 0.0f || g.IO.MouseDelta.y != 0.0f) last.time = g.Time;
  if (g.HoveredWindow != rows_window || !ImGui::IsMousePosValid()) return false;
  const float y = g.IO.MousePos.y;
  if (y >= top && y < bottom) {
    ctx.memory().insert_temp<bool>(aimed_id(popup), true);
    return false;
  }
  if (ctx.memory().get_temp<bool>(aimed_id(popup)) == nullptr) return false;
  const double rest = g.Time - last.time;
  if (rest >= kAimRest) return true;
  ctx.request_repaint_after(kAimRest - rest);
  return false;
}

// Closes the popup with this id and the popups above it.
void close_popup_id(ImGuiID id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == id) {
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
}

// The row under the pointer when the opening press is let go over it.
bool released_over(ui::Context& ctx, bool enabled) {
  return enabled && press_opened(ctx) && ctx.input().pointer_released(ui::PointerButton::Primary) &&
         ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

void arrow_strip(ui::Ui& ui, ImGuiWindow* scroll, float width, bool up, float content_height) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(width, 1.0f);
  ImGui::Dummy(ImVec2(w, kArrowStrip));
  const ImRect strip(at, ImVec2(at.x + w, at.y + kArrowStrip));
  const float offset = scroll != nullptr ? scroll->Scroll.y : 0.0f;
  // The toolkit's own limit of the offset (its content size leaves out the last row's
  // trailing spacing); before the scroll area exists, what the rows' height gives.
  const float max_offset = scroll != nullptr ? std::max(0.0f, scroll->ScrollMax.y) : std::max(0.0f, content_height);
  const bool active = up ? offset > 0.5f : offset < max_offset - 0.5f;
  ui::Color32 colour = tk.text;
  if (!active) {
    const ui::Color32 f = tk.text_faint;
    auto half = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 1) / 2); };
    colour = ui::Color32{half(f.r), half(f.g), half(f.b), half(f.a)};
  }
  const float cx = (strip.Min.x + strip.Max.x) * 0.5f, cy = (strip.Min.y + strip.Max.y) * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (up)
    dl->AddTriangleFilled(ImVec2(cx, cy - 2.25f), ImVec2(cx + 6.0f, cy + 2.25f), ImVec2(cx - 6.0f, cy + 2.25f),
                          im(colour));
  else
    dl->AddTriangleFilled(ImVec2(cx - 6.0f, cy - 2.25f), ImVec2(cx + 6.0f, cy - 2.25f), ImVec2(cx, cy + 2.25f),
                          im(colour));
  ui::Response r = ui.last_item(ui::Sense::hover(), false);
  r.rect = {{strip.Min.x, strip.Min.y}, {strip.Max.x, strip.Max.y}};
  r.enabled = active;
  ui.report(r, ui::Role::Button, up ? "Scroll menu up" : "Scroll menu down");
  if (scroll == nullptr) return;
  const bool over = ImGui::IsMouseHoveringRect(strip.Min, strip.Max, false);
  if (!over) return;
  float next = offset;
  if (active) {
    const float dt = std::clamp(ImGui::GetIO().DeltaTime, 1.0f / 120.0f, 0.1f);
    next = std::clamp(offset + (up ? -1.0f : 1.0f) * kArrowSpeed * dt, 0.0f, max_offset);
    ctx.request_repaint();
  }
  const float wheel = ImGui::GetIO().MouseWheel;
  if (wheel != 0.0f) next = std::clamp(next - wheel * ctx.wheel_line_points(), 0.0f, max_offset);
  if (next != offset) ImGui::SetScrollY(scroll, next);
}

}  // namespace

std::vector<DrawnRow>& drawn_rows(ui::Context& ctx) {
  const ui::Id id = ui::Id::from_salt("menus.drawn-rows");
  if (auto* rows = ctx.memory().get_temp<std::vector<DrawnRow>>(id)) return *rows;
  ctx.memory().insert_temp(id, std::vector<DrawnRow>{});
  return *ctx.memory().get_temp<std::vector<DrawnRow>>(id);
}

namespace {
void report_response(ui::Ui& ui, ui::Response r, std::string_view label, bool enabled, std::string_view reason,
                     bool submenu) {
  r.enabled = enabled;
  ui.report(r, ui::Role::Button, label);
  // A row counts as shown when its whole height lies within the rows' clip (a level that
  // does not fit scrolls its rows behind its arrows); the row's rectangle takes half the
  // spacing to its neighbours on either side, which may lie beyond the clip.
  const ImRect clip = ImGui::GetCurrentWindow()->InnerClipRect;
  const float spacing = ImGui::GetStyle().ItemSpacing.y * 0.5f + 1.0f;
  const bool visible = r.rect.min.y + spacing >= clip.Min.y && r.rect.max.y - spacing <= clip.Max.y;
  drawn_rows(ui.ctx()).push_back(
      {std::string(label), r.rect, enabled, enabled ? std::string() : std::string(reason), submenu, visible});
  if (!enabled && !reason.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
      ui.ctx().tooltip_due()) {
    const std::string tip(i18n::t(reason));
    ui.ctx().fonts().note_text(tip);
    ImGui::SetTooltip("%s", tip.c_str());
  }
}
}  // namespace

void report_row(ui::Ui& ui, std::string_view label, bool enabled, std::string_view reason, bool submenu) {
  report_response(ui, ui.last_item(ui::Sense::click_only(), false), label, enabled, reason, submenu);
}

void report_submenu_row(ui::Ui& ui, std::string_view label, bool enabled, std::string_view reason, const ui::Rect& rect) {
  ui::Response r = ui.last_item(ui::Sense::click_only(), false);
  r.rect = rect;
  report_response(ui, r, label, enabled, reason, true);
}

std::string submenu_reason(const LevelRow& row) {
  for (const MenuItem* m : row.items)
    if (!m->enabled && !m->is_separator() && !m->reason.empty()) return m->reason;
  return {};
}

std::vector<LevelRow> level_rows(std::span<const MenuItem* const> items, int depth) {
  const std::size_t d = static_cast<std::size_t>(std::max(depth, 1));
  std::vector<LevelRow> rows;
  bool after_separator = true;  // true at the top and after a drawn separator
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = *items[i];
    if (item.path.size() < d) continue;
    if (item.path.size() == d) {
      if (item.label == "---") {
        // Dropped at the top, after another separator and as the list's last item.
        if (i + 1 == items.size() || after_separator) continue;
        rows.push_back({LevelRow::Kind::Separator, &item, {}, {}, false});
        after_separator = true;
        continue;
      }
      rows.push_back({LevelRow::Kind::Command, &item, {}, {}, item.enabled});
      after_separator = false;
      continue;
    }
    const std::string& name = item.path[d];
    if (std::ranges::any_of(rows, [&](const LevelRow& r) { return r.kind == LevelRow::Kind::Submenu && r.group == name; }))
      continue;
    LevelRow row{LevelRow::Kind::Submenu, nullptr, name, {}, false};
    for (std::size_t j = i; j < items.size(); ++j) {
      const MenuItem& m = *items[j];
      if (m.path.size() > d && m.path[d] == name) {
        row.items.push_back(&m);
        row.enabled = row.enabled || (m.enabled && !m.is_separator());
      }
    }
    rows.push_back(std::move(row));
    after_separator = false;
  }
  return rows;
}

std::string row_text(const MenuItem& item) {
  std::string label = translated_menu_label(i18n::CURRENT, item);
  if (!item.checked) return label;
  return (*item.checked ? std::string("\u2714") : std::string("  ")) + " " + label;
}

std::optional<ui::Color32> menu_tint(std::string_view color) {
  struct Base {
    std::string_view name;
    int r, g, b;
  };
  static constexpr Base kBases[] = {{"red", 190, 60, 60},    {"orange", 200, 120, 40}, {"yellow", 190, 170, 40},
                                    {"green", 60, 150, 70},  {"blue", 50, 110, 200},   {"violet", 130, 80, 190},
                                    {"gray", 120, 120, 120}};
  for (const Base& b : kBases) {
    if (b.name != color) continue;
    auto ch = [](int v) { return static_cast<std::uint8_t>(std::min(255, static_cast<int>(v * 0.55 + 0.5))); };
    return ui::Color32{ch(b.r), ch(b.g), ch(b.b), 140};
  }
  return std::nullopt;
}

LevelFit fit_level(const LevelBounds& b) {
  const float top = b.bar_bottom ? std::max(*b.bar_bottom, b.visible.min.y) + 6.0f : b.visible.min.y + 6.0f;
  const float bottom = std::min(b.visible.max.y, b.content.max.y) - 6.0f;
  const float room = bottom - top;
  float max_height = room;
  if (b.depth <= 1 || !b.anchor) {
    if (b.visible.max.y < b.content.max.y - 0.5f) max_height = room - (b.overhead + kMinScroll);
  } else {
    const float below = bottom - b.anchor->min.y;
    const float above = b.anchor->max.y - top;
    const float rows = b.last_height ? std::min(above, *b.last_height) : above;
    const float predicted = b.anchor->min.y - (b.overhead - 2.0f) / 2.0f + b.overhead + rows;
    const bool rises = (!b.last_height || *b.last_height > below) && above > below && predicted > b.content.max.y;
    max_height = std::min(room, rises ? above : below);
  }
  LevelFit fit;
  const float s = max_height - b.overhead;
  fit.scroll_height = std::isfinite(s) ? std::max(s, kMinScroll) : kMinScroll;
  if (b.last_height && *b.last_height > fit.scroll_height + 0.5f) {
    fit.arrows = true;
    fit.scroll_height -= 2.0f * kArrowStrip;
  }
  return fit;
}

bool press_opened(ui::Context& ctx) {
  const bool* flag = ctx.memory().get_temp<bool>(press_flag_id());
  return flag != nullptr && *flag;
}

void set_press_opened(ui::Context& ctx, bool value) { ctx.memory().insert_temp(press_flag_id(), value); }

void render_level(ui::Ui& ui, std::span<const MenuItem* const> items, int depth, std::optional<std::string>& chosen,
                  LevelKeys* keys) {
  ui::Context& ctx = ui.ctx();
  const ui::Id mem_id = level_memory_id(depth);
  LevelMemory mem;
  if (const LevelMemory* kept = ctx.memory().get_temp<LevelMemory>(mem_id)) mem = *kept;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  LevelBounds bounds;
  bounds.depth = depth;
  bounds.content = {{0.0f, 0.0f}, {screen.x, screen.y}};
  bounds.visible = work_area::visible_rect(ctx);
  bounds.last_height = mem.height;
  bounds.overhead = style.WindowPadding.y * 2.0f + 2.0f;
  if (const float* bar = ctx.memory().get_temp<float>(ui::Id::from_salt("menus.bar-bottom"))) bounds.bar_bottom = *bar;
  if (depth > 1) {
    // A sub-menu hangs beside the row that opened it.
    if (const ui::Rect* row = ctx.memory().get_temp<ui::Rect>(anchor_id(depth))) bounds.anchor = *row;
  }
  const LevelFit fit = fit_level(bounds);
  if (depth == 1) ImGui::Dummy(ImVec2(kTopMinWidth, 0.0f));
  if (!fit.arrows) {
    // Everything fits: the rows go straight into the popup, which sizes itself to them.
    const float y0 = ImGui::GetCursorPosY();
    render_level_rows(ui, items, depth, chosen, keys);
    mem.height = ImGui::GetCursorPosY() - y0;
    mem.width = std::max(ImGui::GetCurrentWindow()->ContentSize.x, depth == 1 ? kTopMinWidth : 0.0f);
  } else {
    const float width = mem.width;
    const std::string salt = "menu-level" + std::to_string(depth);
    // The scroll area's state from the last frame decides the up arrow's look.
    arrow_strip(ui, child_window(salt), width, true, mem.height.value_or(0.0f));
    ImGui::BeginChild(salt.c_str(), ImVec2(width, fit.scroll_height), false, ImGuiWindowFlags_NoScrollbar);
    ImGuiWindow* scroll = ImGui::GetCurrentWindow();
    {
      ui::Ui inner(ctx, scroll);
      const float y0 = ImGui::GetCursorPosY();
      render_level_rows(inner, items, depth, chosen, keys);
      mem.height = ImGui::GetCursorPosY() - y0;
      mem.width = std::max(width, scroll->ContentSize.x);
    }
    ImGui::EndChild();
    arrow_strip(ui, scroll, width, false, mem.height.value_or(0.0f));
  }
  ctx.memory().insert_temp(mem_id, mem);
}

void render_level_rows(ui::Ui& ui, std::span<const MenuItem* const> items, int depth,
                       std::optional<std::string>& chosen, LevelKeys* keys) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  ui::Ui here(ctx, ImGui::GetCurrentWindow());
  // Rows touch: the toolkit's rows take the spacing between them into their own rectangle,
  // so a spacing of twice the frame padding makes each row one interaction height tall.
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 2.0f * style.FramePadding.y));
  int colours = 0;
  if (tk.pro != 0) {
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, im(tk.accent));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, im(tk.accent));
    colours = 2;
  }
  if (keys != nullptr) keys->begin_rows();
  for (const LevelRow& row : level_rows(items, depth)) {
    switch (row.kind) {
      case LevelRow::Kind::Separator:
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0.0f));
        ImGui::Dummy(ImVec2(0.0f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_Separator, im(tk.separator));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0.0f, 1.0f));
        break;
      case LevelRow::Kind::Command: {
        const MenuItem& item = *row.item;
        const std::string text = row_text(item);
        const std::string shortcut = item.shortcut ? shortcuts::platform_text(*item.shortcut) : std::string();
        ctx.fonts().note_text(text);
        ctx.fonts().note_text(shortcut);
        const std::optional<ui::Color32> tint = item.color ? menu_tint(*item.color) : std::nullopt;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (tint) dl->ChannelsSplit(2), dl->ChannelsSetCurrent(1);
        const std::string label = text + "##" + item.id;
        if (keys != nullptr) keys->before_row();
        const bool clicked =
            ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false, item.enabled);
        if (tint) {
          dl->ChannelsSetCurrent(0);
          const ImRect r = GImGui->LastItemData.Rect;
          dl->AddRectFilled(r.Min, r.Max, im(*tint));
          dl->ChannelsMerge();
        }
        if (keys != nullptr) keys->after_row(item.id, item.enabled);
        report_row(here, text, item.enabled, item.reason);
        if (const MenuDisplayRow* shown = menu_display(item.id); shown && shown->display == MenuDisplay::Tooltip) {
          if (ImGui::IsItemHovered() && ctx.tooltip_due()) {
            const std::string tip(i18n::t(shown->text));
            ctx.fonts().note_text(tip);
            ImGui::SetTooltip("%s", tip.c_str());
          }
        }
        if (clicked || released_over(ctx, item.enabled)) {
          chosen = item.id;
          ImGui::CloseCurrentPopup();
        }
        break;
      }
      case LevelRow::Kind::Submenu: {
        const std::string title(i18n::t(row.group));
        ctx.fonts().note_text(title);
        const std::string label = title + "##sub:" + row.group;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ctx.memory().insert_temp(anchor_id(depth + 1),
                                 ui::Rect{{at.x, at.y}, {at.x + ImGui::GetContentRegionAvail().x,
                                                         at.y + ImGui::GetTextLineHeight()}});
        if (keys != nullptr) {
          keys->before_row();
          // A sub-menu the keyboard opened in the last frame opens from its row.
          if (keys->open_now(label)) ImGui::OpenPopup(label.c_str());
        }
        ImGuiWindow* rows_window = ImGui::GetCurrentWindow();
        const ImGuiID popup_id = rows_window->GetID(label.c_str());
        // The sub-menu open one level below this one before the row is drawn.
        std::optional<ui::Id> open_before;
        if (const ImGuiContext& g = *GImGui; g.OpenPopupStack.Size > g.BeginPopupStack.Size)
          open_before = ui::Id{g.OpenPopupStack[g.BeginPopupStack.Size].PopupId};
        // The row's rectangle (once its sub-menu is open the toolkit's last item is the
        // sub-menu's window): the row with the spacing its level gives it.
        const float half_gap = ImGui::GetStyle().ItemSpacing.y * 0.5f;
        const ui::Rect row_rect{{at.x, at.y - half_gap},
                                {at.x + ImGui::GetContentRegionAvail().x, at.y + ImGui::GetTextLineHeight() + half_gap}};
        // The sub-menu stays within the work area of the window's monitor.
        const bool open = [&] {
          const work_area::PopupsInWorkArea area(ctx);
          return ImGui::BeginMenu(label.c_str(), row.enabled);
        }();
        if (keys != nullptr) {
          const std::optional<ui::Vec2> p = ctx.input().pointer_pos();
          const bool hovered = row.enabled && GImGui->HoveredWindow == rows_window && p &&
                               p->x >= row_rect.min.x && p->x < row_rect.max.x && p->y >= row_rect.min.y &&
                               p->y < row_rect.max.y;
          keys->after_submenu_row(ui::Id{popup_id}, row_rect, row.enabled, hovered);
        }
        report_submenu_row(here, title, row.enabled, row.enabled ? std::string() : submenu_reason(row), row_rect);
        if (open) {
          ui::Ui popup(ctx, ImGui::GetCurrentWindow());
          LevelKeys* sub = keys != nullptr ? keys->begin_sub() : nullptr;
          render_level(popup, row.items, depth + 1, chosen, sub);
          if (keys != nullptr) keys->end_sub();
          ImGui::EndMenu();
        }
        if (keys != nullptr) {
          // The navigation aims for the levels it walks.
          if (keys->aim(ui::Id{popup_id}, row_rect, open_before).release) close_popup_id(popup_id);
        } else if (open) {
          const float row_bottom = at.y + ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().FramePadding.y;
          if (aim_rested(ctx, rows_window, popup_id, at.y, row_bottom)) close_popup_id(popup_id);
        } else {
          ctx.memory().remove_temp<bool>(aimed_id(popup_id));
        }
        break;
      }
    }
  }
  if (keys != nullptr) keys->end_rows();
  if (colours != 0) ImGui::PopStyleColor(colours);
  ImGui::PopStyleVar();
}

}  // namespace brevanto::interface::menus
