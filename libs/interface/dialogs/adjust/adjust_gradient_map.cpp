// The Gradient Map editor: the Preset row (a press-and-hold list of the preset groups), the
// preview strip, one row per stop (colour, position, remove), "Add Stop", and the Reverse
// and Dither switches; with the stop list's JSON form and sampling.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <string>

#include "interface/dialogs/adjust/adjust_colors.hpp"
#include "interface/dialogs/adjust/gradient_presets.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/press_menu.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_editors {

namespace {

// Orders a copy of the stops by position. The sort is stable, so two stops at one position keep
// their order and a hard edge keeps its sides; strong_order is a total order over floats, so even
// a NaN position cannot upset the sort, as a plain less-than would.
std::vector<Stop> gm_sorted(std::vector<Stop> stops) {
  std::stable_sort(stops.begin(), stops.end(),
                   [](const Stop& a, const Stop& b) { return std::strong_order(a.position, b.position) < 0; });
  return stops;
}

// A position to the nearest 0.001 in single precision, as the shortest text of that float
// read back as a number (so 0.333f is written 0.333).
json::Value gm_position(float p) {
  // Rounding is done in double and then narrowed: 0.33333 becomes 333.33, then 333, then 0.333f.
  // Going through the text gives the double 0.333 rather than the float's widened 0.3330000043.
  const float r = float(std::round(double(p) * 1000.0) / 1000.0);
  if (!std::isfinite(r)) return json::Value();
  std::string text;
  json::append_f32(text, r);
  double back = 0.0;
  (void)std::from_chars(text.data(), text.data() + text.size(), back);
  return json::Value(back);
}

bool gm_flag(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  const bool* b = v != nullptr ? v->if_bool() : nullptr;
  return b != nullptr && *b;
}

ui::Color32 gm_opaque(const Rgb& c) {
  return ui::Color32::opaque(colour_byte(c[0]), colour_byte(c[1]), colour_byte(c[2]));
}

// A resolved preset's stops as a strip: flat up to the first stop and after the last, one
// gradient between neighbours; every stop opaque.
void gm_paint_preset(ui::Painter& paint, ui::Rect r, const std::vector<std::array<float, 5>>& stops) {
  if (stops.empty()) return;
  const auto x_of = [&](float p) { return r.min.x + r.width() * std::clamp(p, 0.0f, 1.0f); };
  const auto colour = [](const std::array<float, 5>& s) { return gm_opaque({s[1], s[2], s[3]}); };
  float x = r.min.x;
  ui::Color32 left = colour(stops.front());
  // Here x is the right end of what has been painted and left is the colour there. Stops at 0.25
  // and 0.75 on a 48-point strip give a flat piece to 12, a gradient from 12 to 36 and a flat
  // piece to 48. Two stops at one place paint nothing between them and only change left, which
  // makes a hard edge. The stops have to come in ascending order, as resolve gives them.
  for (const std::array<float, 5>& s : stops) {
    const float to = x_of(s[0]);
    if (to > x) gradient_bar(paint, {{x, r.min.y}, {to, r.max.y}}, left, colour(s), false);
    x = std::max(x, to);
    left = colour(s);
  }
  if (r.max.x > x) gradient_bar(paint, {{x, r.min.y}, r.max}, left, left, false);
}

// The "x" of the remove button: a 20-point button with a 10-point cross.
bool gm_remove_button(ui::Ui& ui, std::size_t index) {
  const ui::Id id = ui.make_id("gm-remove").with(std::uint64_t(index));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ui::Rect rect{{pos.x, pos.y + 2.0f}, {pos.x + 20.0f, pos.y + 22.0f}};
  ImGui::Dummy(ImVec2(20.0f, 24.0f));
  const ui::Response r = ui.interact(rect, id, ui::Sense::click_only());
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter paint = ui.paint();
  if (r.hovered) paint.rect_filled(rect, tk.radius_control, tk.control_hover);
  const ui::Vec2 c = rect.center();
  const ui::Color32 ink = r.hovered ? tk.text : tk.text_secondary;
  paint.line({c.x - 5.0f, c.y - 5.0f}, {c.x + 5.0f, c.y + 5.0f}, 1.3f, ink);
  paint.line({c.x - 5.0f, c.y + 5.0f}, {c.x + 5.0f, c.y - 5.0f}, 1.3f, ink);
  const std::string_view tip = i18n::t("Remove stop");
  ui.report(r, ui::Role::Button, tip);
  if (r.hovered && ui.ctx().tooltip_due()) {
    ui.ctx().fonts().note_text(tip);
    ImGui::SetTooltip("%.*s", int(tip.size()), tip.data());
  }
  return r.clicked;
}

// The Preset row; the chosen preset's stops, if one was chosen.
std::optional<std::vector<Stop>> gm_preset_row(ui::Ui& ui, const EditorCx& cx) {
  ui::Context& ctx = ui.ctx();
  {
    const std::string_view caption = i18n::t("Preset:");
    ctx.fonts().note_text(caption);
    const ui::Vec2 size = ui::Painter::text_size(caption, 12.0f);
    const ui::Response r = ui.allocate({size.x, std::max(size.y, ImGui::GetFrameHeight())}, ui::Sense::hover());
    ui.paint().text({r.rect.min.x, r.rect.center().y - size.y / 2.0f}, caption, 12.0f, Tokens::get(ctx).text_secondary);
    ui.report(r, ui::Role::Label, caption);
  }
  ImGui::SameLine();
  const std::string salt = "gradient-map-preset-" + std::to_string(cx.id.value);
  // The gesture brackets the row: before runs ahead of the button, chosen is asked for each entry
  // while the list is open, and after runs once the list is done. The same salt names the gesture,
  // the button and the popup.
  const press_menu::PressCombo gesture = press_menu::PressCombo::before(ui, salt);
  const ui::Id base = ui.make_id(salt);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + 190.0f, pos.y + ImGui::GetFrameHeight()));
  ImGui::ItemSize(bb, ImGui::GetStyle().FramePadding.y);
  const ui::Response button = ui.interact({{bb.Min.x, bb.Min.y}, {bb.Max.x, bb.Max.y}}, base, ui::Sense::click_only());
  const ui::Id popup = press_menu::combo_popup_id(ui, salt);
  // A list opened here is hidden in its first pass (the toolkit sizes it then): the next
  // pass is asked for at once, or the list would appear only with the next input.
  if (button.clicked && !ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None)) {
    ImGui::OpenPopupEx(popup.value, ImGuiPopupFlags_None);
    ctx.request_repaint();
  }
  const bool open = ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None);
  const Tokens tk = Tokens::get(ctx);
  {
    // The button reads "Custom" whatever was chosen: a preset leaves only its stops in the
    // parameters, not which preset they came from.
    const std::string_view text = i18n::t("Custom");
    ctx.fonts().note_text(text);
    ui::Painter paint = ui.paint();
    paint.rect_filled(button.rect, ImGui::GetStyle().FrameRounding,
                      button.hovered || open ? tk.control_hover : tk.control);
    const float size = ImGui::GetFontSize();
    const ui::Vec2 ts = ui::Painter::text_size(text, size);
    paint.text({button.rect.min.x + ImGui::GetStyle().FramePadding.x, button.rect.center().y - ts.y / 2.0f}, text, size,
               tk.text);
    widgets::chevron_icon(ui, {{button.rect.max.x - ImGui::GetFrameHeight(), button.rect.min.y}, button.rect.max}, tk.text,
                          open);
    ui.report(button, ui::Role::Button, i18n::t("Preset:"), std::string(text));
  }
  std::optional<std::vector<Stop>> picked;
  if (open) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(190.0f, 0.0f), ImVec2(FLT_MAX, 420.0f));
    // The list stays within the work area of the window's monitor.
    const bool listed = [&] {
      const work_area::PopupsInWorkArea area(ctx);
      return ImGui::BeginComboPopup(popup.value, bb, ImGuiComboFlags_None);
    }();
    if (listed) {
      // A Ui of its own for the popup's window, so that the entries are laid out and painted there
      // and not in the window behind.
      ui::Ui body(ctx, ImGui::GetCurrentWindow());
      const GradientPresetGroups none;
      const GradientPresetGroups& groups = cx.gradient_presets ? *cx.gradient_presets : none;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        ImGui::PushID(int(g));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
        body.label(groups[g].name);
        ImGui::PopStyleColor();
        for (std::size_t p = 0; p < groups[g].presets.size(); ++p) {
          const GradientPreset& preset = groups[g].presets[p];
          ImGui::PushID(int(p));
          // Resolved with the caller's present foreground and background on each pass, so swatches
          // that use them follow a change of either, and the stops picked are the ones shown.
          const std::vector<std::array<float, 5>> stops = preset.resolve(cx.foreground, cx.background);
          const ui::Response swatch = body.allocate({48.0f, 16.0f}, ui::Sense::click_only());
          {
            ui::Painter paint = body.paint();
            gm_paint_preset(paint, swatch.rect, stops);
          }
          ImGui::SameLine();
          const ui::Response name = widgets::secondary_button(body, preset.name);
          if (gesture.chosen(body, swatch) || gesture.chosen(body, name)) {
            std::vector<Stop> out;
            // A Stop holds a position and a colour, so the preset's opacity (element 4) is
            // dropped.
            for (const std::array<float, 5>& s : stops) out.push_back({s[0], {s[1], s[2], s[3]}});
            picked = std::move(out);
            ImGui::CloseCurrentPopup();
            ctx.request_repaint();
          }
          ImGui::PopID();
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  gesture.after(ui, button);
  return picked;
}

}  // namespace

