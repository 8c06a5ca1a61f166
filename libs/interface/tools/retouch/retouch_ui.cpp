/*
 * Draws retouching controls that write straight into the app's ToolOptions, then turns a finished
 * stroke into an engine command built from those same options. Row places the controls on one line
 * for the per-tool row functions, and options_bar picks the row. On release, finish_stroke asks
 * stroke_command for the name and JSON parameters, logs them, runs them through the app and hands
 * the result to remember_result. Two things carry over between strokes: the session's active clone
 * source, which must be set before a clone stroke yields a command, and the pattern phase, which
 * an aligned Pattern Stamp stroke sends back with the next one.
 */
#include "interface/tools/retouch/retouch_ui.hpp"
#include "interface/kit/widgets/placed_fields.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "doc/model/pattern.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/retouch/clone_overlay.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/not_built.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::retouch_ui {

namespace {

// The two clicks that set the clone source, as the platform names their keys: Alt, and
// Cmd (Ctrl here), which window managers that take Alt+click for moving windows leave to
// the window.
std::string modifier_text(std::string_view modifier) {
  std::string text = shortcuts::platform_text(std::string(modifier) + "+A");
  if (text.ends_with("+A")) text.resize(text.size() - 2);
  return text;
}
// The text must hold the placeholders {alt} and {ctrl} and be translated already, since this only
// fills them in. The {ctrl} name is looked up under "Cmd", the portable name for that key.
std::string source_hint(std::string_view text) {
  return i18n::fmt(text, {{"alt", modifier_text("Alt")}, {"ctrl", modifier_text("Cmd")}});
}

// A 32-bit option as a JSON number; a non-finite one is null.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Whether the session's active clone source holds a source point: the one store the clone
// tools paint from, the options-bar hint and the stroke's crosshair read.
bool active_slot_set(const BrevantoApp& app) {
  // A session without preset state counts as having no source. The index is capped at 4, so an
  // active slot number of 7 would read slot 4 instead of running past the array.
  const PresetState* p = presets::state_if(*app.session);
  return p != nullptr && p->clone_sources[std::min<std::size_t>(p->active_clone_source, 4)].source.has_value();
}

// [a, b] built element by element (g++ 12 misreads the two-element initialiser list).
json::Value pair_of(json::Value a, json::Value b) {
  json::Array out;
  out.reserve(2);
  out.push_back(std::move(a));
  out.push_back(std::move(b));
  return out;
}

// Two finite numbers of a [a, b] value.
std::optional<std::array<double, 2>> two_numbers(const json::Value* v) {
  // A null pointer, a value that is not an array, a length other than two, a non-number or a
  // non-finite number all give nullopt, so a caller needs one check before using both elements.
  const json::Array* a = v != nullptr ? v->if_array() : nullptr;
  if (a == nullptr || a->size() != 2) return std::nullopt;
  const json::Number* x = (*a)[0].if_number();
  const json::Number* y = (*a)[1].if_number();
  if (x == nullptr || y == nullptr) return std::nullopt;
  const double fx = x->as_f64(), fy = y->as_f64();
  if (!std::isfinite(fx) || !std::isfinite(fy)) return std::nullopt;
  return std::array<double, 2>{fx, fy};
}

// The options bar's line: each next() puts the following item `spacing` points after the
// last one, centred on the line's middle.
struct Row {
  // The vertical centre of the line in screen coordinates. Items of different heights are centred
  // on it one by one, which keeps text, checkboxes and fields level.
  float mid = 0.0f;
  float spacing = 8.0f;
  bool pro = false;

