#include "interface/dialogs/layer_style/contour/contour_row.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <optional>
#include <string>

#include "compose/adjust/adjust_tone.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/layer_style/contour/contour_model.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/thumb_picker.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::layer_style::contour {

namespace {

namespace engine_style = ::brevanto::layer_style;

effects::Contour contour_of(const json::Value* v) {
  if (v == nullptr) return effects::Contour{};
  std::optional<effects::Contour> c = engine_style::contour_from_param(*v);
  return c ? std::move(*c) : effects::Contour{};
}

json::Value picker_value(std::string_view effect, std::string_view key) {
  return json::Value(json::Object{{"effect", json::Value(effect)}, {"key", json::Value(key)}});
}

// An outline `width` wide just outside `r`.
void outline_outside(ui::Painter& p, ui::Rect r, float width, ui::Color32 c) {
  p.rect_stroke(ui::Rect{{r.min.x - width, r.min.y - width}, {r.max.x + width, r.max.y + width}}, 0.0f, width, c);
}

void place(ui::Ui& ui, const std::string& what, ui::Rect r) { color_dialogs::log_place(ui.ctx(), "layer style: " + what, r); }

}  // namespace

std::vector<ui::Vec2> polyline(ui::Rect r, const effects::Contour& c) {
  std::vector<float> table;
  if (const effects::Contour::Custom* k = c.custom()) {
    // A missing corner flag counts as false.
    const std::unique_ptr<bool[]> corners(new bool[k->corners.size() + 1]());
    for (std::size_t i = 0; i < k->corners.size(); ++i) corners[i] = k->corners[i];
    table = adjust::contour_curve_lut(k->points, std::span<const bool>(corners.get(), k->corners.size()));
  } else {
    table.resize(64);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 63.0f;
  }
  const float x0 = r.min.x + 2.0f, y0 = r.min.y + 2.0f, x1 = r.max.x - 2.0f, y1 = r.max.y - 2.0f;
  const float w = x1 - x0, h = y1 - y0;
  const float tw = std::isfinite(w) ? std::trunc(w) : 8.0f;
  const int n = static_cast<int>(std::clamp(tw, 8.0f, 512.0f));
  std::vector<ui::Vec2> out;
  out.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const double index = std::round(static_cast<double>(std::min(t, 1.0f)) * static_cast<double>(table.size() - 1));
    const float v = index >= 0.0 && index < static_cast<double>(table.size()) ? table[static_cast<std::size_t>(index)] : 0.0f;
    out.push_back(ui::Vec2{x0 + w * t, y1 - h * v});
  }
  return out;
}

void draw(ui::Painter& p, ui::Rect r, const effects::Contour& c, ui::Color32 curve, ui::Color32 fill, ui::Color32 frame) {
  p.rect_filled(r, 0.0f, fill);
  const std::vector<ui::Vec2> pts = polyline(r, c);
  p.polyline(pts, 1.2f, curve, false);
  p.rect_stroke(r, 0.0f, 1.0f, frame);
}

bool picker_open(const json::Object& fields, std::string_view effect, std::string_view key) {
  const auto it = fields.find("contourPicker");
  return it != fields.end() && it->second == picker_value(effect, key);
}

void set_picker(json::Object& fields, std::string_view effect, std::string_view key, bool open) {
  if (open)
    fields.insert_or_assign("contourPicker", picker_value(effect, key));
  else
    fields.erase("contourPicker");
}

