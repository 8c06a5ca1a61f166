/*
 * Draws the layer style dialog for one frame: a list of effects on the left and, on the right, the
 * page for whatever the list has selected. All state lives in the JSON object `fields`, which
 * body() hands on to the list and the pages; they read their values from it and write edits back
 * into it, so nothing is kept here between frames except the handle a Blend If drag holds, which
 * sits in the ui's temporary memory. body() validates the fields first, then draws the list, and
 * only then reads the selection, so a click in the list changes the page in the same frame.
 * Presets, defaults and new styles go through the session and app.run, and their results are
 * copied back into the fields.
 */
#include "interface/dialogs/layer_style/layer_style_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands/params/effect_params.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "engine/presets/styles.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/layer_style/contour/contour_editor.hpp"
#include "interface/dialogs/layer_style/contour/contour_model.hpp"
#include "interface/dialogs/layer_style/contour/contour_row.hpp"
#include "interface/kit/tokens.hpp"
#include "color/blend.hpp"
#include "doc/effects/effects.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "interface/kit/thumbnails/style_texture.hpp"
#include "interface/kit/widgets/angle_dial.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/painter.hpp"
#include "shell/logging/logging.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::layer_style {

namespace {

namespace engine_style = ::brevanto::layer_style;
using V = json::Value;

// The dialog's columns: the effect list (190 wide, effect_list), the divider between the
// columns and the page.
constexpr float kListWidth = 190.0f, kDividerWidth = 9.0f, kDividerHeight = 330.0f, kPageWidth = 330.0f;

// Returns a pointer to the value held inside `o`, or null when the key is absent. Treat the
// pointer as good only until `o` is next changed.
const json::Value* at(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it != o.end() ? &it->second : nullptr;
}
// A value of another type counts like a missing one, so a number under `key` gives the fallback
// and is not converted to text.
std::string text_or(const json::Object& o, std::string_view key, std::string_view fallback) {
  const json::Value* v = at(o, key);
  return v != nullptr && v->is_string() ? *v->if_string() : std::string(fallback);
}

// Logs the rectangle of the item ImGui submitted last, so the call has to follow its widget
// directly. Any item drawn in between would be logged under this name instead.
void place(ui::Ui& ui, std::string_view what) {
  color_dialogs::log_place(ui.ctx(), "layer style: " + std::string(what),
                           {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                            {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
}

// A kind with no index comes back as its own key, so the caller gets some text for an unknown kind
// too.
std::string kind_label(std::string_view kind) {
  const auto index = engine_style::kind_index(kind);
  return index ? std::string(engine_style::kDisplayNames[*index]) : std::string(kind);
}

// The value a control shows: the instance's parameter, else the kind's default.
json::Value shown(const json::Object& params, const json::Object& defaults, std::string_view key) {
  // Presence decides here, not type: a parameter that is there but null or of the wrong type still
  // hides the default. Callers therefore check the type again and bring their own fallback. A key
  // found in neither object gives an empty value.
  if (const json::Value* v = at(params, key)) return *v;
  if (const json::Value* v = at(defaults, key)) return *v;
  return V();
}
// Besides missing or non-numeric values, NaN and infinity also give the fallback, so a slider or
// dial is not handed a non-finite position. The fallback itself is returned unchecked.
float number_of(const json::Value& v, float fallback) {
  const json::Number* n = v.if_number();
  const float f = n != nullptr ? static_cast<float>(n->as_f64()) : fallback;
  return std::isfinite(f) ? f : fallback;
}

// True when the user picked something this frame. The pick arrives through `current`, which
// callers store only after a true return.
template <class Options>
bool text_dropdown(ui::Ui& ui, std::string_view salt, std::string& current, const Options& options, float width) {
  return !widgets::dropdown_with(ui, salt, current, options, false, width).changes.empty();
}

// One control of an effect page; writes through set_param.
void control(BrevantoApp&, ui::Ui& ui, json::Object& fields, const std::string& id, const json::Object& params,
             const json::Object& defaults, const EffectParamSpec& s) {
  // The dropdown salts below are fixed words such as "blend" and "choice", so two parameters of
  // one kind on a page would share them. Pushing the key gives each parameter its own ImGui ID
  // scope. Each case must leave with `break`, not `return`, so that the PopID at the end runs.
  ImGui::PushID(std::string(s.key).c_str());
  const json::Value value = shown(params, defaults, s.key);
  const std::string label(i18n::t(s.label));
  switch (s.kind) {
    case ParamKind::Slider: {
      float v = number_of(value, s.min);
      const ui::Response r = widgets::slider_row_with(ui, label, v, widgets::Range{s.min, s.max}, s.unit, {}, {});
      // The slider's own track, where a drag moves the value.
      color_dialogs::log_place(ui.ctx(), "layer style: " + std::string(s.label), r.rect);
      // Values are stored as whole numbers: dragging to 37.6 stores 38. The write happens only on
      // a change, so a fractional value that was loaded stays as it is until the user moves the
      // slider.
      if (r.changed) set_param(fields, id, s.key, V(static_cast<double>(std::round(v))));
      break;
    }
    case ParamKind::Angle: {
      // The dial has a fixed range of -180 to 180 and starts at 0 without a usable value; unlike
      // the slider it ignores the spec's min and max.
      float v = number_of(value, 0.0f);
      const ui::Response r = widgets::angle_dial::angle_dial_row(ui, label, v, widgets::Range{-180.0f, 180.0f});
      color_dialogs::log_place(ui.ctx(), "layer style: " + std::string(s.label), r.rect);
      if (r.changed) set_param(fields, id, s.key, V(static_cast<double>(std::round(v))));
      break;
    }
    case ParamKind::Colour: {
      // Black is the fallback twice over: for a value that is no string, and through value_or for
      // a string that parse_hex can't read.
      const auto rgb = color_picker_ui::parse_hex(value.is_string() ? *value.if_string() : std::string("#000000"));
      const auto c = rgb.value_or(color_picker_ui::Rgb{0, 0, 0});
      widgets::text_item(ui, label, 13.0f, Tokens::get(ui.ctx()).text_secondary);
      ImGui::SameLine();
      const ui::Response r = widgets::color_swatch_button(
          ui,
          ui::Color32::opaque(color_picker_ui::channel_byte(c[0]), color_picker_ui::channel_byte(c[1]),
                              color_picker_ui::channel_byte(c[2])),
          label);
      place(ui, std::string(s.label) + " swatch");
      // The click changes no colour. It leaves a request in the fields that names the effect and
      // the parameter, for the code that opens the picker to find.
      if (r.clicked)
        fields.insert_or_assign("__openColorPicker", V(json::Object{{"effect", V(id)}, {"field", V(s.key)}}));
      break;
    }
    case ParamKind::BlendMode: {
      std::string current = value.is_string() ? *value.if_string() : std::string("Normal");
      // In each pair the first part is the value that gets stored and the second the text for the
      // list. Here both are the same blend label.
      std::vector<std::pair<std::string, std::string_view>> options;
      for (std::string_view b : kBlendLabels) options.emplace_back(std::string(b), b);
      widgets::text_item(ui, label, 13.0f, Tokens::get(ui.ctx()).text_secondary);
      if (text_dropdown(ui, "blend", current, options, 170.0f)) set_param(fields, id, s.key, V(current));
      break;
    }
    case ParamKind::Choice: {
      // Without a stored string the first option is shown, but it is not written to the fields
      // until the user picks something. The empty check protects the options[0] access when a spec
      // lists none.
      std::string current = value.is_string() ? *value.if_string() : std::string(s.options.empty() ? "" : s.options[0].value);
      std::vector<std::pair<std::string, std::string_view>> options;
      for (const ParamOption& o : s.options) options.emplace_back(std::string(o.value), o.label);
      widgets::text_item(ui, label, 13.0f, Tokens::get(ui.ctx()).text_secondary);
      if (text_dropdown(ui, "choice", current, options, 170.0f)) set_param(fields, id, s.key, V(current));
      break;
    }
    case ParamKind::Checkbox: {
      // A missing or non-boolean value shows as unchecked.
      bool on = value.if_bool() != nullptr && *value.if_bool();
      if (widgets::checkbox(ui, on, s.label).clicked) set_param(fields, id, s.key, V(on));
      break;
    }
    case ParamKind::Pattern: {
      std::vector<std::pair<std::string, std::string>> options;
      // The list comes from the fields as arrays of exactly two strings, the stored reference
      // first and its label second. Entries of another shape are skipped.
      if (const json::Value* list = at(fields, "patternList"); list != nullptr && list->is_array())
        for (const json::Value& p : *list->if_array())
          if (const json::Array* pair = p.if_array(); pair != nullptr && pair->size() == 2 && (*pair)[0].is_string() &&
                                                      (*pair)[1].is_string())
            options.emplace_back(*(*pair)[0].if_string(), *(*pair)[1].if_string());
      widgets::text_item(ui, label, 13.0f, Tokens::get(ui.ctx()).text_secondary);
      // With nothing to choose from, the stored reference is left untouched and only the note is
      // drawn.
      if (options.empty()) {
        widgets::text_item(ui, i18n::t("No patterns"), 13.0f, Tokens::get(ui.ctx()).text_faint);
        break;
      }
      std::string current = value.is_string() ? *value.if_string() : std::string();
      if (current.empty()) {
        // An empty reference takes the first listed pattern at once.
        current = options.front().first;
        // This write happens just by drawing the page, without a click. On the next frame the
        // reference is no longer empty, so it runs once per instance. A value that is no string
        // counts as empty here, while a non-empty reference that isn't in the list is kept.
        set_param(fields, id, s.key, V(current));
      }
      if (text_dropdown(ui, "pattern", current, options, 170.0f)) set_param(fields, id, s.key, V(current));
      break;
    }
    case ParamKind::Contour: {
      // The row works on the instance's parameters over the kind's defaults.
      json::Object work = defaults;
      // The defaults go in first so the instance's own values win: defaults {a: 1, b: 2} with
      // params {b: 5} give {a: 1, b: 5}. `work` is a local copy that ends with this case, so an
      // edit lasts only if it goes into `fields` under `id`.
      for (const auto& [k, v] : params) work.insert_or_assign(k, v);
      contour::row(ui, s.label, Tokens::get(ui.ctx()), work, s.key, fields, id, s.anti_alias);
      break;
    }
  }
  ImGui::PopID();
}

// The effect page below the title row. A selected id that names no instance, or an instance
// of no known kind, draws no controls and its default buttons disabled.
void effect_page(BrevantoApp& app, ui::Ui& ui, json::Object& fields, const std::string& id) {
  const json::Object* inst = entry(fields, id);
  const std::string kind = inst != nullptr ? text_or(*inst, "kind", "") : std::string();
  const bool known = inst != nullptr && engine_style::kind_index(kind).has_value();
  // The object is kept in a local because `defaults` below refers into it, and it must live as
  // long as the controls are drawn.
  const json::Value defaults_value = known ? engine_style::effect_defaults(kind) : json::Value(json::Object{});
  const json::Object no_defaults;
  const json::Object& defaults = defaults_value.is_object() ? *defaults_value.if_object() : no_defaults;
  const json::Value* params_value = inst != nullptr ? at(*inst, "params") : nullptr;
  // Parameters that are there but no object: nothing more below the title row.
  if (params_value != nullptr && !params_value->is_object()) return;
  // A copy on purpose: the controls write into `fields` while this loop is still reading
  // parameters. All rows of one frame therefore show the values from its start, and an edit
  // appears in them on the next frame.
  const json::Object params = params_value != nullptr ? *params_value->if_object() : json::Object{};
  if (known)
    for (const EffectParamSpec& s : spec(kind)) {
    // The bevel's contour rows count only while its contour is on.
    if (kind == "bevelEmboss" && (s.key == "contourName" || s.key == "contourRange")) {
      // The lookup goes through shown(), so an instance that doesn't store "contour" follows its
      // kind's default. A value that is no boolean counts as off and hides both rows.
      const json::Value on = shown(params, defaults, "contour");
      if (on.if_bool() == nullptr || !*on.if_bool()) continue;
    }
    control(app, ui, fields, id, params, defaults, s);
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::BeginDisabled(!known);
  const bool reset = widgets::button_impl_h(ui, i18n::t("Reset to Default"), std::nullopt, Tokens::get(ui.ctx()).control,
                                           Tokens::get(ui.ctx()).text, false, 130.0f)
                         .clicked;
  place(ui, "Reset to Default");
  if (reset) {
    // The returned defaults replace the whole "params" object, including any edit a control made
    // earlier in this frame. The instance is looked up again for writing, since `inst` is
    // read-only and dates from before the controls ran. If the command fails or returns no object,
    // the instance stays as it is.
    CommandResult r = app.run("layer.layerStyle.defaultFor", V(json::Object{{"kind", V(kind)}}));
    if (r && r->find("params") != nullptr && r->find("params")->is_object())
      if (json::Object* live = entry_mut(fields, id)) live->insert_or_assign("params", *r->find("params"));
  }
  ImGui::SameLine();
  const bool make = widgets::button_impl_h(ui, i18n::t("Make Default"), std::nullopt, Tokens::get(ui.ctx()).control,
                                          Tokens::get(ui.ctx()).text, false, 110.0f)
                        .clicked;
  place(ui, "Make Default");
  ImGui::EndDisabled();
  if (make) {
    // An instance may store only some of its parameters, so they are laid over the old defaults
    // and a complete set is sent. Otherwise the new default could lack the values the instance
    // never stored. The log line is written only when the command succeeds.
    json::Object full = defaults;
    for (const auto& [k, v] : params) full.insert_or_assign(k, v);
    const json::Value sent(json::Object{{"kind", V(kind)}, {"params", V(std::move(full))}});
    if (app.run("layer.layerStyle.makeDefault", sent))
      logging::log(logging::Level::Info, "brevanto_ui::dialogs", "dialog runs layer.layerStyle.makeDefault " + json::write_compact(sent));
  }
}

// One Blend If split slider of `entry`'s key: the grey bar, the two handle pairs, and a drag
// that moves a pair (or with Alt one handle) keeping b0 ≤ b1 ≤ w0 ≤ w1.
void split_slider(ui::Ui& ui, json::Object& entry, std::string_view key, std::string_view label) {
  const Tokens tk = Tokens::get(ui.ctx());
  const json::Value* stored = at(entry, key);
  // The four values are, in order, b0, b1, w0 and w1 on a scale of 0 to 255: the black pair first,
  // then the white pair. The text, the drag and the handle colours below all rely on that order.
  std::array<int, 4> v = blend_if_values(stored != nullptr ? *stored : V());
  // A pair whose handles stand together reads as one number, a split pair as two: {0, 0, 200, 255}
  // gives "0" and then "200 / 255".
  auto part = [](int lo, int hi) { return lo == hi ? std::to_string(lo) : std::to_string(lo) + " / " + std::to_string(hi); };
  widgets::text_item(ui, std::string(i18n::t(label)) + "  " + part(v[0], v[1]) + "    " + part(v[2], v[3]), 13.0f, tk.text_secondary);
  const ui::Rect avail = ui.available_rect();
  // The strip follows the column's width but stays between 120 and 320, so in a column narrower
  // than 120 it runs past the edge.
  const float w = std::clamp(avail.width(), 120.0f, 320.0f);
  const ui::Rect strip = ui::Rect::from_min_size(avail.min, {w, 26.0f});
  // Only reserves the room in ImGui's layout. The pointer is handled by ui.interact on the same
  // rectangle, under an id of its own.
  ImGui::ItemSize(ImVec2(w, 26.0f));
  // The key is part of the id because two of these sliders stand under one another. Without it
  // they would share their drag state and the remembered handle.
  const ui::Id id = ui.make_id("blendIf").with(std::hash<std::string_view>{}(key));
  const ui::Response r = ui.interact(strip, id, ui::Sense::click_and_drag());
  color_dialogs::log_place(ui.ctx(), "layer style: blend if " + std::string(key), strip);
  // The bar is inset by 6 on both sides so that the 5 wide handles at 0 and 255 still lie inside
  // the strip and can be grabbed there.
  const ui::Rect bar = ui::Rect::from_min_size({strip.min.x + 6.0f, strip.min.y}, {w - 12.0f, 12.0f});
  auto value_at = [&](float x) {
    // Maps a pointer position to a value: on a bar 308 wide, 154 from its left edge is 0.5 * 255 =
    // 127.5, which rounds to 128. Positions beyond the ends clamp to 0 or 255, so a drag may leave
    // the bar.
    const double t = (x - bar.min.x) / std::max(bar.width(), 1.0f) * 255.0;
    return std::clamp(static_cast<int>(std::round(t)), 0, 255);
  };
  if (r.drag_started && r.interact_pointer_pos) {
    // The handle is chosen once, when the drag starts, and remembered in the ui's temporary
    // memory. Choosing again on each frame could make the drag jump to another handle as the
    // pointer passes it. The position goes in unrounded and unclamped.
    const double at_value = (r.interact_pointer_pos->x - bar.min.x) / std::max(bar.width(), 1.0f) * 255.0;
    ui.ctx().memory().insert_temp(id.with("handle"), blend_if_grab(v, at_value));
  }
  if (r.dragged && r.interact_pointer_pos)
    if (const std::size_t* k = ui.ctx().memory().get_temp<std::size_t>(id.with("handle"))) {
      // Alt is read on each frame of the drag, so pressing or releasing it takes effect midway.
      // The entry is written only when a value really moved.
      const std::array<int, 4> moved = blend_if_drag(v, *k, value_at(r.interact_pointer_pos->x), ImGui::GetIO().KeyAlt);
      if (moved != v) {
        // The handles drawn below use `v`, so they follow the pointer in this frame. The numbers
        // above were already drawn and catch up on the next one.
        v = moved;
        entry.insert_or_assign(std::string(key), V(json::Array{V(v[0]), V(v[1]), V(v[2]), V(v[3])}));
      }
    }
  ui::Painter paint = ui.paint();
  for (int i = 0; i < 32; ++i) {
    // Each of the 32 steps takes the grey of its middle: the first is 0.5 * 255 / 32, cut to 3,
    // and the last 31.5 * 255 / 32, cut to 251.
    const auto g = static_cast<std::uint8_t>(std::min(255.0, (i + 0.5) * 255.0 / 32.0));
    const float x0 = bar.min.x + bar.width() * float(i) / 32.0f, x1 = bar.min.x + bar.width() * float(i + 1) / 32.0f;
    paint.rect_filled({{x0, bar.min.y}, {x1, bar.max.y}}, 0.0f, ui::Color32::opaque(g, g, g));
  }
  // The first two handles are dark and the last two light, matching the black and white pairs.
  // Handles with equal values are drawn on top of each other and look like one.
  for (std::size_t i = 0; i < 4; ++i) {
    const float x = bar.min.x + bar.width() * float(v[i]) / 255.0f;
    const ui::Color32 fill = i < 2 ? ui::Color32::opaque(0x14, 0x14, 0x14) : ui::Color32::opaque(0xf0, 0xf0, 0xf0);
    paint.rect_filled({{x - 2.5f, bar.max.y + 1.0f}, {x + 2.5f, bar.max.y + 11.0f}}, 0.0f, fill);
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
}

// Edits a copy of the blending options and stores it whole at the end. Code added in between must
// change `options`, since anything written straight to that key in `fields` would be overwritten
// by the last line. Options that are missing or no object leave the page empty.
void blending_page(ui::Ui& ui, json::Object& fields) {
  const Tokens tk = Tokens::get(ui.ctx());
  const json::Value* b = at(fields, kBlendingKey);
  if (b == nullptr || !b->is_object()) return;
  json::Object options = *b->if_object();
  widgets::section_label(ui, i18n::t("General Blending"));
  for (const EffectParamSpec& s : spec("blendingOptions")) {
    ImGui::PushID(std::string(s.key).c_str());
    const json::Value* v = at(options, s.key);
    // Only two sorts of control exist here: a spec that is no slider is drawn as a blend mode
    // dropdown, whatever its kind says. A new kind in this spec needs a branch of its own.
    if (s.kind == ParamKind::Slider) {
      float f = v != nullptr ? number_of(*v, 100.0f) : 100.0f;
      if (widgets::slider_row_with(ui, i18n::t(s.label), f, widgets::Range{s.min, s.max}, s.unit, {}, {}).changed)
        options.insert_or_assign(std::string(s.key), V(static_cast<double>(std::round(f))));
    } else {
      std::string current = v != nullptr && v->is_string() ? *v->if_string() : std::string("Normal");
      std::vector<std::pair<std::string, std::string_view>> list;
      for (std::string_view l : kBlendLabels) list.emplace_back(std::string(l), l);
      widgets::text_item(ui, i18n::t(s.label), 13.0f, tk.text_secondary);
      if (text_dropdown(ui, "fx-blend-blendingOptions", current, list, 150.0f))
        options.insert_or_assign(std::string(s.key), V(current));
    }
    ImGui::PopID();
  }
  widgets::hairline(ui);
  widgets::section_label(ui, i18n::t("Advanced Blending"));
  // The channels that take part.
  std::vector<std::string> names;
  if (const json::Value* n = at(fields, "channelNames"); n != nullptr && n->is_array())
    for (const json::Value& name : *n->if_array())
      if (name.is_string()) names.push_back(*name.if_string());
  // Without usable channel names the page assumes three channels, which also sets how many
  // checkboxes appear.
  if (names.empty()) names = {"R", "G", "B"};
  json::Array channels = at(options, "channels") != nullptr && at(options, "channels")->is_array()
                             ? *at(options, "channels")->if_array()
                             : json::Array{};
  // Makes the flags match the names one to one: a stored [false] with R, G and B becomes [false,
  // true, true], and surplus flags are cut off. The adjusted array is stored only if a box is
  // clicked.
  channels.resize(names.size(), V(true));
  bool channels_changed = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // Anything but an explicit false counts as on, so an odd value doesn't switch a channel off.
    bool on = channels[i].if_bool() == nullptr || *channels[i].if_bool();
    if (i > 0) ImGui::SameLine();
    if (widgets::checkbox(ui, on, names[i]).clicked) {
      channels[i] = V(on);
      channels_changed = true;
    }
    ImGui::PopID();
  }
  if (channels_changed) options.insert_or_assign("channels", V(std::move(channels)));
  std::string knockout = at(options, "knockout") != nullptr && at(options, "knockout")->is_string()
                             ? *at(options, "knockout")->if_string()
                             : std::string("none");
  const std::vector<std::pair<std::string, std::string_view>> knockouts{
      {"none", "None"}, {"shallow", "Shallow"}, {"deep", "Deep"}};
  widgets::text_item(ui, i18n::t("Knockout"), 13.0f, tk.text_secondary);
  if (text_dropdown(ui, "fx-knockout", knockout, knockouts, 150.0f)) options.insert_or_assign("knockout", V(knockout));
  // Each row holds the stored key, the label, and the state shown when the key is missing or no
  // boolean. That state is only displayed; the key is written once its box is clicked.
  const std::array<std::tuple<std::string_view, std::string_view, bool>, 5> flags{{
      {"blendInteriorEffectsAsGroup", "Blend Interior Effects as Group", false},
      {"blendClippedLayersAsGroup", "Blend Clipped Layers as Group", true},
      {"transparencyShapesLayer", "Transparency Shapes Layer", true},
      {"layerMaskHidesEffects", "Layer Mask Hides Effects", false},
      {"vectorMaskHidesEffects", "Vector Mask Hides Effects", false},
  }};
  for (const auto& [key, label, fallback] : flags) {
    const json::Value* v = at(options, key);
    bool on = v != nullptr && v->if_bool() != nullptr ? *v->if_bool() : fallback;
    if (widgets::checkbox(ui, on, label).clicked) options.insert_or_assign(std::string(key), V(on));
  }
  widgets::hairline(ui);
  // Blend If.
  if (json::Value* list = options.contains("blendIf") ? &options["blendIf"] : nullptr;
      list != nullptr && list->is_array() && !list->if_array()->empty()) {
    json::Array& entries = *list->if_array();
    std::size_t channel = 0;
    // Only a non-negative integer is accepted as the channel; a negative or fractional number, or
    // another type, leaves channel 0.
    if (const json::Value* c = at(options, "blendIfChannel"); c != nullptr && c->if_number() != nullptr &&
                                                             c->if_number()->kind() == json::Number::Kind::PosInt)
      channel = static_cast<std::size_t>(*c->if_number()->as_u64());
    // A channel saved for a longer list falls back to the last entry. The subtraction can't wrap,
    // because the condition above lets only a non-empty list in.
    channel = std::min(channel, entries.size() - 1);
    std::vector<std::pair<std::size_t, std::string>> choices;
    // With as many entries as names, they are labelled one to one. Otherwise the first is "Gray"
    // and the names follow one place later: four entries with R, G and B read Gray, R, G, B.
    // Entries beyond the names get an empty label.
    for (std::size_t i = 0; i < entries.size(); ++i)
      choices.emplace_back(i, entries.size() == names.size() ? names[i] : i == 0 ? std::string("Gray")
                                                                      : i - 1 < names.size() ? names[i - 1]
                                                                                             : std::string());
    widgets::text_item(ui, i18n::t("Blend If:"), 13.0f, tk.text_secondary);
    // The pick goes into a separate variable, so the sliders below still edit the old channel in
    // this frame and switch on the next.
    std::size_t chosen = channel;
    if (!widgets::dropdown_with(ui, "fx-blendingOptions-blendIf", chosen, choices, false, 110.0f).changes.empty())
      options.insert_or_assign("blendIfChannel", V(chosen));
    // The sliders write straight into the entry inside the `options` copy, which the last line of
    // the function stores. An entry that is no object gets no sliders.
    if (json::Object* entry = entries[channel].if_object()) {
      split_slider(ui, *entry, "thisLayer", "This Layer:");
      split_slider(ui, *entry, "underlying", "Underlying Layer:");
    }
  }
  // Runs on each frame, edited or not, and is the only way the changes made on this page reach the
  // fields.
  fields.insert_or_assign(std::string(kBlendingKey), V(std::move(options)));
}

// Offers the saved presets and a button that saves the current settings as a new one. A click on a
// preset is only noted while the swatches are drawn and applied once the scroll area is closed.
void styles_page(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  widgets::text_item(ui, i18n::t("Styles"), 14.0f, Tokens::get(ui.ctx()).text, true);
  ImGui::SameLine();
  if (widgets::button_impl_h(ui, i18n::t("New Style…"), std::nullopt, Tokens::get(ui.ctx()).control,
                             Tokens::get(ui.ctx()).text, false, 100.0f)
          .clicked)
    if (CommandResult r = app.run("style.presets.new", new_style_params(fields))) {
      const json::Value* name = r->find("name");
      // The fallback name serves only the status message. When the command fails this block is
      // skipped and the status keeps its earlier text.
      const std::string shown = name != nullptr && name->is_string() ? *name->if_string() : std::string("Style");
      app.ui.status = i18n::fmt(i18n::t("Style {name} saved"), {{"name", shown}});
      app.ui.status_is_error = false;
    }
  // The groups in a scroll area at most 340 high, each preset a 32 x 32 swatch of its
  // thumbnail, wrapping to the available width with 4 x 4 spacing.
  std::optional<std::string> clicked;
  // ImGui adds its own item spacing after this item, so it is subtracted here to make the two come
  // to 8 together.
  ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
  const Tokens tk = Tokens::get(ui.ctx());
  const auto groups = presets::styles::groups_of(*app.session);
  ImGui::BeginChild("layer-style-presets", ImVec2(0.0f, 340.0f), false);
  {
    // BeginChild has switched ImGui to the child window, so a second Ui is bound to that window.
    // Swatches placed through the outer `ui` would use the wrong window and not scroll with the
    // list.
    ui::Ui area(ui.ctx(), ImGui::GetCurrentWindow());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    std::size_t g = 0;
    for (const auto& group : groups) {
      ImGui::PushID(static_cast<int>(g++));
      widgets::text_item(area, group.name, 12.0f, tk.text_secondary);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 1.0f);  // a gap of 3 below the name
      // Measured at the start of the group, where the cursor stands at the left edge, so it holds
      // for all the group's rows.
      const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
      std::size_t i = 0;
      for (const auto& preset : group.items) {
        ImGui::PushID(static_cast<int>(i));
        // SameLine first moves the cursor to where the next swatch would go, and NewLine takes
        // that back if it doesn't fit. With 100 available, swatches start at 0 and 36; the third
        // would run from 72 to 104 and so wraps.
        if (i > 0) {
          ImGui::SameLine();
          if (ImGui::GetCursorScreenPos().x + 32.0f > right) ImGui::NewLine();
        }
        const ui::Response r = area.allocate(ui::Vec2{32.0f, 32.0f}, ui::Sense::click_only());
        ui::Painter paint = area.paint();
        // A texture of 0 means there is no thumbnail to draw. The swatch then shows just its
        // border and can still be clicked.
        if (const std::uint64_t tex = preset_panels::style_texture(*app.session, area.ctx(), preset); tex != 0)
          paint.image_rounded(tex, r.rect, ui::Vec2{0, 0}, ui::Vec2{1, 1}, ui::Color32{255, 255, 255, 255}, 0.0f);
        if (r.hovered)
          paint.rect_stroke(r.rect, 2.0f, 1.5f, tk.accent);
        else
          paint.rect_stroke(r.rect, 2.0f, 1.0f, tk.control_border);
        if (r.hovered) ImGui::SetTooltip("%s", preset.name.c_str());
        color_dialogs::log_place(area.ctx(), "layer style: preset " + preset.name, r.rect);
        if (r.clicked) clicked = preset.name;
        ImGui::PopID();
        ++i;
      }
      ImGui::Dummy(ImVec2(0.0f, 10.0f - 4.0f));
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  // Child, style and ID scopes are all closed by now, so the early returns from here on can't
  // leave ImGui's stacks unbalanced.
  if (!clicked) return;
  auto found = presets::styles::find_style(*app.session, V(*clicked), std::nullopt, "layer.layerStyle.replace");
  if (!found) return;
  // A pending global light wins as soon as its key exists: if it is there but no number, the angle
  // is 120 and "globalLight" is not consulted. Without the key, "globalLight" is used if it is a
  // number, else 120.
  float angle = 120.0f;
  if (const json::Value* p = at(fields, "pendingGlobalLight"))
    angle = p->is_number() ? static_cast<float>(p->if_number()->as_f64()) : 120.0f;
  else if (const json::Value* g = at(fields, "globalLight"); g != nullptr && g->is_number())
    angle = static_cast<float>(g->if_number()->as_f64());
  json::Array list;
  // The new instances are numbered from fx1 in the style's order, so a style with two effects
  // gives fx1 and fx2. Restarting the count is possible because the list replaces the old effects
  // entirely.
  std::size_t n = 1;
  for (const effects::Effect& e : (*found)->effects)
    list.push_back(V(json::Object{{"id", V("fx" + std::to_string(n++))},
                                  {"kind", V(engine_style::kind_of(e))},
                                  {"on", V(e.enabled())},
                                  {"params", V(values_of(e, angle))},
                                  {"fx", stored_form(e)}}));
  fields.insert_or_assign("effects", V(std::move(list)));
  // Blend mode and fill opacity are written only if the style carries them; otherwise the dialog
  // keeps its current ones. The opacity is a fraction in the style and a whole percentage here, so
  // 0.5 becomes 50.
  if ((*found)->blend) set_param(fields, "blendingOptions", "blend", V(label((*(*found)->blend))));
  if ((*found)->fill_opacity)
    set_param(fields, "blendingOptions", "fillOpacity", V(static_cast<double>(std::round(*(*found)->fill_opacity * 100.0f))));
}

// The theme's hover fill with every channel halved, for a hovered row.
ui::Color32 half(ui::Color32 c) {
  // Rounds up, so 255 becomes 128 and 1 stays 1. The sum is computed as an int, so 255 + 1 doesn't
  // wrap to 0.
  auto h = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 1) / 2); };
  return ui::Color32{h(c.r), h(c.g), h(c.b), h(c.a)};
}

// A 14 x 14 checkbox square: filled with the accent and a white check when on, outlined in
// the muted text colour when off.
void list_checkbox(ui::Painter& paint, ui::Rect sq, bool on, const Tokens& tk) {
  if (!on) {
    // The inset of 0.75 is half the stroke's width, which keeps the outline inside the square.
    paint.rect_stroke({{sq.min.x + 0.75f, sq.min.y + 0.75f}, {sq.max.x - 0.75f, sq.max.y - 0.75f}}, 2.0f, 1.5f, tk.text_faint);
    return;
  }
  paint.rect_filled(sq, 2.0f, tk.accent);
  const ui::Vec2 c = sq.center();
  // The three corners of the check mark: in a square from 0 to 14 they are (3, 7.5), (6, 10.5) and
  // (11, 3.5), with both lines meeting at the second.
  const ui::Vec2 a{sq.min.x + 3.0f, c.y + 0.5f}, b{c.x - 1.0f, sq.max.y - 3.5f}, e{sq.max.x - 3.0f, sq.min.y + 3.5f};
  const ui::Color32 white = ui::Color32::opaque(255, 255, 255);
  paint.line(a, b, 1.8f, white);
  paint.line(b, e, 1.8f, white);
}

// The "+" / "−" glyph button of an instance row: 18 x 18 around `centre`, no background.
bool glyph_button(ui::Ui& ui, ui::Vec2 centre, std::string_view glyph, std::string_view role, const std::string& id,
                  const Tokens& tk) {
  const ui::Rect r{{centre.x - 9.0f, centre.y - 9.0f}, {centre.x + 9.0f, centre.y + 9.0f}};
  // The role is part of the id because "+" and "−" can stand in the same row and would otherwise
  // share one.
  const ui::Response resp = ui.interact(r, ui::Id::from_salt("fxbtn").with(role).with(id), ui::Sense::click_only());
  color_dialogs::log_place(ui.ctx(), "layer style: " + id + " " + std::string(role), r);
  const ui::Vec2 size = ui::Painter::text_size(glyph, 13.0f);
  ui.paint().text({centre.x - size.x * 0.5f, centre.y - size.y * 0.5f}, glyph, 13.0f,
                  resp.hovered ? tk.accent : tk.text_faint);
  return resp.clicked;
}

// The left column: "Styles", "Blending Options", then the ten kinds, one dimmed row for a kind
// without instances and one row per instance with its checkbox (and "+" / "−" for the kinds
// that may occur several times). Every click writes straight into the fields.
void effect_list(ui::Ui& ui, json::Object& fields) {
  // The width has to agree with kListWidth, which sizes the table column these rows are drawn in.
  constexpr float kWidth = 190.0f, kHeight = 26.0f;
  const Tokens tk = Tokens::get(ui.ctx());
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  const ui::Color32 hover = half(tk.control_hover);
  // A theme whose selected-row colour is fully transparent would show no selection, so the hover
  // colour at full strength takes its place.
  const ui::Color32 selection = tk.row_selected.a != 0 ? tk.row_selected : tk.control_hover;
  // Copied before any row is handled, so a click in this loop moves the highlight of these two
  // rows on the next frame.
  const std::string selected = text_or(fields, "selected", "");
  auto label_at = [&](ui::Rect row, std::string_view label, ui::Color32 colour) {
    const std::string shown(i18n::t(label));
    const ui::Vec2 size = ui::Painter::text_size(shown, 12.5f);
    ui.paint().text({row.min.x + 28.0f, row.center().y - size.y * 0.5f}, shown, 12.5f, colour);
  };
  for (const auto& [key, label] : {std::pair<std::string_view, std::string_view>{"styles", "Styles"},
                                   {"blendingOptions", "Blending Options"}}) {
    const ui::Response r = ui.allocate({kWidth, kHeight}, ui::Sense::click_only());
    color_dialogs::log_place(ui.ctx(), "layer style: " + std::string(label), r.rect);
    const bool is_selected = selected == key;
    if (is_selected) ui.paint().rect_filled(r.rect, radius, selection);
    else if (r.hovered) ui.paint().rect_filled(r.rect, radius, hover);
    label_at(r.rect, label, is_selected ? tk.text : tk.text_secondary);
    if (r.clicked) fields.insert_or_assign("selected", V(key));
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  for (const ListRow& row : list_rows(fields)) {
    // The label is found by the kind's position in kListKinds, so a kind that list_rows can return
    // must have an entry there.
    const std::string_view label = kListKinds[static_cast<std::size_t>(
        std::find_if(kListKinds.begin(), kListKinds.end(), [&](const auto& k) { return k.first == row.kind; }) -
        kListKinds.begin())].second;
    // Rows for absent kinds have an empty id, so the kind is needed to tell them apart.
    ImGui::PushID((row.kind + "/" + row.id).c_str());
    const ui::Response r = ui.allocate({kWidth, kHeight}, ui::Sense::click_only());
    // The 14 square is centred in the 26 high row, (26 - 14) / 2 = 6, and inset by the same 6 from
    // the left. It ends at 20, which leaves 8 before the label at 28.
    const ui::Rect sq = ui::Rect::from_min_size({r.rect.min.x + 6.0f, r.rect.min.y + 6.0f}, {14.0f, 14.0f});
    // An empty id marks a kind without instances. Its checkbox is only drawn; a click anywhere on
    // the row adds an instance. The early `continue` needs its own PopID.
    if (row.id.empty()) {
      color_dialogs::log_place(ui.ctx(), "layer style: " + std::string(label) + " absent", r.rect);
      if (r.hovered) ui.paint().rect_filled(r.rect, radius, hover);
      ui::Painter paint = ui.paint();
      list_checkbox(paint, sq, false, tk);
      label_at(r.rect, label, tk.text_faint);
      if (r.clicked) add_instance(fields, row.kind);
      ImGui::PopID();
      continue;
    }
    color_dialogs::log_place(ui.ctx(), "layer style: " + row.id + " row", r.rect);
    if (row.selected) ui.paint().rect_filled(r.rect, radius, selection);
    else if (r.hovered) ui.paint().rect_filled(r.rect, radius, hover);
    const ui::Response box = ui.interact(sq, ui::Id::from_salt("fxcb").with(row.kind).with(row.id), ui::Sense::click_only());
    color_dialogs::log_place(ui.ctx(), "layer style: " + row.id + " checkbox", sq);
    ui::Painter paint = ui.paint();
    list_checkbox(paint, sq, row.on, tk);
    label_at(r.rect, label, row.on ? tk.text : tk.text_secondary);
    const float cy = r.rect.center().y;
    const ui::Vec2 minus_at{r.rect.max.x - 22.0f, cy}, plus_at{r.rect.max.x - 8.0f, cy};
    bool removed = false, added = false;
    if (row.minus) removed = glyph_button(ui, minus_at, "\u2212", "minus", row.id, tk);
    if (row.plus && !removed) added = glyph_button(ui, plus_at, "+", "plus", row.id, tk);
    // The row claims the pointer before the controls drawn on it, so a click on the row is
    // also read by where it landed: on the checkbox, the "−" or the "+" (as they are drawn).
    const std::optional<ui::Vec2> at = ui.ctx().input().pointer_pos();
    // Tests the pointer against the same 18 x 18 square that glyph_button uses, `half` being 9. It
    // counts only when the row itself reported the click.
    const auto landed = [&](ui::Vec2 c, float half) {
      return r.clicked && at && std::fabs(at->x - c.x) <= half && std::fabs(at->y - c.y) <= half;
    };
    removed = removed || (row.minus && landed(minus_at, 9.0f));
    // The two centres are 14 apart while the squares are 18 wide, so they overlap by 4. A click in
    // the overlap hits both, and the "−" wins.
    added = !removed && (added || (row.plus && landed(plus_at, 9.0f)));
    const bool toggled = box.clicked || (r.clicked && at && sq.contains(*at));
    // One click does one thing, the buttons coming before the checkbox and the checkbox before
    // selecting. Without this order a click on "−" would also select the row it removes.
    if (removed) remove_instance(fields, row.id);
    else if (added) add_instance(fields, row.kind);
    else if (toggled) toggle_instance(fields, row.id);
    else if (r.clicked) fields.insert_or_assign("selected", V(row.id));
    ImGui::PopID();
  }
}

}  // namespace

// Entry point for one frame of the dialog's contents. Validation runs before any control is drawn,
// so an edit that makes the fields invalid, or valid again, changes the message on the next frame.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  const Tokens tk = Tokens::get(ui.ctx());
  // The validation message, computed once for the frame.
  const std::optional<std::string> bad = validate_params(fields);
  // Three fixed columns: the list, the divider and the page, each column's width the room its
  // contents get (the page's rows end at its 330).
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0.0f, 0.0f));
  const bool table = ImGui::BeginTable("layer-style-columns", 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX |
                                                                     ImGuiTableFlags_NoPadInnerX);
  ImGui::PopStyleVar();
  // The padding is popped before this return, so the style stack stays balanced. EndTable must be
  // called only when BeginTable returned true, which is why nothing more is done here.
  if (!table) return;
  ImGui::TableSetupColumn("list", ImGuiTableColumnFlags_WidthFixed, kListWidth);
  ImGui::TableSetupColumn("divider", ImGuiTableColumnFlags_WidthFixed, kDividerWidth);
  ImGui::TableSetupColumn("page", ImGuiTableColumnFlags_WidthFixed, kPageWidth);
  ImGui::TableNextRow();
  // The list.
  ImGui::TableSetColumnIndex(0);
  ImGui::PushItemWidth(180.0f);
  effect_list(ui, fields);
  // Read after the list so that a click there takes effect at once. Without a stored selection the
  // page looks for "dropShadow", while the list highlights neither of its two top rows.
  const std::string selected = text_or(fields, "selected", "dropShadow");
  ImGui::PopItemWidth();
  // The divider: 9 x 330 that takes no clicks, a line of 1 down its middle.
  ImGui::TableSetColumnIndex(1);
  ImGui::Dummy(ImVec2(kDividerWidth, kDividerHeight));
  {
    const float x = ImGui::GetItemRectMin().x + kDividerWidth / 2.0f;
    const float top = ImGui::GetItemRectMin().y;
    ui.paint().line({x, top}, {x, top + kDividerHeight}, 1.0f, tk.separator);
  }
  // The page.
  ImGui::TableSetColumnIndex(2);
  ImGui::BeginGroup();
  ImGui::PushItemWidth(kPageWidth);
  // An item without height that makes the group the full 330 wide even when the page's contents
  // are narrower, which also fixes the width of the rectangle logged at the end.
  ImGui::Dummy(ImVec2(kPageWidth, 0.0f));
  if (selected == "styles") {
    // The Styles page shows its presets whatever the validation says.
    styles_page(app, ui, fields);
  } else {
    // The title row: the kind's title, "Blending Options", or nothing for an id that names
    // no instance of a known kind.
    std::string title;
    if (selected == "blendingOptions") {
      title = "Blending Options";
    } else if (const json::Object* inst = entry(fields, selected)) {
      const std::string kind = text_or(*inst, "kind", "");
      if (engine_style::kind_index(kind)) title = kind_label(kind);
    }
    // Without a title an empty item of the same height stands in, so that SameLine below has
    // something to follow and the Preview checkbox keeps a row of its own.
    if (!title.empty()) widgets::text_item(ui, i18n::t(title), 14.0f, tk.text, true);
    else ImGui::Dummy(ImVec2(0.0f, 14.0f));
    // The Preview checkbox follows the title in its row.
    ImGui::SameLine(0.0f, 12.0f);
    // Preview counts as on unless the fields hold an explicit false.
    bool preview = at(fields, "preview") == nullptr || at(fields, "preview")->if_bool() == nullptr || *at(fields, "preview")->if_bool();
    if (widgets::checkbox(ui, preview, "Preview").clicked) fields.insert_or_assign("preview", V(preview));
    ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
    // An invalid state replaces the page's controls with the message. The list on the left and the
    // Preview checkbox stay usable, and so does the Styles page.
    if (bad) widgets::text_item(ui, *bad, 13.0f, tk.danger);
    else if (selected == "blendingOptions") blending_page(ui, fields);
    else effect_page(app, ui, fields, selected);
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // Read right after EndGroup, while the group is still ImGui's last item; after EndTable the same
  // calls would describe the table.
  const ui::Rect page{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                      {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
  ImGui::EndTable();
  color_dialogs::log_place(ui.ctx(), "layer style: page", page);
  // The Contour Editor, a modal window over the dialog while it is open.
  if (contour::editor_target(fields)) contour::editor(app, ui, fields);
}

}  // namespace brevanto::interface::layer_style