  // SameLine has to come first: it brings the cursor back to the line of the last item and sets x,
  // after which only y is replaced. With mid 20 and a height of 24 the top is 20 - 12 = 8; a
  // height of 13 gives 13.5, rounded to 14 so that the item starts on a whole coordinate.
  void next(float height) const {
    ImGui::SameLine(0.0f, spacing);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - height * 0.5f)));
  }
  // A caption, translated; `colon` adds the colon of a caption in front of a field.
  void caption(ui::Ui& ui, std::string_view text, bool colon = true) const {
    next(ImGui::GetTextLineHeight());
    std::string shown(i18n::t(text));
    if (colon) shown += ':';
    widgets::text_item(ui, shown, 12.0f, Tokens::get(ui.ctx()).text_secondary);
  }
  void hint(ui::Ui& ui, std::string_view shown) const {
    next(ImGui::GetTextLineHeight());
    widgets::text_item(ui, shown, 12.0f, Tokens::get(ui.ctx()).text_secondary);
  }
  // The value is edited in place through the reference, within min to max. The height passed to
  // next() must match the box height given to the widget, or the field sits off the line's centre.
  void field(ui::Ui& ui, std::string_view key, float& value, float min, float max, std::string_view unit,
             float width) const {
    next(24.0f);
    (void)widgets::value_field_box(ui, key, value, {min, max}, unit, std::nullopt, width, 24.0f, 0.0f);
  }
  bool check(ui::Ui& ui, bool& value, std::string_view text) const {
    next(18.0f);
    return widgets::checkbox(ui, value, text).clicked;
  }
  // A checkbox checked while `value` holds `word`; a click stores the word. Its place is
  // logged with the bar's fields.
  void choice(ui::Ui& ui, std::string& value, std::string_view word, std::string_view text) const {
    // The checkbox works on a local copy, so several choices on one string act as a radio group.
    // With value "source", clicking "Destination" sets its copy to true and stores "destination";
    // clicking the already checked "Source" clears only the copy, the string stays, and the box
    // shows checked again on the next draw.
    bool on = value == word;
    next(18.0f);
    const ui::Response r = widgets::checkbox(ui, on, text);
    widgets::place_field(ui.ctx(), text, r.rect);
    if (on) value = std::string(word);
  }
  void dropdown(ui::Ui& ui, std::string_view id, std::string& value,
                const std::vector<std::pair<std::string, std::string_view>>& entries, float width) const {
    next(24.0f);
    (void)widgets::dropdown_with(ui, id, value, entries, false, width);
  }
  // A 9 by 22 cell with a vertical hairline through its centre.
  void separator(ui::Ui& ui) const {
    next(22.0f);
    // The cell is allocated as an ordinary item, so the following next() spaces itself from its
    // right edge. The line is drawn at 4.5, half of the 9-wide cell.
    const ui::Response r = ui.allocate({9.0f, 22.0f}, ui::Sense::hover());
    ui.paint().line({r.rect.min.x + 4.5f, r.rect.min.y}, {r.rect.min.x + 4.5f, r.rect.max.y}, 1.0f,
                    Tokens::get(ui.ctx()).separator);
  }
};

// Blur, Sharpen and Smudge edit the same strength field, so a value set for one of them carries
// over to the other two. Sample All Layers is shared more widely still, with the Remove, Spot
// Healing, Patch and Content-Aware Move rows.
void strength_row(ToolOptions& o, ui::Ui& ui, const Row& row, Tool tool) {
  row.caption(ui, "Strength");
  row.field(ui, "retouch-strength", o.strength, 1.0f, 100.0f, "%", 58.0f);
  (void)row.check(ui, o.sample_all_layers, "Sample All Layers");
  if (tool == Tool::Sharpen) (void)row.check(ui, o.protect_detail, "Protect Detail");
  if (tool == Tool::Smudge) (void)row.check(ui, o.finger_painting, "Finger Painting");
}

void toning_row(ToolOptions& o, ui::Ui& ui, const Row& row) {
  // The first string of an entry is the word stored in the options and sent to the engine as
  // "range"; the second is the label. Changing a first string changes the command's parameters,
  // not just the menu.
  static const std::vector<std::pair<std::string, std::string_view>> kRanges{
      {"shadows", "Shadows"}, {"midtones", "Midtones"}, {"highlights", "Highlights"}};
  row.caption(ui, "Range");
  row.dropdown(ui, "tone-range", o.tone_range, kRanges, 100.0f);
  row.caption(ui, "Exposure");
  row.field(ui, "retouch-exposure", o.exposure, 1.0f, 100.0f, "%", 58.0f);
  (void)row.check(ui, o.protect_tones, "Protect Tones");
}