// Reads the list in its stored order, clamping positions to 0..1 and taking NaN as 0. An entry
// that is not an array, has fewer than two elements or does not start with a number is passed
// over. When fewer than two are left the whole list is replaced by black to white, so a caller
// gets at least two stops.
std::vector<Stop> read_stops(const json::Value& params) {
  std::vector<Stop> out;
  const json::Value* v = params.find("stops");
  if (v != nullptr)
    if (const json::Array* list = v->if_array())
      for (const json::Value& item : *list) {
        const json::Array* pair = item.if_array();
        if (pair == nullptr || pair->size() < 2) continue;
        const json::Number* n = (*pair)[0].if_number();
        if (n == nullptr) continue;
        const float p = float(n->as_f64());
        // The colour reader looks a value up by key, so the bare element is wrapped in a one-key
        // object; black is the fallback.
        const json::Object holder{{"c", (*pair)[1]}};
        out.push_back({std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f), rgb_of(json::Value(holder), "c", {0.0f, 0.0f, 0.0f})});
      }
  if (out.size() < 2) return {{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}};
  return out;
}

// Writes the stops sorted, so the rows come in ascending order on the next read. Parameters that
// are not an object are left alone.
void write_stops(json::Value& params, const std::vector<Stop>& stops) {
  json::Object* o = params.if_object();
  if (o == nullptr) return;
  json::Array list;
  for (const Stop& s : gm_sorted(stops)) {
    json::Array pair;
    pair.push_back(gm_position(s.position));
    pair.push_back(json::Value(hex_of(s.color)));
    list.push_back(json::Value(std::move(pair)));
  }
  o->insert_or_assign("stops", json::Value(std::move(list)));
}

