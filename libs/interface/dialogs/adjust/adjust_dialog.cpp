#include "interface/dialogs/adjust/adjust_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <utility>

#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/dialogs/adjust/adjust_colors.hpp"
#include "interface/dialogs/adjust/adjust_editors.hpp"
#include "interface/dialogs/adjust/adjust_eyedroppers.hpp"
#include "interface/dialogs/adjust/gradient_presets.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/dialog_owner.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"
#include "interface/dialogs/adjust/tone.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_dialog {

namespace {

std::string_view adjust_dialog_kind(std::string_view command) {
  return command.starts_with(kCommandPrefix) ? command.substr(kCommandPrefix.size()) : std::string_view();
}

ColorMode adjust_dialog_mode(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  return st != nullptr ? st->doc->mode : ColorMode::Rgb;
}

std::array<float, 3> adjust_dialog_rgb(const std::array<float, 4>& c) { return {c[0], c[1], c[2]}; }

}  // namespace

bool has_dialog(std::string_view command) {
  return command.starts_with(kCommandPrefix) && adjust_editors::has_editor(adjust_dialog_kind(command));
}

std::optional<json::Object> record_for(const BrevantoApp& app, std::string_view command) {
  if (!has_dialog(command)) return std::nullopt;
  const CommandSpec* spec = find(command);
  if (spec == nullptr) return std::nullopt;
  const std::string_view kind = adjust_dialog_kind(command);
  const auto defaults = adjust_params::from_params(kind, json::Value(json::Object{}), std::nullopt, adjust_dialog_mode(app));
  if (!defaults) return std::nullopt;
  json::Object record{{"__command", std::string(command)},
                      {"__label", std::string(spec->label)},
                      {"__adjust", std::string(kind)},
                      {"__filter", true},
                      {"__preview", true}};
  const json::Value params = adjust_params::to_params(*defaults);
  if (const json::Object* o = params.if_object())
    for (const auto& [key, value] : *o) record.insert_or_assign(key, value);
  return record;
}

std::optional<std::uint64_t> open(BrevantoApp& app, std::string_view command) {
  std::optional<json::Object> record = record_for(app, command);
  if (!record) return std::nullopt;
  return app.ui.open_dialog(DialogKind::Command, std::move(*record));
}

namespace {

ui::Id editor_id(std::string_view kind) { return ui::Id::from_salt("adjust-dialog").with(kind); }

}  // namespace

void reset(ui::Context& ctx, json::Object& record) {
  const auto it = record.find("__adjust");
  if (it == record.end() || it->second.if_string() == nullptr || *it->second.if_string() != "colorBalance") return;
  json::Value params = filter_dialog::params_of(record);
  adjust_editors::reset_color_balance(ctx, editor_id("colorBalance"), params);
  if (const json::Object* o = params.if_object())
    for (const auto& [key, value] : *o) record.insert_or_assign(key, value);
}

bool owns(const json::Object& record) { return record.contains("__adjust"); }

adjust_editors::EditorCx editor_cx(BrevantoApp& app, std::string_view kind, const json::Value& params, ui::Id id,
                                   bool in_dialog) {
  const ColorMode mode = adjust_dialog_mode(app);
  adjust_editors::EditorCx cx;
  cx.id = id;
  cx.foreground = adjust_dialog_rgb(app.session->tool.foreground);
  cx.background = adjust_dialog_rgb(app.session->tool.background);
  cx.single_channel = app.session->active_state() != nullptr &&
                      (mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone);
  cx.in_dialog = in_dialog;
  // Levels, Curves and Threshold show the target layer's own histograms, in the channel
  // model of the parameters (CMYK with "cyan" or "black", Lab with "a", else RGB or grey).
  if (const DocState* st = app.session->active_state();
      st != nullptr && st->active_layer && (kind == "levels" || kind == "curves" || kind == "threshold")) {
    const std::uint8_t model = params.find("cyan") != nullptr || params.find("black") != nullptr ? 1
                               : params.find("a") != nullptr                                     ? 2
                                                                                                  : 0;
    const std::shared_ptr<const tone::Histograms> h = tone::histograms(app, true, st->active_layer->value, model);
    cx.histograms = std::shared_ptr<const adjust_editors::Histograms>(h, &h->channels);
  }
  cx.gradient_tracks = app.session->prefs->interface.dynamic_color_sliders;
  if (kind == "gradientMap") cx.gradient_presets = adjust_editors::library_gradient_presets(*app.session);
  return cx;
}

void body(BrevantoApp& app, ui::Ui& ui, json::Object& record) {
  ui::Context& ctx = ui.ctx();
  std::string kind;
  if (const auto it = record.find("__adjust"); it != record.end() && it->second.is_string())
    kind = *it->second.if_string();
  const ColorMode mode = adjust_dialog_mode(app);
  // Curves: the eyedropper row. Choosing another eyedropper arms it on the current values.
  if (kind == "curves") {
    const std::optional<int> armed = armed_picker(record);
    if (const std::optional<int> chosen = eyedropper_row(ui, mode, armed); chosen && chosen != armed) {
      record.insert_or_assign("__curvePicker", std::string(curve_pickers()[std::size_t(*chosen)].name));
      record.insert_or_assign("__curvePickerBase", filter_dialog::params_of(record));
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
  }
  json::Value params = filter_dialog::params_of(record);
  const adjust_editors::EditorCx cx = editor_cx(app, kind, params, editor_id(kind), true);
  // The first value field takes the keyboard in the first frame the dialog is shown (not
  // the frame in which the toolkit only measures it), so that a value can be typed at once.
  // The window asks the system for text input only in the frame after a field opened its
  // editor: that frame is drawn at once, or the first key typed would find no text input.
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const bool shown = window->HiddenFramesCannotSkipItems == 0 && window->HiddenFramesCanSkipItems == 0;
  bool& focused = ctx.memory().temp_or_default<bool>(ui::Id::from_salt("adjust-dialog.focused").with(std::uint64_t{window->ID}));
  if (shown && !focused) {
    focused = true;
    widgets::focus_first_field(ctx, true);
    ctx.request_repaint();
  } else if (!focused) {
    // Measured but not yet shown: what is typed meanwhile waits for the field.
    ctx.hold_keyboard();
    ctx.request_repaint();
  }
  const adjust_editors::Edit edit = adjust_editors::editor(ui, kind, params, cx);
  widgets::focus_first_field(ctx, false);
  if (edit.changed && params.is_object()) {
    // The editor's object replaces the visible fields whole: keys it dropped go too.
    std::erase_if(record, [](const auto& entry) { return !entry.first.starts_with("__"); });
    for (const auto& [key, value] : *params.if_object()) record.insert_or_assign(key, value);
    // An armed eyedropper builds on the edited values.
    if (armed_picker(record)) record.insert_or_assign("__curvePickerBase", filter_dialog::params_of(record));
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const auto stored = record.find("__preview");
  const bool on = stored == record.end() || stored->second.if_bool() == nullptr || *stored->second.if_bool();
  bool now = on;
  (void)widgets::checkbox(ui, now, "Preview");
  if (now != on) record.insert_or_assign("__preview", json::Value(now));
}

dialogs::Owner owner() {
  return {"adjust", owns, [](BrevantoApp& app, ui::Ui& u, json::Object& record, bool) {
            body(app, u, record);
            return std::optional<dialogs::Outcome>();
          }};
}

}  // namespace brevanto::interface::adjust_dialog