void sponge_row(ToolOptions& o, ui::Ui& ui, const Row& row) {
  static const std::vector<std::pair<std::string, std::string_view>> kModes{{"desaturate", "Desaturate"},
                                                                           {"saturate", "Saturate"}};
  row.caption(ui, "Mode");
  row.dropdown(ui, "sponge-mode", o.sponge_mode, kModes, 110.0f);
  (void)row.check(ui, o.vibrance, "Vibrance");
}

void clone_row(BrevantoApp& app, ui::Ui& ui, const Row& row) {
  ToolOptions& o = app.ui.tool_options;
  static const std::vector<std::pair<std::string, std::string_view>> kSample{
      {"current", "Current Layer"}, {"currentAndBelow", "Current & Below"}, {"all", "All Layers"}};
  (void)row.check(ui, o.clone_aligned, "Aligned");
  row.caption(ui, "Sample");
  row.dropdown(ui, "clone-sample", o.clone_sample, kSample, 130.0f);
  // The separator and the hint appear together and vanish once the active slot has a source. This
  // is the same test clone_params makes, so the hint shows exactly while a clone stroke would be
  // refused.
  if (!active_slot_set(app)) {
    row.separator(ui);
    row.hint(ui, source_hint(i18n::t("{alt}-click or {ctrl}-click to set the source")));
  }
}

void pattern_row(BrevantoApp& app, ui::Ui& ui, const Row& row) {
  ToolOptions& o = app.ui.tool_options;
  (void)row.check(ui, o.pattern_stamp_aligned, "Aligned");
  (void)row.check(ui, o.pattern_stamp_impressionist, "Impressionist");
  row.separator(ui);
  row.caption(ui, "Pattern", false);
  Session& s = *app.session;
  const PatternLibrary& lib = pattern_library(s);
  if (lib.patterns.empty()) {
    row.next(ImGui::GetTextLineHeight());
    widgets::text_item(ui, i18n::t("No patterns"), 12.0f, Tokens::get(ui.ctx()).text_faint);
  } else {
    // The entries are built anew on each call because they follow the session's pattern library,
    // unlike the fixed static lists of the other rows. They own their strings.
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(lib.patterns.size());
    for (const pattern::Pattern& p : lib.patterns)
      entries.emplace_back(p.id, std::string(pattern::display_name(p.name)));
    const pattern::Pattern* cur = presets::patterns::current(s);
    // With no current pattern the first one in the library is shown. pattern_params falls back the
    // same way, so the name in the bar is the pattern that gets painted; the two must change
    // together. front() is valid here because the empty library was handled above.
    std::string shown = cur != nullptr ? cur->id : lib.patterns.front().id;
    row.next(24.0f);
    // The dropdown changes only the local id. The selection itself belongs to the session and is
    // changed by the command, so the bar shows the new pattern through current() on a later draw.
    if (widgets::dropdown(ui, "pattern-stamp-pat", shown, entries, 140.0f))
      (void)app.run("pattern.presets.select", json::Object{{"pattern", shown}});
  }
  row.caption(ui, "Scale", false);
  row.field(ui, "pattern-stamp-scale", o.pattern_stamp_scale, 1.0f, 1000.0f, "%", 58.0f);
  row.caption(ui, "Angle");
  row.field(ui, "pattern-stamp-angle", o.pattern_stamp_angle, -180.0f, 180.0f, "°", 58.0f);
}

void spot_row(ToolOptions& o, ui::Ui& ui, const Row& row) {
  row.caption(ui, "Type");
  // The three choices share spot_type, and the stored word is sent unchanged as the "type" of the
  // Spot Healing command.
  row.choice(ui, o.spot_type, "contentAware", "Content-Aware");
  row.choice(ui, o.spot_type, "createTexture", "Create Texture");
  row.choice(ui, o.spot_type, "proximityMatch", "Proximity Match");
  row.separator(ui);
  (void)row.check(ui, o.sample_all_layers, "Sample All Layers");
}

// The two steps of the Patch and Content-Aware Move tools, said after their options.
constexpr std::string_view kLassoThenDrag = "Lasso around an area, then drag the selection";

