/*
 * Draws the editors of Selective Color and Color Lookup layers and turns their input into edits of
 * the layer. Both share one pending slot, `live_edit`: a slider drag or a stepped look writes its
 * parameters there, and live_adjustment_shown builds a changed copy of the document from them for
 * display. Once the edit is finished, `send` runs the layer.setAdjustment command and empties the
 * slot. In each frame an editor starts from the stored adjustment and lets a pending edit of the
 * same layer override it. The wait before a stepped look is committed is checked inside
 * color_lookup_editor, so it advances only while that editor is being drawn.
 */
#include "interface/dialogs/adjust/adjust_layer_editors.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_ui {

namespace {

// Pairs the parameter key of each range with its label. The chooser remembers the index into this
// table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRanges{{
    {"reds", "Reds"},
    {"yellows", "Yellows"},
    {"greens", "Greens"},
    {"cyans", "Cyans"},
    {"blues", "Blues"},
    {"magentas", "Magentas"},
    {"whites", "Whites"},
    {"neutrals", "Neutrals"},
    {"blacks", "Blacks"},
}};
// The order is that of the four numbers stored for each range: slider k edits element k.
constexpr std::array<std::string_view, 4> kInks{"Cyan", "Magenta", "Yellow", "Black"};

// How long a stepped look waits before it is committed, and how often the wait is looked at.
constexpr double kStepPause = 0.75;
constexpr double kStepPoll = 0.1;

void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

canvas::PreviewSources& pending_of(BrevantoApp& app) { return canvas::sources(app); }

// The pending edit's parameters when it is for `layer`.
const json::Value* pending_for(BrevantoApp& app, LayerId layer) {
  // There is a single slot for all layers, so the layer has to be compared. The returned pointer
  // leads into the slot and must not be used after `live_edit` is reset or replaced.
  const auto& live = pending_of(app).live_edit;
  return live && live->layer == layer ? &live->params : nullptr;
}

// The slot is emptied after the command has run, whatever its answer. If the command is refused,
// the display therefore falls back to the stored adjustment.
void send(BrevantoApp& app, LayerId layer, json::Object params) {
  params.insert_or_assign("layer", json::Value(layer.value));
  (void)app.run("layer.setAdjustment", json::Value(std::move(params)));  // the answer is dropped
  pending_of(app).live_edit.reset();
}

void caption(ui::Ui& ui, std::string_view text) {
  widgets::text_item(ui, i18n::t(text), ImGui::GetFontSize(), Tokens::get(ui.ctx()).text_secondary);
}

// Element k of the array under `key` when it is a number, else 0.
float range_value(const json::Value& params, std::string_view key, std::size_t k) {
  const json::Value* a = params.find(key);
  const json::Array* list = a != nullptr ? a->if_array() : nullptr;
  if (list == nullptr || k >= list->size()) return 0.0f;
  const json::Number* n = (*list)[k].if_number();
  return n != nullptr ? static_cast<float>(n->as_f64()) : 0.0f;
}

// Writes one element and brings the list to exactly four, with 0 for missing entries: [10] with k
// = 2 and v = -5 becomes [10, 0, -5, 0]. `k` must be below 4, which is not checked here.
void set_range_value(json::Value& params, std::string_view key, std::size_t k, double v) {
  json::Object* o = params.if_object();
  if (o == nullptr) return;
  json::Array list(4, json::Value(0.0));
  if (const json::Value* a = params.find(key); a != nullptr && a->if_array() != nullptr)
    for (std::size_t i = 0; i < 4 && i < a->if_array()->size(); ++i) list[i] = (*a->if_array())[i];
  list[k] = json::Value(v);
  o->insert_or_assign(std::string(key), json::Value(std::move(list)));
}

// The looks' ids and labels, in their fixed order.
std::vector<std::pair<std::string, std::string>> builtin_looks() {
  std::vector<std::pair<std::string, std::string>> out;
  const json::Value looks = adjust_cmds::list_looks();
  if (const json::Array* list = looks.if_array())
    for (const json::Value& v : *list) {
      // An entry is skipped unless both its id and its label are strings.
      const json::Value* id = v.find("id");
      const json::Value* label = v.find("label");
      if (id != nullptr && label != nullptr && id->if_string() != nullptr && label->if_string() != nullptr)
        out.emplace_back(*id->if_string(), *label->if_string());
    }
  return out;
}

}  // namespace

// Any other kind of adjustment gives an empty object, which range_value reads as zeros.
json::Value selective_values(const adjust::Adjustment& adjustment) {
  if (adjustment.get_if<adjust::SelectiveColor>() == nullptr) return json::Value(json::Object{});
  return adjust_params::to_params(adjustment);
}

