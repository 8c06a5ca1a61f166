/*
 * Draws the row of three eyedropper buttons in the Curves dialog and turns a press on the canvas
 * into new curves for that dialog. Nothing is remembered here: the row takes the armed index and
 * hands back a clicked one, and the caller has to store it in the dialog record, where
 * picker_armed and sample_at look it up by name. A sample then runs from the record through the
 * composite colour and the engine's curves back into the same record. Only the last dialog in the
 * list counts, so another dialog opened above the Curves one suspends sampling.
 */
#include "interface/dialogs/adjust/adjust_eyedroppers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/curves_eyedropper.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/eyedropper/eyedropper.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_dialog {

namespace {

// The index is cast to the engine's EyedropperPoint in sample_at, and the name is what a record
// stores and what the button's id is made from, so neither can change on its own.
constexpr std::array<CurvePicker, 3> kEdPickers{{{0, "black", "Set Black Point", 0},
                                                {1, "gray", "Set Neutral Gray Point", 128},
                                                {2, "white", "Set White Point", 255}}};

constexpr float kEdButton = 28.0f;

std::optional<ColorMode> ed_active_mode(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  return st->doc->mode;
}

// The top dialog's record when it is a Curves dialog.
const json::Object* ed_top_curves(const BrevantoApp& app) {
  // The pointer returned refers into the dialog list itself, so it holds only until that list or
  // the record's fields change.
  if (app.ui.dialogs.empty()) return nullptr;
  const json::Object& record = app.ui.dialogs.back().fields;
  const auto it = record.find("__adjust");
  if (it == record.end() || it->second.if_string() == nullptr || *it->second.if_string() != "curves") return nullptr;
  return &record;
}

// One eyedropper button: a 28-point square with the pipette (15 points) and the point's
// grey dot at its lower right corner; clicked only when enabled. `place` gets its rectangle.
bool ed_picker_button(ui::Ui& ui, const CurvePicker& p, bool enabled, bool selected, ui::Rect& place) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(ImVec2(kEdButton, kEdButton));
  const ui::Rect r{{at.x, at.y}, {at.x + kEdButton, at.y + kEdButton}};
  place = r;
  // Disabling covers the interaction alone, so the painting below applies the dimming itself
  // through fade.
  ImGui::BeginDisabled(!enabled);
  const ui::Response resp =
      ui.interact(r, ui::Id::from_salt("curve-picker").with(std::string_view(p.name)), ui::Sense::click_only());
  ImGui::EndDisabled();
  const std::string tip(i18n::t(p.tooltip));
  ui.report(resp, ui::Role::Button, tip, selected ? "selected" : "");
  const float fade = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
  auto faded = [fade](ui::Color32 c) {
    // Colour and alpha are scaled alike and rounded to nearest: at a fade of 0.5, 255 gives 127.5
    // + 0.5 = 128.
    auto f = [fade](std::uint8_t v) { return std::uint8_t(float(v) * fade + 0.5f); };
    return ui::Color32{f(c.r), f(c.g), f(c.b), f(c.a)};
  };
  ui::Painter paint = ui.paint();
  const ui::Color32 face = selected ? tk.accent_soft : (enabled && resp.hovered ? tk.control_hover : tk.control);
  paint.rect_filled(r, tk.radius_control, faded(face));
  paint.rect_stroke(r, tk.radius_control, 1.0f, faded(selected ? tk.accent_border : tk.control_border));
  icons::paint(paint, r, "pipette", faded(tk.icon), 15.0f);
  // A centre 5.5 points in from the corner and a radius of 3.5 leave 2 points between the dot and
  // the button's edges.
  const ui::Vec2 dot{r.max.x - 5.5f, r.max.y - 5.5f};
  paint.circle_filled(dot, 3.5f, faded(ui::Color32::opaque(p.dot, p.dot, p.dot)));
  paint.circle_stroke(dot, 3.5f, 1.0f, faded(tk.control_border));
  if (enabled && resp.hovered) {
    ctx.fonts().note_text(tip);
    ImGui::SetTooltip("%s", tip.c_str());
  }
  return enabled && resp.clicked;
}

}  // namespace

std::span<const CurvePicker> curve_pickers() { return kEdPickers; }

// An index outside 0..2 is refused in every mode, so a caller may pass one unchecked.
bool picker_available(ColorMode mode, int index) {
  if (mode == ColorMode::Rgb) return index >= 0 && index <= 2;
  if (mode == ColorMode::Grayscale) return index == 0 || index == 2;
  return false;
}

std::optional<int> armed_picker(const json::Object& record) {
  const auto it = record.find("__curvePicker");
  if (it == record.end() || it->second.if_string() == nullptr) return std::nullopt;
  for (const CurvePicker& p : kEdPickers)
    if (*it->second.if_string() == p.name) return p.index;
  return std::nullopt;
}