// The content-aware fields of the Patch and Content-Aware Move rows: Structure 1..7, Color
// 0..10 and Sample All Layers.
void content_aware_fields(ToolOptions& o, ui::Ui& ui, const Row& row, std::string_view key, float& structure,
                          float& color) {
  row.caption(ui, "Structure");
  // The key prefix keeps the ids of the two tools apart: "patch" gives "patch-structure" and "cam"
  // gives "cam-structure". The values are separate fields too, while Sample All Layers is common
  // to both.
  row.field(ui, std::string(key) + "-structure", structure, 1.0f, 7.0f, "", 40.0f);
  row.caption(ui, "Color");
  row.field(ui, std::string(key) + "-color", color, 0.0f, 10.0f, "", 40.0f);
  (void)row.check(ui, o.sample_all_layers, "Sample All Layers");
}

void patch_row(ToolOptions& o, ui::Ui& ui, const Row& row) {
  static const std::vector<std::pair<std::string, std::string_view>> kKinds{{"normal", "Normal"},
                                                                           {"contentAware", "Content-Aware"}};
  row.caption(ui, "Patch");
  // The option is a bool but the dropdown edits a word, so it is converted there and back on each
  // draw. Writing it back before the test below makes the controls that follow match a choice made
  // in this same draw.
  std::string kind = o.patch_content_aware ? "contentAware" : "normal";
  row.dropdown(ui, "patch-kind", kind, kKinds, 120.0f);
  o.patch_content_aware = kind == "contentAware";
  if (!o.patch_content_aware) {
    row.choice(ui, o.patch_mode, "source", "Source");
    row.choice(ui, o.patch_mode, "destination", "Destination");
  } else {
    content_aware_fields(o, ui, row, "patch", o.patch_structure, o.patch_color);
  }
  row.separator(ui);
  row.caption(ui, kLassoThenDrag, false);
}

void content_aware_move_row(ToolOptions& o, ui::Ui& ui, const Row& row) {
  static const std::vector<std::pair<std::string, std::string_view>> kModes{{"move", "Move"}, {"extend", "Extend"}};
  row.caption(ui, "Mode");
  row.dropdown(ui, "cam-mode", o.cam_mode, kModes, 90.0f);
  content_aware_fields(o, ui, row, "cam", o.cam_structure, o.cam_color);
  row.separator(ui);
  row.caption(ui, kLassoThenDrag, false);
}

// The row writes its two fields in place, but a red-eye click is not a stroke: this tool is absent
// from is_retouch_stroke_tool, so finish_stroke does not take it.
void red_eye_row(ToolOptions& o, ui::Ui& ui, const Row& row) {
  row.caption(ui, "Pupil Size", false);
  row.field(ui, "red-eye-pupil", o.red_eye_pupil_size, 1.0f, 100.0f, "", 50.0f);
  row.caption(ui, "Darken Amount", false);
  row.field(ui, "red-eye-darken", o.red_eye_darken, 0.0f, 100.0f, "", 50.0f);
  row.separator(ui);
  row.caption(ui, "Click a red pupil to neutralize it", false);
}

// The stroke's points as [[x, y, pressure], …]; a non-finite number is null.
json::Value points_of(std::span<const std::array<double, 3>> points) {
  json::Array out;
  out.reserve(points.size());
  // Order is kept and no point is dropped, so the output has as many entries as the input: (12.5,
  // 8, NaN) becomes [12.5, 8, null].
  for (const auto& p : points) out.push_back(json::Array{number(p[0]), number(p[1]), number(p[2])});
  return out;
}

bool is_clone(Tool t) { return t == Tool::CloneStamp || t == Tool::Healing; }

}  // namespace

// The result tells the caller whether the tool was handled. Blur, Sharpen and Smudge share one
// row, as do Dodge with Burn and Healing with Clone Stamp; the tool is passed on only where the
// row differs by tool.
bool options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, Tool tool) {
  const Row row{mid, spacing, Tokens::get(ui.ctx()).pro != 0};
  ToolOptions& o = app.ui.tool_options;
  switch (tool) {
    case Tool::Blur:
    case Tool::Sharpen:
    case Tool::Smudge: strength_row(o, ui, row, tool); return true;
    case Tool::Dodge:
    case Tool::Burn: toning_row(o, ui, row); return true;
    case Tool::Sponge: sponge_row(o, ui, row); return true;
    case Tool::Healing:
    case Tool::CloneStamp: clone_row(app, ui, row); return true;
    case Tool::PatternStamp: pattern_row(app, ui, row); return true;
    case Tool::HistoryBrush: row.caption(ui, "Paints from the document's opening state", false); return true;
    case Tool::Remove: (void)row.check(ui, o.sample_all_layers, "Sample All Layers"); return true;
    case Tool::SpotHealing: spot_row(o, ui, row); return true;
    case Tool::Patch: patch_row(o, ui, row); return true;
    case Tool::ContentAwareMove: content_aware_move_row(o, ui, row); return true;
    case Tool::RedEye: red_eye_row(o, ui, row); return true;
    default: return false;
  }
}