// Edits a local copy of the parameters. A change puts the whole copy in the pending slot, and the
// next frame starts from there, so a drag builds up without touching the layer until it is
// committed.
void selective_color_editor(BrevantoApp& app, ui::Ui& ui, LayerId layer, const adjust::Adjustment& adjustment) {
  ui::Context& ctx = ui.ctx();
  // 1. The parameters: the pending edit's while it is this layer's Selective Color.
  json::Value params = selective_values(adjustment);
  // The "reds" key tells Selective Color parameters from a pending look, which carries just "lut".
  if (const json::Value* pending = pending_for(app, layer); pending != nullptr && pending->find("reds") != nullptr)
    params = *pending;
  // 2. and 3. The range chooser.
  const ui::Id range_id = ui::Id::from_salt("selc-range").with(layer.value);
  // Kept per layer, since the id includes the layer's number.
  std::size_t& range = ctx.memory().temp_or_default<std::size_t>(range_id);
  if (range >= kRanges.size()) range = 0;
  std::vector<std::pair<std::size_t, std::string_view>> choices;
  for (std::size_t i = 0; i < kRanges.size(); ++i) choices.emplace_back(i, kRanges[i].second);
  caption(ui, "Colors");
  ImGui::SameLine();
  std::size_t chosen = range;
  // The sliders below take their key from `chosen`, so a newly picked range shows its values in
  // the same frame.
  if (widgets::dropdown(ui, "selc-colors-" + std::to_string(layer.value), chosen, choices, 150.0f))
    ctx.memory().insert_temp(range_id, chosen);
  const std::string_view key = kRanges[chosen].first;
  space(4.0f);
  // 5. The four sliders.
  bool changed = false, committed = false;
  for (std::size_t k = 0; k < kInks.size(); ++k) {
    const float shown = range_value(params, key, k);
    float value = shown;
    ImGui::PushID(static_cast<int>(k));
    widgets::SliderOptions options;
    options.reset_to = 0.0f;
    options.wheel_step = 1.0f;
    const ui::Response r = widgets::slider_row_with(ui, kInks[k], value, widgets::Range{-100.0f, 100.0f}, "%", {}, options);
    ImGui::PopID();
    // Where the first slider's track stands and the value it shows, for the end-to-end
    // tests that drag it.
    if (k == 0)
      log_settled_line(ctx, "selc-slider-" + std::to_string(layer.value), "brevanto_ui::adjust_editors",
                       "selective color slider " + std::string(key) + " " + std::to_string(int(shown)) +
                           prefs_ui::drawn_row("selc.cyan", r.rect));
    if (r.changed && value != shown) {
      // Cuts towards zero instead of rounding: 12.7 becomes 12 and -12.7 becomes -12.
      set_range_value(params, key, k, std::trunc(static_cast<double>(value)));
      changed = true;
      // Changes made without a drag are sent right away; during a drag they stay pending until it
      // stops.
      if (r.drag_stopped || !r.dragged) committed = true;
    } else if (r.drag_stopped && pending_for(app, layer) != nullptr) {
      committed = true;
    }
  }
  space(4.0f);
  // 7. Relative or Absolute.
  const json::Value* method = params.find("method");
  const std::string current = method != nullptr && method->if_string() != nullptr ? *method->if_string() : "";
  for (const auto& [word, label] : {std::pair{"relative", "Relative"}, std::pair{"absolute", "Absolute"}}) {
    if (word != std::string_view("relative")) ImGui::SameLine();
    // Clicking the method already in use does nothing. A switch has no intermediate state, so it
    // is changed and committed together.
    if (widgets::radio_button(ui, label, current == word).clicked && current != word) {
      if (json::Object* o = params.if_object()) o->insert_or_assign("method", json::Value(word));
      changed = committed = true;
    }
  }
  // 8. and 9. Live while changing, sent when finished.
  if (changed) pending_of(app).live_edit = canvas::LiveAdjustEdit{layer, params};
  // Runs after the slot was filled, because `send` empties it. The complete set of parameters is
  // sent, not just the value that changed.
  if (committed && params.is_object()) send(app, layer, *params.if_object());
}