void row(ui::Ui& ui, std::string_view label, const Tokens& tk, json::Object& params, std::string_view key,
         json::Object& fields, std::string_view effect, std::string_view anti_alias) {
  const std::string what = label.empty() ? std::string(key) : std::string(label);
  // The row's widgets (and its popup) have ids of their own per instance and key.
  ImGui::PushID((std::string(effect) + "/" + std::string(key)).c_str());
  // 1. The label, or 16 points of space.
  if (!label.empty())
    widgets::text_item(ui, i18n::t(label), 13.0f, tk.text_secondary);
  else
    ImGui::Dummy(ImVec2(16.0f, 1.0f));
  ImGui::SameLine();
  // 2-3. The current contour's thumbnail; a click opens the Contour Editor.
  const auto stored = params.find(key);
  const effects::Contour current = contour_of(stored == params.end() ? nullptr : &stored->second);
  const ui::Response thumb = ui.allocate(ui::Vec2{36.0f, 36.0f}, ui::Sense::click_only());
  {
    ui::Painter p = ui.paint();
    draw(p, thumb.rect, current, tk.text, tk.control, tk.control_border);
    if (thumb.hovered) outline_outside(p, thumb.rect, 1.0f, tk.accent);
  }
  if (thumb.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Contour Editor")).c_str());
  place(ui, what + " edit", thumb.rect);  // the control that opens the Contour Editor
  ImGui::SameLine(0.0f, 2.0f);
  // 4. The chevron.
  const ui::Response chev = ui.allocate(ui::Vec2{14.0f, 36.0f}, ui::Sense::click_only());
  {
    const ui::Vec2 c = chev.rect.center();
    const ui::Color32 col = chev.hovered ? tk.text : tk.text_secondary;
    ui::Painter p = ui.paint();
    p.line(ui::Vec2{c.x - 3.2f, c.y - 1.6f}, ui::Vec2{c.x, c.y + 1.6f}, 1.3f, col);
    p.line(ui::Vec2{c.x, c.y + 1.6f}, ui::Vec2{c.x + 3.2f, c.y - 1.6f}, 1.3f, col);
  }
  place(ui, what + " presets", chev.rect);
  // 5. The preset picker: a popup of the chevron (a click opens it and the next closes it,
  // a press outside closes it, and opening another closes this one), above the dialog. The
  // fields mirror whether it is shown.
  // A press on this row's thumbnail or chevron while a picker is open closes that picker and
  // acts at once, so one click opens the editor or moves the picker to this row; a press on
  // the chevron of this row's open picker just closes it.
  const bool thumb_clicked = widgets::click_through_popup(ui, thumb).clicked;
  const ui::Response chev_click = widgets::click_through_popup(ui, chev);
  std::optional<std::string_view> chosen;
  bool shown = false;
  if (!thumb_clicked) {
    // The shared thumbnail popup: 40-point cells four to a row, each painted as the row's
    // thumbnail is, the current contour and the hovered cell outlined.
    static const std::vector<widgets::ThumbSection> kSections = [] {
      widgets::ThumbSection s;
      for (const std::string_view name : kPresetNames) s.names.emplace_back(name);
      return std::vector<widgets::ThumbSection>{std::move(s)};
    }();
    std::vector<widgets::ThumbSection> sections = kSections;
    for (std::string& name : sections.front().names) name = std::string(i18n::t(name));
    widgets::ThumbGrid grid;
    grid.cell = 40.0f;
    grid.gap = 4.0f;
    grid.width = 4.0f * grid.cell + 3.0f * grid.gap;
    const auto paint = [&](ui::Painter& p, ui::Rect cell, bool hovered, std::size_t, std::size_t i) {
      shown = true;  // the popup is open in the frames its cells are painted in
      const std::string_view name = kPresetNames[i];
      std::optional<effects::Contour> b = engine_style::builtin_contour(name);
      const effects::Contour cell_contour = b ? std::move(*b) : effects::Contour{};
      draw(p, cell, cell_contour, tk.text, tk.control, tk.control_border);
      if (cell_contour == current || hovered) outline_outside(p, cell, 1.5f, tk.accent);
      place(ui, "contour preset " + std::string(name), cell);
    };
    if (const std::optional<widgets::ThumbChoice> c = widgets::thumb_popup(ui, chev_click, "contour-presets", sections, grid, paint))
      chosen = kPresetNames[c->index];
  }
  const bool was_open = picker_open(fields, effect, key);
  // Opening the editor closes the picker.
  if (thumb_clicked) {
    fields.erase("contourPicker");
    open(fields, effect, key);
  } else if (chosen) {
    params.insert_or_assign(std::string(key), json::Value(*chosen));
    set_param(fields, effect, key, json::Value(*chosen));
    fields.erase("contourPicker");
  } else if (shown != was_open) {
    set_picker(fields, effect, key, shown);
  }
  // 6. "Anti-aliased".
  if (!anti_alias.empty()) {
    ImGui::SameLine();
    const auto flag = params.find(anti_alias);
    bool aa = flag != params.end() && flag->second.if_bool() != nullptr && *flag->second.if_bool();
    if (widgets::checkbox(ui, aa, "Anti-aliased").clicked) {
      params.insert_or_assign(std::string(anti_alias), json::Value(aa));
      set_param(fields, effect, anti_alias, json::Value(aa));
    }
  }
  ImGui::PopID();
}

}  // namespace brevanto::interface::layer_style::contour