// This is a narrower set than the tools options_bar draws for: Patch, Content-Aware Move and Red
// Eye have controls there but are left out here because their gestures do not end in
// finish_stroke. A tool added here also needs a case in stroke_command or dab_params, otherwise
// its strokes end in the missing-source message.
bool is_retouch_stroke_tool(Tool t) {
  switch (t) {
    case Tool::Remove: case Tool::SpotHealing: case Tool::Healing: case Tool::CloneStamp: case Tool::PatternStamp:
    case Tool::HistoryBrush: case Tool::Blur: case Tool::Sharpen: case Tool::Smudge: case Tool::Dodge:
    case Tool::Burn: case Tool::Sponge:
      return true;
    default:
      return false;
  }
}

// The names are views of string literals and stay valid after the return, while the parameters are
// an owned copy of the options. Later edits in the options bar therefore do not alter a value
// already built.
std::optional<std::pair<std::string_view, json::Value>> dab_params(const BrevantoApp& app, Tool tool) {
  const ToolOptions& o = app.ui.tool_options;
  switch (tool) {
    case Tool::Blur:
      return std::pair{std::string_view("paint.blur"),
                       json::Value(json::Object{{"strength", number(o.strength)}, {"sampleAllLayers", o.sample_all_layers}})};
    case Tool::Sharpen:
      return std::pair{std::string_view("paint.sharpen"),
                       json::Value(json::Object{{"strength", number(o.strength)},
                                                {"protectDetail", o.protect_detail},
                                                {"sampleAllLayers", o.sample_all_layers}})};
    case Tool::Smudge:
      return std::pair{std::string_view("paint.smudge"),
                       json::Value(json::Object{{"strength", number(o.strength)},
                                                {"fingerPainting", o.finger_painting},
                                                {"sampleAllLayers", o.sample_all_layers}})};
    case Tool::Dodge:
    case Tool::Burn:
      // Dodge and Burn take identical parameters and differ only in the command name.
      return std::pair{std::string_view(tool == Tool::Dodge ? "paint.dodge" : "paint.burn"),
                       json::Value(json::Object{{"range", o.tone_range},
                                                {"exposure", number(o.exposure)},
                                                {"protectTones", o.protect_tones}})};
    case Tool::Sponge:
      return std::pair{std::string_view("paint.sponge"),
                       json::Value(json::Object{{"mode", o.sponge_mode}, {"vibrance", o.vibrance}})};
    default:
      return std::nullopt;
  }
}

std::optional<json::Value> clone_params(const BrevantoApp& app) {
  const ToolOptions& o = app.ui.tool_options;
  json::Object out{{"aligned", o.clone_aligned}, {"sampleLayer", o.clone_sample}};
  // Opacity and flow come from the session's brush, not from ToolOptions, and are scaled from
  // fractions to percent: 0.5 is sent as 50. The test looks at the app's selected tool, as this
  // function gets no tool argument. A Healing Brush stroke is sent without either key.
  if (app.ui.tool == Tool::CloneStamp) {
    const brush::BrushSettings& b = brush_state(*app.session).brush;
    out.emplace("opacity", number(double(b.opacity) * 100.0));
    out.emplace("flow", number(double(b.flow) * 100.0));
  }
  // The engine samples from the session's active clone source and keeps its pairing with
  // the first aligned stroke; without a source there is nothing to paint from.
  if (!active_slot_set(app)) return std::nullopt;
  return json::Value(std::move(out));
}