// A look picked directly is sent at once, while one reached by arrow key or wheel is first
// previewed and sent after a pause. That way, running through the list does not produce a command
// for each entry passed.
void color_lookup_editor(BrevantoApp& app, ui::Ui& ui, LayerId layer, const adjust::Adjustment& adjustment) {
  const adjust::ColorLookup* look = adjustment.get_if<adjust::ColorLookup>();
  if (look == nullptr) return;
  ui::Context& ctx = ui.ctx();
  // 2. The current choice and the list.
  const std::vector<std::pair<std::string, std::string>> looks = builtin_looks();
  std::string current = "none";
  // A stored table is recognised as a built-in look by its name, compared with the labels. Without
  // a match it counts as "custom".
  if (look->lut) {
    current = "custom";
    for (const auto& [id, label] : looks)
      if (label == look->name) current = id;
  }
  const json::Value* pending = pending_for(app, layer);
  // A look that is still pending takes precedence, so that the chooser and the next step start
  // from the one being previewed.
  if (const json::Value* lut = pending != nullptr ? pending->find("lut") : nullptr; lut != nullptr && lut->if_string())
    current = *lut->if_string();
  std::vector<std::pair<std::string, std::string>> choices{{"load", "Load 3D LUT\u2026"}, {"none", "None"}};
  // The looks follow the two fixed entries. "custom" is offered only while it is the current
  // choice, as it stands for a table already in the layer.
  choices.insert(choices.end(), looks.begin(), looks.end());
  if (current == "custom")
    choices.emplace_back("custom", look->name + " (" + std::to_string(look->size) + "\u00b3)");
  // 3. Stepping: an arrow key or the wheel moved the choice.
  bool stepping = ctx.input().key_pressed(ui::Key::ArrowUp) || ctx.input().key_pressed(ui::Key::ArrowDown);
  // Any wheel event or vertical arrow press in this frame counts, wherever it was aimed. It has an
  // effect only if the chooser also reports a change.
  for (const auto& e : ctx.input().events)
    if (std::holds_alternative<ui::event::MouseWheel>(e)) stepping = true;
  // 4. The chooser.
  std::optional<json::Object> outgoing;
  bool stepped = false;
  caption(ui, "3D LUT File");
  ImGui::SameLine();
  std::string shown = current;
  const widgets::DropdownResult<std::string> picked =
      widgets::dropdown_with(ui, "clrl-" + std::to_string(layer.value), shown, choices, true, 170.0f);
  {
    // Where the chooser's button stands and the look it shows, " pending" while that look
    // is only previewed, for the end-to-end tests.
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    log_settled_line(ctx, "clrl-chooser-" + std::to_string(layer.value), "brevanto_ui::adjust_editors",
                     "color lookup chooser " + current + (pending_for(app, layer) != nullptr ? " pending" : "") +
                         prefs_ui::drawn_row("clrl.look", ui::Rect{{lo.x, lo.y}, {hi.x, hi.y}}));
  }
  // If the choice moved several times within one frame, only the last position matters.
  if (!picked.changes.empty()) {
    const std::string& value = picked.changes.back();
    if (!stepping) {
      if (value == "load")
        (void)browse_color_lookup(app, layer);
      else if (value != current && value != "custom")
        outgoing = json::Object{{"lut", json::Value(value)}};
    } else if (value != "load" && value != "custom") {
      // "load" and "custom" are passed over while stepping: neither names a look to preview, and
      // stepping onto "load" must not open the file dialog.
      pending_of(app).live_edit = canvas::LiveAdjustEdit{layer, json::Value(json::Object{{"lut", json::Value(value)}})};
      stepped = true;
    }
  }
  // 5. A stepped look is committed after a pause.
  const ui::Id cycle = ui::Id::from_salt("color-lookup-cycle").with(layer.value);
  const double now = ctx.input().time;
  if (stepped) {
    // Each step restarts the wait. With steps at 0 and 0.5 seconds, the look is due at 1.25.
    ctx.memory().insert_temp(cycle, now);
    // Asks for another frame, so that the end of the wait is noticed even when no input arrives.
    ctx.request_repaint_after(kStepPoll);
  } else if (const double* since = ctx.memory().get_temp<double>(cycle)) {
    if (now - *since < kStepPause) {
      ctx.request_repaint_after(kStepPoll);
    } else {
      // If the pending look is gone by now, nothing is sent and only the timer is removed.
      if (const json::Value* p = pending_for(app, layer); p != nullptr && p->find("lut") != nullptr && p->if_object())
        outgoing = *p->if_object();
      ctx.memory().remove_temp<double>(cycle);
    }
  }
  space(4.0f);
  // 8. The interpolation.
  if (widgets::radio_button(ui, "Trilinear", !look->tetrahedral).clicked && look->tetrahedral)
    outgoing = json::Object{{"tetrahedral", json::Value(false)}};
  ImGui::SameLine();
  if (widgets::radio_button(ui, "Tetrahedral", look->tetrahedral).clicked && !look->tetrahedral)
    outgoing = json::Object{{"tetrahedral", json::Value(true)}};
  // 9. Dither.
  bool dither = look->dither;
  (void)widgets::toggle(ui, dither, "Dither");
  if (dither != look->dither) {
    // Dither joins whatever this frame is already sending instead of replacing it.
    if (!outgoing) outgoing = json::Object{};
    outgoing->insert_or_assign("dither", json::Value(dither));
  }
  // 10. Sending, with a look still waiting for its pause.
  if (outgoing) {
    // `send` empties the pending slot, so a look still waiting would be lost. Clicking Trilinear
    // half a second after a step therefore sends both "lut" and "tetrahedral" in one command. A
    // look already in `outgoing` wins.
    if (!outgoing->contains("lut"))
      if (const json::Value* p = pending_for(app, layer))
        if (const json::Value* lut = p->find("lut")) outgoing->insert_or_assign("lut", *lut);
    send(app, layer, std::move(*outgoing));
    // The look has gone out with this command, so its timer must not fire later.
    ctx.memory().remove_temp<double>(cycle);
  }
}