std::optional<int> eyedropper_row(ui::Ui& ui, ColorMode mode, std::optional<int> armed) {
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string caption(i18n::t("Eyedroppers:"));
  ui.ctx().fonts().note_text(caption);
  {
    // The caption, centred on the buttons' height.
    const ui::Vec2 size = ui::Painter::text_size(caption, 12.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(size.x, kEdButton));
    (void)ui.paint().text({at.x, at.y + (kEdButton - size.y) / 2.0f}, caption, 12.0f, tk.text);
  }
  std::optional<int> chosen;
  // The buttons' places, logged at debug level whenever they change: what the end-to-end
  // test reads, as the program exports no accessibility tree.
  std::string line = "curve eyedroppers";
  for (const CurvePicker& p : kEdPickers) {
    ImGui::SameLine(0.0f, 6.0f);
    ui::Rect place;
    // The place is filled for a dimmed button too, so the log line lists all three.
    if (ed_picker_button(ui, p, picker_available(mode, p.index), armed && *armed == p.index, place)) chosen = p.index;
    char at[96];
    // The name is copied into a std::string because %s needs terminated text, which a string_view
    // does not promise.
    std::snprintf(at, sizeof at, " %s %d,%d %dx%d", std::string(p.name).c_str(), int(std::lround(place.min.x)),
                  int(std::lround(place.min.y)), int(std::lround(place.width())), int(std::lround(place.height())));
    line += at;
  }
  // The last logged line is kept in the context's memory under a fixed id. It starts empty and the
  // new line never is, so the first frame logs, and later ones only when a button has moved.
  std::string& logged = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("curve-eyedroppers.log"));
  if (line != logged) {
    logged = line;
    logging::log(logging::Level::Debug, "brevanto_ui::adjust_dialog", line);
  }
  if (mode != ColorMode::Rgb && mode != ColorMode::Grayscale) {
    const std::string note(i18n::t("Unavailable in this color mode"));
    ui.ctx().fonts().note_text(note);
    const ui::Vec2 size = ui::Painter::text_size(note, 11.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(size.x, size.y));
    (void)ui.paint().text({at.x, at.y}, note, 11.0f, tk.text_secondary);
  }
  return chosen;
}

// Stricter than sample_at: in a mode that does not allow the armed eyedropper this is false, while
// sample_at answers true and uses up the press.
bool picker_armed(const BrevantoApp& app) {
  const json::Object* record = ed_top_curves(app);
  if (record == nullptr) return false;
  const std::optional<int> armed = armed_picker(*record);
  const std::optional<ColorMode> mode = ed_active_mode(app);
  return armed && mode && picker_available(*mode, *armed);
}

bool sample_at(BrevantoApp& app, double x, double y) {
  // 1. A Curves dialog on top with an eyedropper armed.
  const json::Object* record = ed_top_curves(app);
  if (record == nullptr) return false;
  const std::optional<int> armed = armed_picker(*record);
  if (!armed) return false;
  // 2. The parameters the sample starts from, and the dialog it belongs to.
  const auto base = record->find("__curvePickerBase");
  // A copy, since the record is rewritten below. Without a stored base the dialog's present
  // parameters serve, and step 7 stores them, so the next sample starts from the same curves and
  // not from this correction.
  const json::Value start = base != record->end() ? base->second : filter_dialog::params_of(*record);
  const std::uint64_t dialog = app.ui.dialogs.back().id;
  // 3. A mode the eyedropper works in.
  const std::optional<ColorMode> mode = ed_active_mode(app);
  if (!mode || !picker_available(*mode, *armed)) return true;
  // 4. The composite under the point (nothing off the canvas or where it is transparent).
  const std::optional<std::array<float, 3>> rgb = canvas::sample_color(app, "all", x, y);
  if (!rgb) return true;
  // 5, 6. The engine's curves for the colour; its refusal goes to the status line.
  const auto point = static_cast<adjust_params::EyedropperPoint>(*armed);
  const auto picked = adjust_params::curves_eyedropper(start, point, *rgb, *mode);
  if (!picked) {
    app.ui.status = picked.error().message();
    app.ui.status_is_error = true;
    return true;
  }
  // 7. Into the dialog, when it is still open: the base stays as it was.
  const json::Value params = adjust_params::to_params(*picked);
  // The dialog is looked up again by id, so the record pointer is not needed once the app has been
  // passed to sample_color.
  for (Dialog& d : app.ui.dialogs) {
    if (d.id != dialog) continue;
    d.fields.insert_or_assign("__curvePickerBase", start);
    if (const json::Object* o = params.if_object()) {
      // The old parameters go first, so a key the new curves lack does not linger. Keys beginning
      // with "__" stay, which keeps the dialog's kind, the armed eyedropper and the base just
      // stored.
      std::erase_if(d.fields, [](const auto& entry) { return !entry.first.starts_with("__"); });
      for (const auto& [key, value] : *o) d.fields.insert_or_assign(key, value);
    }
  }
  return true;
}

}  // namespace brevanto::interface::adjust_dialog