json::Value pattern_params(BrevantoApp& app) {
  const ToolOptions& o = app.ui.tool_options;
  json::Object out{{"aligned", o.pattern_stamp_aligned},
                   {"impressionist", o.pattern_stamp_impressionist},
                   {"scale", number(o.pattern_stamp_scale)},
                   {"angle", number(o.pattern_stamp_angle)}};
  // The phase is sent only when Aligned is on and an earlier stroke left one. The first aligned
  // stroke thus goes out without the key, and the engine's answer supplies the phase for the next.
  if (o.pattern_stamp_aligned && app.ui.pattern_phase)
    out.emplace("phase", pair_of(number((*app.ui.pattern_phase)[0]), number((*app.ui.pattern_phase)[1])));
  Session& s = *app.session;
  const PatternLibrary& lib = pattern_library(s);
  // The current pattern wins, then the first in the library. With neither, the "pattern" key is
  // left out altogether.
  if (const pattern::Pattern* cur = presets::patterns::current(s))
    out.emplace("pattern", cur->id);
  else if (!lib.patterns.empty())
    out.emplace("pattern", lib.patterns.front().id);
  return json::Value(std::move(out));
}

std::optional<std::pair<std::string_view, json::Value>> stroke_command(BrevantoApp& app, Tool tool,
                                                                       std::span<const std::array<double, 3>> points) {
  const ToolOptions& o = app.ui.tool_options;
  // Stays empty until a case fills it. The cases that cannot fill it return early, so the code
  // after the switch can dereference it.
  std::optional<std::pair<std::string_view, json::Value>> out;
  switch (tool) {
    case Tool::Remove:
      out.emplace("paint.remove", json::Object{{"sampleAllLayers", o.sample_all_layers}});
      break;
    case Tool::SpotHealing:
      out.emplace("paint.spotHealing", json::Object{{"type", o.spot_type}, {"sampleAllLayers", o.sample_all_layers}});
      break;
    case Tool::Healing:
    case Tool::CloneStamp: {
      std::optional<json::Value> p = clone_params(app);
      // Without a clone source no command is made at all, and finish_stroke turns this empty
      // result into the hint on the status line.
      if (!p) return std::nullopt;
      out.emplace(tool == Tool::Healing ? "paint.healingBrush" : "paint.cloneStamp", std::move(*p));
      break;
    }
    case Tool::PatternStamp: out.emplace("paint.patternStamp", pattern_params(app)); break;
    case Tool::HistoryBrush: out.emplace("paint.historyBrush", json::Object{}); break;
    default:
      out = dab_params(app, tool);
      if (!out) return std::nullopt;
      break;
  }
  // Points and target are added in one place after the switch, so the parameter builders can also
  // serve a caller that has no finished stroke. insert_or_assign replaces an entry of the same
  // name, where emplace would keep the old one.
  if (json::Object* obj = out->second.if_object()) {
    obj->insert_or_assign("points", points_of(points));
    obj->insert_or_assign("target", canvas::paint_target(app));
  }
  return out;
}

void remember_result(BrevantoApp& app, Tool tool, const json::Value& result) {
  const json::Value* obj = result.is_object() ? &result : nullptr;
  // The clone tools' pairing of source and stroke stays in the engine's clone source slot.
  if (tool == Tool::PatternStamp) {
    // A result that is not an object, or has no usable "phase", gives nullopt here and so clears
    // the stored phase. Turning Aligned off clears it as well: after one unaligned stroke, the
    // next aligned one starts without a phase.
    const auto phase = two_numbers(obj != nullptr ? obj->find("phase") : nullptr);
    if (phase && app.ui.tool_options.pattern_stamp_aligned)
      app.ui.pattern_phase = std::array<float, 2>{float((*phase)[0]), float((*phase)[1])};
    else
      app.ui.pattern_phase.reset();
  }
}

