#include "interface/kit/widgets/dropdown.hpp"
#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/press_menu.hpp"
#include "interface/kit/widgets/type_ahead.hpp"
#include "interface/kit/widgets/wheel.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "shell/logging/logging.hpp"
#include "ui/memory.hpp"

namespace brevanto::interface::widgets {
namespace {

// Salts of the dropdown's own entries, distinct from those of the wheel and type-ahead.
constexpr std::string_view wheel_salt = "dropdown.wheel";
constexpr std::string_view scroll_flag_salt = "dropdown.scroll-to-current";
constexpr std::string_view no_option = "—";

// A toolkit style colour (straight alpha) as the painter's premultiplied bytes.
ui::Color32 style_color(ImGuiCol which) {
  const ImVec4 c = ImGui::GetStyleColorVec4(which);
  auto byte = [](float v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
  };
  const float a = std::clamp(c.w, 0.0f, 1.0f);
  return {byte(c.x * a), byte(c.y * a), byte(c.z * a), byte(a)};
}

// The button width: the caller's, limited to what a screen can hold.
float button_width(float width) {
  if (!std::isfinite(width) || width <= 0.0f) return ImGui::CalcItemWidth();
  return std::min(width, 1.0e5f);
}

}  // namespace

void chevron_icon(ui::Ui& ui, ui::Rect rect, ui::Color32 fg, bool /*open*/) {
  auto scaled = [](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(static_cast<float>(v) * 0.8f + 0.5f)));
  };
  const ui::Color32 c{scaled(fg.r), scaled(fg.g), scaled(fg.b), scaled(fg.a)};
  const ui::Vec2 m = rect.center();
  ui::Painter paint = ui.paint();
  paint.line({m.x - 3.2f, m.y - 1.6f}, {m.x, m.y + 1.6f}, 1.3f, c);
  paint.line({m.x, m.y + 1.6f}, {m.x + 3.2f, m.y - 1.6f}, 1.3f, c);
}