// Sorts a copy first, so the stops may come in any order. An empty list gives the grey x itself;
// outside the first and last stops the end colours hold.
Rgb sample_stops(const std::vector<Stop>& stops, float x) {
  if (stops.empty()) return {x, x, x};
  const std::vector<Stop> s = gm_sorted(stops);
  if (x <= s.front().position) return s.front().color;
  for (std::size_t i = 1; i < s.size(); ++i) {
    // The search ends at the first stop not below x, so a lies below x and b at or above it. With
    // stops at 0.2 and 0.6, x = 0.3 gives t = 0.1 / 0.4 = 0.25. Of two stops at one position, x
    // exactly there takes the first one's colour and anything above starts from the second's.
    if (s[i].position < x) continue;
    const Stop& a = s[i - 1];
    const Stop& b = s[i];
    const float span = b.position - a.position;
    const float t = span > 0.0f ? (x - a.position) / span : 0.0f;
    return {a.color[0] + (b.color[0] - a.color[0]) * t, a.color[1] + (b.color[1] - a.color[1]) * t,
            a.color[2] + (b.color[2] - a.color[2]) * t};
  }
  return s.back().color;
}

// Works on a local copy of the stops, written back only when a step has changed it, so a frame
// without an edit leaves the stored list untouched, even where read_stops had to fill in or skip
// something. The switches write straight to their own keys.
Edit gradient_map(ui::Ui& ui, json::Value& params, const EditorCx& cx) {
  Edit out;
  std::vector<Stop> stops = read_stops(params);
  // 2. The Preset row.
  if (std::optional<std::vector<Stop>> chosen = gm_preset_row(ui, cx)) {
    stops = std::move(*chosen);
    write_stops(params, stops);
    out |= Edit{true, true};
  }
  // 3. The preview strip: 48 columns between 49 samples.
  {
    const Tokens tk = Tokens::get(ui.ctx());
    const float width = std::clamp(ui.available_rect().width(), 48.0f, 300.0f);
    const ui::Response strip = ui.allocate({width, 22.0f}, ui::Sense::hover());
    const bool reverse = gm_flag(params, "reverse");
    std::array<ui::Color32, 49> samples{};
    for (std::size_t i = 0; i <= 48; ++i) {
      const float t = float(i) / 48.0f;
      // Reverse mirrors the preview and leaves the stops as they are: at sample 12 of 48, t is
      // 0.25 and the colour comes from 0.75.
      samples[i] = gm_opaque(sample_stops(stops, reverse ? 1.0f - t : t));
    }
    ui::Painter paint = ui.paint();
    const ui::Rect r = strip.rect;
    for (std::size_t i = 1; i <= 48; ++i) {
      const float x0 = r.min.x + r.width() * float(i - 1) / 48.0f, x1 = r.min.x + r.width() * float(i) / 48.0f;
      gradient_bar(paint, {{x0, r.min.y}, {x1, r.max.y}}, samples[i - 1], samples[i], false);
    }
    paint.rect_stroke(r, 0.0f, 1.0f, tk.control_border);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
  }
  // 4. One row per stop.
  bool list_changed = false;
  // Removal waits until the rows are done, so the indices used as ids and the loop bound hold to
  // the end.
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    ImGui::PushID(int(i));
    const Edit picked = color_button(ui, stops[i].color, cx.screen_picker);
    if (picked.changed) {
      list_changed = true;
      out |= picked;
    }
    ImGui::SameLine();
    const float shown = std::isnan(stops[i].position) ? 0.0f : stops[i].position * 100.0f;
    float percent = shown;
    const ui::Response field = widgets::value_field_box(ui, "stop-position", percent, widgets::Range{0.0f, 100.0f}, "%",
                                                        std::nullopt, 70.0f, 24.0f, 0.0f);
    if (field.changed && percent != shown) {
      const float p = percent / 100.0f;
      stops[i].position = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f);
      list_changed = true;
      out.changed = true;
      // A typed or stepped value commits at once, a dragged one only on release. The branch below
      // covers a release in a frame where the value did not move.
      if (field.drag_stopped || !field.dragged) out.committed = true;
    } else if (field.drag_stopped) {
      out.committed = true;
    }
    ImGui::SameLine();
    if (gm_remove_button(ui, i)) remove = i;
    ImGui::PopID();
  }
  // 5. Removal keeps at least two stops.
  if (remove && stops.size() > 2) {
    stops.erase(stops.begin() + std::ptrdiff_t(*remove));
    list_changed = true;
    out |= Edit{true, true};
  }
  // 6. "Add Stop": the middle of the widest gap (the rightmost of equal ones), coloured as
  // the gradient is there.
  if (stops.size() < kMaxAddedStops && widgets::secondary_button(ui, "Add Stop").clicked) {
    const std::vector<Stop> sorted = gm_sorted(stops);
    float at = 0.5f;
    float widest = -1.0f;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      const float gap = sorted[i].position - sorted[i - 1].position;
      // Starting from -1 lets a gap of 0 win too, so stops all at one position get the new one
      // there. Stops at 0, 0.25 and 1 have gaps 0.25 and 0.75 and give 0.625; at 0, 0.5 and 1 the
      // equal gaps give 0.75, as >= prefers the later.
      if (gap >= widest) {
        widest = gap;
        at = (sorted[i - 1].position + sorted[i].position) * 0.5f;
      }
    }
    stops.push_back({at, sample_stops(stops, at)});
    list_changed = true;
    out |= Edit{true, true};
  }
  // 7.
  if (list_changed) {
    write_stops(params, stops);
    out.changed = true;
  }
  // 8. The switches.
  for (std::string_view key : {std::string_view("reverse"), std::string_view("dither")}) {
    const bool was = gm_flag(params, key);
    bool now = was;
    if (key == "dither") ImGui::SameLine();
    (void)widgets::checkbox(ui, now, key == "reverse" ? "Reverse" : "Dither");
    // Written only when toggled, so a missing key stays missing until then. The parameters have to
    // be an object by now, as the pointer is used directly.
    if (now != was) {
      params.if_object()->insert_or_assign(std::string(key), json::Value(now));
      out |= Edit{true, true};
    }
  }
  return out;
}