// True means the stroke was dealt with, not that it succeeded: a missing source and a failed
// command both return true with an error on the status line. False is kept for tools that do not
// belong here.
bool finish_stroke(BrevantoApp& app, Tool tool, std::span<const std::array<double, 3>> points) {
  if (!is_retouch_stroke_tool(tool)) return false;
  auto command = stroke_command(app, tool, points);
  if (!command) {
    // A clone tool whose active slot is empty ends up here. Nothing is run, and the status line
    // names the clicks that set a source.
    app.ui.status = source_hint(i18n::t("{alt}-click or {ctrl}-click to define a source point to clone from"));
    app.ui.status_is_error = true;
    return true;
  }
  // The stroke as the engine gets it, so that a run can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::tools",
               "stroke runs " + std::string(command->first) + " " + json::write_compact(command->second));
  // The parameters are moved into the call, so the log line above must come first. The command
  // name is only a view of a literal and is not consumed.
  const CommandResult r = app.run(command->first, std::move(command->second));
  if (!r) {
    // A command the engine does not carry yet is the tool not being available.
    const bool unbuilt = r.error().find(" is not available in this build") != std::string::npos;
    // The case is recognised by the wording of the engine's error, so that sentence is a contract:
    // if the engine words it differently, the raw error is shown in place of the tool's own
    // message.
    app.ui.status = unbuilt ? not_built(label(tool)) : r.error();
    app.ui.status_is_error = true;
    return true;
  }
  // Reached only after a success, so a failed Pattern Stamp stroke leaves the earlier phase in
  // place for the next attempt.
  remember_result(app, tool, *r);
  return true;
}

void set_source(BrevantoApp& app, double x, double y) {
  // std::round rounds halves away from zero.
  const double rx = std::round(x), ry = std::round(y);
  json::Value params = json::Object{{"source", pair_of(number(rx), number(ry))}};
  // The source as the engine gets it, so that a run can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs cloneSource.set " + json::write_compact(params));
  const CommandResult r = app.run("cloneSource.set", std::move(params));
  // On failure the function stops with the engine's message, so the confirmation below is never
  // shown for a source that was not stored.
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
    return;
  }
  char buf[96];
  const int n = std::snprintf(buf, sizeof buf, "%.0f, %.0f", x, y);
  // snprintf returns the length the full text would have had, which can exceed the buffer, or a
  // negative number on an error. Clamping to 0..95 keeps the copy inside the 96 bytes: a
  // coordinate of 1e300 needs over 300 digits and is cut to 95 characters, and -1 gives an empty
  // string.
  app.ui.status = "Clone source set at " + std::string(buf, std::size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
  app.ui.status_is_error = false;
}

void draw_source_marker(const BrevantoApp& app, ui::Painter& painter, const canvas::ViewXform& x) {
  // The hold keys' temporary tools are none of the two.
  if (app.canvas.tools.temporary || !is_clone(app.ui.tool)) return;
  const std::optional<canvas::Drag>& drag = app.canvas.tools.drag;
  // The gesture's own tool is tested besides the selected one, because a drag records the tool it
  // belongs to. The emptiness test must come before back() below, which is undefined on an empty
  // list.
  if (!drag || !is_clone(drag->tool) || drag->points.empty()) return;
  const std::array<double, 3>& last = drag->points.back();
  // The marker follows the place being sampled, not the pointer: the last point of the drag is
  // mapped through the active clone source. No result means nothing is drawn.
  const std::optional<std::array<double, 2>> at =
      canvas::clone_sample_point(app, std::array<double, 2>{last[0], last[1]});
  if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return;
  const auto c = x.to_screen({float((*at)[0]), float((*at)[1])});
  // Checked a second time because the narrowing to float and the view transform can turn a finite
  // document point into a non-finite screen one.
  if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return;
  // Clipping to the view's screen rectangle keeps the arms off the surrounding interface when the
  // source lies near or beyond its edge. No return may be added between here and pop_clip, or the
  // clip would stay in force for later drawing.
  painter.push_clip(x.screen);
  // The order matters: the wide dark cross goes first and the thin white one over it, leaving 1
  // unit of dark on both sides so the marker shows on light and dark images alike. For a centre at
  // (100, 50) the horizontal arm runs from x 93 to 107.
  for (const auto& [width, colour] : {std::pair{3.0f, ui::Color32{0, 0, 0, 160}}, std::pair{1.0f, ui::Color32{255, 255, 255, 255}}}) {
    painter.line({c[0] - 7.0f, c[1]}, {c[0] + 7.0f, c[1]}, width, colour);
    painter.line({c[0], c[1] - 7.0f}, {c[0], c[1] + 7.0f}, width, colour);
  }
  painter.pop_clip();
}

}  // namespace brevanto::interface::retouch_ui