namespace dropdown_detail {

Result run(ui::Ui& ui, std::string_view id_salt, std::optional<std::size_t>& current,
           const Options& options, Form form, bool wheel, float width) {
  ui::Context& ctx = ui.ctx();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::size_t n = options.labels.size();
  Result result;
  if (current && *current >= n) current.reset();
  const auto assign = [&](std::size_t i) {
    current = options.same[i];
    result.changes.push_back(i);
  };

  // 1. The button text.
  const std::string_view text = current ? i18n::t(options.labels[*current]) : no_option;
  // 2. Ids and per-call flags.
  const ui::Id base = ui.make_id(id_salt);
  const ui::Id wheel_id = base.with(wheel_salt);
  const ui::Id scroll_key = wheel_id.with(scroll_flag_salt);
  const bool full = form == Form::Full;
  const bool wheel_on = full && wheel && !(ctx.imgui()->CurrentItemFlags & ImGuiItemFlags_Disabled);
  bool scroll_to_current = false;
  if (wheel_on) {
    if (const bool* flag = ctx.memory().get_temp<bool>(scroll_key)) scroll_to_current = *flag;
    ctx.memory().remove_temp<bool>(scroll_key);
  }
  bool typed = false, over_list = false, stepped = false;

  // 3. The press-and-hold gesture around the combo box.
  const press_menu::PressCombo gesture = press_menu::PressCombo::before(ui, id_salt);

  // 4. The combo box: its button, then its list while open.
  const float w = button_width(width);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + w, pos.y + ImGui::GetFrameHeight()));
  ImGui::ItemSize(bb, style.FramePadding.y);
  ui::Response button = ui.interact({{bb.Min.x, bb.Min.y}, {bb.Max.x, bb.Max.y}}, base,
                                    ui::Sense::click_only());
  const ui::Id popup = press_menu::combo_popup_id(ui, id_salt);
  const bool activated = button.clicked || (ctx.imgui()->NavActivateId == base.value);
  // A list opened here is hidden in its first pass (the toolkit sizes it then): the next
  // pass is asked for at once, or the list would appear only with the next input.
  if (activated && !ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None)) {
    ImGui::OpenPopupEx(popup.value, ImGuiPopupFlags_None);
    ctx.request_repaint();
  }
  const bool open = ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None);
  {
    ui::Painter paint = ui.paint();
    const ui::Rect r = button.rect;
    const float arrow = ImGui::GetFrameHeight();
    const ui::Color32 frame = style_color(button.hovered || open ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg);
    paint.rect_filled(r, style.FrameRounding, frame);
    const ui::Color32 fg = style_color(ImGuiCol_Text);
    ctx.fonts().note_text(text);
    const float size = ImGui::GetFontSize();
    const ui::Vec2 ts = ui::Painter::text_size(text, size);
    const ui::Rect room{r.min, {std::max(r.min.x, r.max.x - arrow), r.max.y}};
    // Clipped only when it does not fit: every clip is a draw call of its own.
    const bool fits = style.FramePadding.x + ts.x <= room.width();
    if (!fits) paint.push_clip(room);
    paint.text({r.min.x + style.FramePadding.x, r.center().y - ts.y / 2.0f}, text, size, fg);
    if (!fits) paint.pop_clip();
    chevron_icon(ui, {{std::max(r.min.x, r.max.x - arrow), r.min.y}, r.max}, fg, open);
    if (form == Form::Tooltips && current && button.hovered && !options.tooltips[*current].empty() &&
        ctx.tooltip_due()) {
      const std::string_view tip = i18n::t(options.tooltips[*current]);
      ctx.fonts().note_text(tip);
      ImGui::SetTooltip("%.*s", static_cast<int>(std::min<std::size_t>(tip.size(), 4096)), tip.data());
    }
    ui.report(button, ui::Role::Button, text, std::string(text));
  }

  if (open) {
    // L1. At least as wide as the widest label.
    std::vector<std::string_view> shown;
    shown.reserve(n);
    float widest = 0.0f;
    for (std::string_view l : options.labels) {
      shown.push_back(i18n::t(l));
      widest = std::max(widest, ImGui::CalcTextSize(shown.back().data(),
                                                    shown.back().data() + shown.back().size()).x);
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(widest + 2.0f * style.FramePadding.x, 0.0f),
                                        ImVec2(FLT_MAX, dropdown_list_max_height));
    // The list stays within the work area of the window's monitor.
    const bool listed = [&] {
      const work_area::PopupsInWorkArea area(ctx);
      return ImGui::BeginComboPopup(popup.value, bb, ImGuiComboFlags_None);
    }();
    if (listed) {
      ImGuiWindow* list = ImGui::GetCurrentWindow();
      ui::Ui body(ctx, list);
      // L2. Type-ahead.
      std::vector<std::string> translated(shown.begin(), shown.end());
      if (auto k = type_ahead::keys(body, ui::Id{list->ID}.with(id_salt), current, translated);
          k && *k < n) {
        assign(*k);
        scroll_to_current = true;
        typed = true;
      }
      // L3, L4. Where the pointer is: inside the list's visible rectangle on its layer.
      const ui::Rect visible{{list->InnerRect.Min.x, list->InnerRect.Min.y},
                             {list->InnerRect.Max.x, list->InnerRect.Max.y}};
      const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
      const auto layer = pointer ? ctx.layer_at(*pointer) : std::nullopt;
      const bool in_list = pointer && visible.contains(*pointer) && layer &&
                           layer->id == ui::Id{list->RootWindow->ID};
      if (wheel_on) {
        over_list = in_list;
        if (over_list) {
          ui::Response over;
          over.hovered = true;
          over.rect = visible;
          const auto visited = wheel_step_positions(body, wheel_id, over, current, n);
          for (std::size_t i : visited) assign(i);
          if (!visited.empty()) stepped = scroll_to_current = true;
        }
      }
      // L5-L7. The options.
      std::optional<std::size_t> nearest;
      float nearest_d = 0.0f;
      std::string placed = "dropdown " + std::string(id_salt) + " rows:";
      for (std::size_t i = 0; i < n; ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool selected = current && options.same[i] == current;
        const bool clicked = ImGui::Selectable(shown[i].empty() ? "##option" : std::string(shown[i]).c_str(), selected);
        ui::Response item = body.last_item(ui::Sense::click_only(), false);
        item.clicked = clicked;
        char at[80];
        std::snprintf(at, sizeof at, " %d,%d %dx%d]", int(std::lround(item.rect.min.x)), int(std::lround(item.rect.min.y)),
                      int(std::lround(item.rect.width())), int(std::lround(item.rect.height())));
        placed += " [" + std::string(options.labels[i]) + at;
        ctx.fonts().note_text(shown[i]);
        if (full && scroll_to_current && selected) ImGui::ScrollToItem(ImGuiScrollFlags_None);
        if (item.hovered && form != Form::Tooltips) result.hovered = i;
        if (item.hovered && form == Form::Tooltips && !options.tooltips[i].empty() && ctx.tooltip_due()) {
          const std::string_view tip = i18n::t(options.tooltips[i]);
          ImGui::SetTooltip("%.*s", static_cast<int>(std::min<std::size_t>(tip.size(), 4096)), tip.data());
        }
        if (in_list && pointer) {
          const float d = std::max({item.rect.min.y - pointer->y, pointer->y - item.rect.max.y, 0.0f});
          if (!nearest || d < nearest_d) nearest = i, nearest_d = d;
        }
        if (gesture.chosen(body, item)) assign(i);
        ImGui::PopID();
      }
      if (form != Form::Tooltips && !result.hovered && nearest) result.hovered = nearest;
      // Where the open list's rows are, logged at debug level whenever they move (the
      // end-to-end tests find the rows by it, as the program exports no accessibility tree).
      std::string& logged = ctx.memory().temp_or_default<std::string>(ui::Id{list->ID}.with("dropdown-rows-logged"));
      if (placed != logged) {
        logging::log(logging::Level::Debug, "brevanto_ui::dropdown", placed);
        logged = std::move(placed);
      }
      ImGui::EndCombo();
    }
  }

  // 5. The gesture's end, or the press that opens the list.
  gesture.after(ui, button);
  if (form == Form::Tooltips) {
    result.hovered.reset();
    return result;
  }
  // 6. A click moves the keyboard focus to the button.
  if (button.clicked) ctx.request_focus(base);
  // 7. Arrow keys in the open list: one option per frame, Down before Up.
  if (ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None) && n > 0) {
    ui::InputState& input = ctx.input();
    int move = 0;
    if (input.count_and_consume_key(ui::Modifiers::none(), ui::Key::ArrowDown) > 0)
      move = 1;
    else if (input.count_and_consume_key(ui::Modifiers::none(), ui::Key::ArrowUp) > 0)
      move = -1;
    if (move != 0) {
      const std::size_t i = current.value_or(0);
      const std::size_t to = move > 0 ? std::min(i + 1, n - 1) : (i == 0 ? 0 : i - 1);
      if (to != i) assign(to);
    }
  }
  // 8. The wheel over the closed button.
  if (wheel_on && !over_list) {
    const auto visited = wheel_step_positions(ui, wheel_id, button, current, n);
    if (!visited.empty()) {
      stepped = true;
      if (ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None)) ctx.memory().insert_temp<bool>(scroll_key, true);
    }
    for (std::size_t i : visited) assign(i);
  }
  // 9. While the pointer rests where the last wheel or type-ahead step left it, the
  // stepped value, not the option under the still pointer, is what a preview shows.
  if (wheel_rests(ui, wheel_id, stepped || typed)) result.hovered.reset();
  return result;
}

}  // namespace dropdown_detail

}  // namespace brevanto::interface::widgets
