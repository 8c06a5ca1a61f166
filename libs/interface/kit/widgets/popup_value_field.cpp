#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/fonts.hpp"

namespace brevanto::interface::widgets {
namespace {

// Entries under the chevron's id.
constexpr std::string_view field_mark_salt = "popup-field.mark";
constexpr std::string_view field_start_salt = "popup-field.start";
constexpr std::string_view field_popup_salt = "popup-field.popup";
// Points of horizontal chevron drag that cover the whole range.
constexpr float scrub_points = 146.0f;
constexpr float popup_width = 160.0f;

// The label without its trailing colons (":" and the fullwidth U+FF1A).
std::string_view trimmed_label(std::string_view s) {
  for (;;) {
    if (s.ends_with(":"))
      s.remove_suffix(1);
    else if (s.ends_with("\xEF\xBC\x9A"))
      s.remove_suffix(3);
    else
      return s;
  }
}

bool field_popup_open(ui::Id id) {
  for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack)
    if (p.PopupId == id.value) return true;
  return false;
}

void close_field_popup(ui::Id id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == id.value) {
      ImGui::ClosePopupToLevel(i, false);
      return;
    }
}

}  // namespace

PopupFieldResponse popup_value_field(ui::Ui& ui, std::string_view label, float& value, Range range,
                                     std::string_view unit, float width) {
  ui::Context& ctx = ui.ctx();
  ui::Memory& memory = ctx.memory();
  const Tokens tk = Tokens::get(ctx);
  PopupFieldResponse out;
  // 1. The box, with room for the chevron.
  const ui::Response box = value_field_box(ui, field_key(label), value, range, unit, std::nullopt, width, 24.0f, 14.0f);
  out.changed = box.changed;
  // 2. The chevron.
  const ui::Rect b = box.rect;
  ui::Rect chevron{{b.max.x - 12.0f, b.min.y + 2.0f}, {b.max.x - 2.0f, b.max.y - 2.0f}};
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  chevron = chevron.intersect({{clip.Min.x, clip.Min.y}, {clip.Max.x, clip.Max.y}});
  // An id in the area's id scope, derived from the box's.
  const ui::Id id{ImGui::GetCurrentWindow()->GetID(static_cast<int>(box.id.value))};
  const ui::Id popup = id.with(field_popup_salt);
  // Whether the popup was open before the chevron saw this pass's press (the press closes
  // it, as a press outside a popup does).
  const bool open_before = field_popup_open(popup);
  const ui::Response r = ui.interact(chevron, id, ui::Sense::click_and_drag());
  const std::string_view name = trimmed_label(i18n::t(label));
  ctx.fonts().note_text(name);
  ui.report(r, ui::Role::Button, name);
  if (r.hovered && !r.dragged && !name.empty() && ctx.tooltip_due())
    ImGui::SetTooltip("%.*s", static_cast<int>(std::min<std::size_t>(name.size(), 4096)), name.data());
  const ui::Id mark_key = id.with(field_mark_salt), start_key = id.with(field_start_salt);
  // 3. A drag on the box is one gesture from the pass it began.
  if (box.drag_started) memory.insert_temp<std::uint64_t>(mark_key, ctx.pass_number());
  const auto mark = [&]() -> std::optional<std::uint64_t> {
    if (const std::uint64_t* m = memory.get_temp<std::uint64_t>(mark_key)) return *m;
    return std::nullopt;
  };
  if (box.dragged && box.changed) out.gesture = mark();
  // 4. A drag on the chevron scrubs the range.
  if (r.drag_started) {
    if (!field_popup_open(popup)) ImGui::OpenPopupEx(popup.value, ImGuiPopupFlags_None);
    memory.insert_temp<float>(start_key, value);
    memory.insert_temp<std::uint64_t>(mark_key, ctx.pass_number());
    // The popup appearing must not end the drag that opened it.
    ctx.imgui()->ActiveIdNoClearOnFocusLoss = true;
  }
  if (r.dragged) {
    const float* start = memory.get_temp<float>(start_key);
    const ImVec2 press = ImGui::GetIO().MouseClickedPos[0];
    if (start && r.interact_pointer_pos && press.x > -FLT_MAX) {
      float v = *start;
      const double t = (double{r.interact_pointer_pos->x} - press.x) / scrub_points;
      const double d = double{*start} + (double{range.max} - double{range.min}) * t;
      if (range.min < range.max && std::isfinite(d))
        v = static_cast<float>(std::clamp(d, double{range.min}, double{range.max}));
      else if (range.min == range.max)
        v = range.min;
      if (v != value && std::isfinite(v)) {
        value = v;
        out.changed = true;
      }
    }
    out.gesture = mark();
  }
  if (r.drag_stopped) close_field_popup(popup);
  // 5. A click toggles the popup slider; whether it was open is taken at the press.
  const ui::Id open_at_press = id.with("popup-field.open-at-press");
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ctx.imgui()->ActiveId == id.value)
    memory.insert_temp<bool>(open_at_press, open_before);
  if (r.clicked) {
    const bool* was = memory.get_temp<bool>(open_at_press);
    if (field_popup_open(popup) || (was && *was))
      close_field_popup(popup);
    else
      ImGui::OpenPopupEx(popup.value, ImGuiPopupFlags_None);
    memory.remove_temp<bool>(open_at_press);
  }
  const bool open = field_popup_open(popup);
  if (open) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 size(popup_width + 2.0f * style.WindowPadding.x, 18.0f + 2.0f * style.WindowPadding.y);
    // Below the field while it fits above the work area's bottom, else above it.
    const float bottom = work_area::visible_rect(ctx).max.y;
    const bool below = b.max.y + size.y <= bottom;
    ImGui::SetNextWindowPos(ImVec2(b.max.x, below ? b.max.y : b.min.y), ImGuiCond_Always,
                            ImVec2(1.0f, below ? 0.0f : 1.0f));
    ImGui::SetNextWindowSize(size);
    if (ImGui::BeginPopupEx(popup.value, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                             ImGuiWindowFlags_NoSavedSettings |
                                             ImGuiWindowFlags_NoFocusOnAppearing)) {
      ui::Ui inner(ctx, ImGui::GetCurrentWindow());
      const ui::Response s = slider_with(inner, value, {}, {}, range.min, range.max);
      if (s.drag_started) memory.insert_temp<std::uint64_t>(mark_key, ctx.pass_number());
      if (s.changed) {
        out.changed = true;
        if (s.dragged) out.gesture = mark();
      }
      ImGui::EndPopup();
    }
  }
  // 6. The chevron's look.
  ui::Painter paint = ui.paint();
  if (r.hovered || r.dragged || open)
    paint.rect_filled(chevron, std::min(std::round(tk.radius_control), 255.0f), scale_color(tk.control_border, 0.6f));
  const ui::Vec2 c = chevron.center();
  const ui::Color32 fg = scale_color(tk.text, 0.8f);
  paint.line({c.x - 3.2f, c.y - 1.6f}, {c.x, c.y + 1.6f}, 1.3f, fg);
  paint.line({c.x, c.y + 1.6f}, {c.x + 3.2f, c.y - 1.6f}, 1.3f, fg);
  // 7.
  return out;
}

}  // namespace brevanto::interface::widgets