// Merges the preset's separate colour and opacity stops into one list of position, red, green,
// blue and opacity. Entries come from the colour stops, or from foreground and background when
// there are none; opacity stops are only sampled at those positions and add no entry of their own.
std::vector<std::array<float, 5>> GradientPreset::resolve(const std::array<float, 3>& foreground,
                                                         const std::array<float, 3>& background) const {
  const auto opacity_at = [&](float p) {
    if (opacity_stops.empty()) return 1.0f;
    // Opacity holds the end values outside its stops and runs linearly between them: from 1 at
    // position 0 to 0 at position 1, p = 0.25 gives 0.75.
    std::vector<GradientOpacityStop> o = opacity_stops;
    std::stable_sort(o.begin(), o.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    if (p <= o.front().position) return o.front().opacity;
    for (std::size_t i = 1; i < o.size(); ++i)
      if (o[i].position >= p) {
        const float span = o[i].position - o[i - 1].position;
        const float t = span > 0.0f ? (p - o[i - 1].position) / span : 0.0f;
        return o[i - 1].opacity + (o[i].opacity - o[i - 1].opacity) * t;
      }
    return o.back().opacity;
  };
  std::vector<std::array<float, 5>> out;
  if (color_stops.empty()) {
    out.push_back({0.0f, foreground[0], foreground[1], foreground[2], opacity_at(0.0f)});
    out.push_back({1.0f, background[0], background[1], background[2], opacity_at(1.0f)});
    return out;
  }
  for (const GradientPresetStop& s : color_stops) {
    const std::array<float, 3>& c = s.kind == GradientPresetStop::Kind::Foreground   ? foreground
                                    : s.kind == GradientPresetStop::Kind::Background ? background
                                                                                     : s.color;
    const float p = std::isnan(s.position) ? 0.0f : std::clamp(s.position, 0.0f, 1.0f);
    out.push_back({p, c[0], c[1], c[2], opacity_at(p)});
  }
  // Sorted once the positions are clamped; gm_paint_preset depends on this order, and equal
  // positions keep the preset's own.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  return out;
}

}  // namespace brevanto::interface::adjust_editors