// The callback keeps the document's id rather than its position, and looks the position up again
// once the bytes are there. If the document is no longer open, it reports an error.
CommandResult browse_color_lookup(BrevantoApp& app, LayerId layer) {
  const auto doc = file_dialog::active_doc_id(app);
  if (!doc) {
    app.ui.status = doc.error();
    app.ui.status_is_error = true;
    return std::unexpected(doc.error());
  }
  const std::uint64_t doc_id = *doc;
  CommandResult asked = file_dialog::pick_file_bytes(
      app,
      [doc_id, layer](BrevantoApp& a, const std::string& name, std::vector<std::uint8_t> bytes) -> CommandResult {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The contents travel as a JSON string in the command, so bytes that are not valid UTF-8
        // are refused here.
        if (!utf8::is_well_formed(text)) return std::unexpected(name + ": LUT must contain UTF-8 text");
        Session& s = *a.session;
        std::optional<std::size_t> at;
        for (std::size_t i = 0; i < s.docs.size(); ++i)
          if (s.docs[i].doc->id.value == doc_id) at = i;
        // The command names only the layer, so the document it belongs to is made active before
        // the command runs.
        if (!at) return std::unexpected(std::string("no document"));
        (void)s.set_active(*at);
        return a.run("layer.setAdjustment", json::Value(json::Object{{"layer", json::Value(layer.value)},
                                                                      {"fileName", json::Value(name)},
                                                                      {"data", json::Value(std::string(text))}}));
      },
      std::vector<std::string>{"cube", "3dl", "look"});
  // Cancelling is returned to the caller like any failure, but it is not shown as an error in the
  // status line.
  if (!asked && asked.error() != "cancelled") {
    app.ui.status = asked.error();
    app.ui.status_is_error = true;
  }
  return asked;
}

// Gives the document in `slot` with the pending edit applied, or nothing when there is no edit,
// the slot is out of range, the layer is not an adjustment layer of that document, or the
// parameters do not convert.
std::optional<canvas::Shown> live_adjustment_shown(BrevantoApp& app, std::size_t slot) {
  const auto& live = pending_of(app).live_edit;
  Session& s = *app.session;
  if (!live || slot >= s.docs.size()) return std::nullopt;
  const std::shared_ptr<const Document> doc = s.docs[slot].doc;
  const Layer* l = doc->layer(live->layer);
  const adjust::Adjustment* current = l != nullptr ? l->content.get_if<LayerContent::Adjustment>() : nullptr;
  if (current == nullptr) return std::nullopt;
  // The current adjustment goes in beside the parameters, since a pending look holds nothing but
  // "lut".
  auto made = adjust_params::from_params(commands::adjustment_kind(*current), live->params, *current, doc->mode);
  if (!made) return std::nullopt;  // parameters that do not convert keep the layer as it is
  // Only this copy is changed; the session's document stays as it is until the command runs.
  Document edited = *doc;
  if (Layer* target = edited.layer_mut(live->layer)) target->content = LayerContent(std::move(*made));
  std::uint64_t hash = 1469598103934665603ull;
  // Everything the picture depends on here goes into the key, so a new revision or parameter gives
  // a new text while an unchanged state repeats the old one. The colons keep 1 and 23 apart from
  // 12 and 3.
  const std::string text = std::to_string(doc->id.value) + ":" + std::to_string(s.docs[slot].revision) + ":" +
                           std::to_string(live->layer.value) + ":" + json::write_compact(live->params);
  // Bytes are taken as unsigned, so those above 127 are not sign-extended. The multiplication is
  // meant to wrap at 64 bits, which is well defined for unsigned numbers.
  for (unsigned char b : text) hash = (hash ^ b) * 1099511628211ull;
  return canvas::Shown{std::make_shared<const Document>(std::move(edited)), canvas::keys::live_adjustment(hash)};
}

}  // namespace brevanto::interface::adjust_ui
