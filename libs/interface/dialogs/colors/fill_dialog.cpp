/*
 * Builds, draws and confirms the two dialogs that run edit.fill and edit.stroke. In both, fields()
 * lays remembered preference values that pass a check over the defaults, open() adds the document
 * id and hands the map to the UI state, body() edits that map in place, and confirm() turns it
 * into command parameters through params(). The map is the only state these steps share, so a key
 * written by one has to be spelled the same in the others. The two halves share the helpers for
 * preferences, document check and row labels, and Stroke reads its swatch colour through Fill.
 */
#include "interface/dialogs/colors/fill_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/colors/dialog_blend.hpp"
#include "interface/dialogs/colors/pattern_choice.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {

// Each id serves twice, as the command name given to app.run and as the key of the remembered
// settings in the preferences; a changed id also loses what was stored under the old one.
constexpr std::string_view kFillId = "edit.fill";
constexpr std::string_view kStrokeId = "edit.stroke";
// Listed neither in kRemembered nor in kParams, so the document id stays out of the preferences
// and of the command parameters.
constexpr std::string_view kDocumentKey = "__document";
constexpr const char* kNotActive = "the target document is no longer active";

// The fourth component is dropped, because the "color" field holds only three channels.
std::string foreground_hex(const BrevantoApp& app) {
  const Rgba& c = app.session->tool.foreground;
  return color_picker_ui::hex({c[0], c[1], c[2]});
}

// The active document's id, stored in a dialog that acts on it.
void note_document(const BrevantoApp& app, json::Object& f) {
  // Without an active document no key is written, and on_its_document relies on that absence.
  if (const DocState* s = app.session->active_state(); s != nullptr && s->doc)
    f.insert_or_assign(std::string(kDocumentKey), json::Value(s->doc->id.value));
}

// Whether the document the dialog was opened on is still the active one.
bool on_its_document(const BrevantoApp& app, const json::Object& f) {
  // A dialog opened without a document passes only while there still is none; a document opened
  // meanwhile makes the check fail.
  const auto it = f.find(kDocumentKey);
  const DocState* s = app.session->active_state();
  if (it == f.end()) return s == nullptr;  // opened without a document: the command says why
  const json::Number* n = it->second.if_number();
  // A number of any kind other than PosInt counts as a mismatch, so no converted value is ever
  // compared with the id.
  if (s == nullptr || !s->doc || n == nullptr || n->kind() != json::Number::Kind::PosInt) return false;
  return n->as_u64() == s->doc->id.value;
}

// Accepts exactly "#" and six hex digits in either case: "#1A2b3C" passes, "#fff" fails on its
// length and "1A2b3C0" on its first character.
bool colour_text(const json::Value& v) {
  const std::string* s = v.if_string();
  if (s == nullptr || s->size() != 7 || (*s)[0] != '#') return false;
  // The cast is needed because std::isxdigit is undefined for a negative char, which a byte
  // outside ASCII can be.
  return std::all_of(s->begin() + 1, s->end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Null when nothing is stored under the id or the stored value is no object. The pointer leads
// into the preferences, so finish with it before remember() replaces the entry.
const json::Object* remembered(const BrevantoApp& app, std::string_view id) {
  const auto& dialogs = app.session->prefs->dialogs;
  const auto it = dialogs.find(id);
  return it == dialogs.end() ? nullptr : it->second.if_object();
}

// Replaces the whole entry instead of merging into it, so a key absent from `kept` is forgotten.
void remember(BrevantoApp& app, std::string_view id, json::Object kept) {
  app.session->edit_prefs([&](prefs::Preferences& p) { p.dialogs.insert_or_assign(std::string(id), json::Value(std::move(kept))); });
}

// The session's pattern library (the built-in patterns until it changes).
const PatternLibrary& library(const BrevantoApp& app) { return pattern_library(*app.session); }

// Catches a remembered id whose pattern has left the library since; fields() then keeps its
// default, the first pattern.
bool in_library(const BrevantoApp& app, const std::string& id) {
  const auto& ps = library(app).patterns;
  return std::any_of(ps.begin(), ps.end(), [&](const pattern::Pattern& p) { return p.id == id; });
}

// The fallback covers a value of another type as well as a missing key. The result is a copy, so
// it outlives a later write to the map.
std::string text_or(const json::Object& f, std::string_view key, std::string_view fallback) {
  const auto it = f.find(key);
  return it != f.end() && it->second.is_string() ? *it->second.if_string() : std::string(fallback);
}

// A row: its label, then its control on the same line.
void row_label(ui::Ui& ui, std::string_view text) {
  // Has to come before the label: it moves the line's text baseline down by the frame padding, so
  // that text lines up with a framed control. The SameLine at the end holds the next item on this
  // line, so a control must follow each call.
  ImGui::AlignTextToFramePadding();
  dialog_blend_ui::label(ui, text);
  ImGui::SameLine(0.0f, 8.0f);
}

// The reading of one two-digit group of a colour text: an unsigned byte in base 16 with an
// optional leading "+"; nothing when unreadable.
std::optional<std::uint8_t> pair_byte(std::string_view s) {
  // The sign goes before the test for emptiness, so "+f" reads as 15 and "+" alone as nothing.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  // Base 16 from the left: "1a" gives 1, then 1 * 16 + 10 = 26. One unreadable character rejects
  // the whole group.
  for (char c : s) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                     ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                     ? c - 'A' + 10
                                                               : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + unsigned(d);
  }
  // Two characters, all that swatch_color passes, reach 255 at most; the bound matters for longer
  // text such as "100", which is 256 and gives nothing.
  return v <= 255 ? std::optional<std::uint8_t>(std::uint8_t(v)) : std::nullopt;
}

}  // namespace

// ---- Fill -----------------------------------------------------------------------------

namespace fill_ui {

// The values double as the list of acceptable remembered "contents", so an entry added here is
// taken from the preferences too. One that needs a second row also needs a branch in body(), and
// in params() if that row has a field to send.
const std::vector<std::pair<std::string, std::string>>& contents() {
  static const std::vector<std::pair<std::string, std::string>> table{
      {"foreground", "Foreground Color"}, {"background", "Background Color"}, {"color", "Color\u2026"},
      {"contentAware", "Content-Aware"},  {"pattern", "Pattern"},             {"history", "History"},
      {"black", "Black"},                 {"gray", "50% Gray"},               {"white", "White"}};
  return table;
}

namespace {
// fields() reads these keys from the preferences and confirm() writes them there. A key added
// without its own branch in fields() is judged by dialog_blend_ui::valid.
constexpr std::array<std::string_view, 7> kRemembered{"contents", "color", "pattern", "colorAdaptation",
                                                      "mode", "opacity", "preserveTransparency"};
}  // namespace

// Remembered values are checked key by key, so a bad one costs only itself: an unknown "contents"
// falls back to "foreground" while a well-formed "color" beside it is kept. A remembered colour
// also wins over the tool's current foreground.
json::Object fields(BrevantoApp& app) {
  json::Object f{{"__fill", true},
                 {"__command", std::string(kFillId)},
                 {"__label", "Fill"},
                 {"contents", "foreground"},
                 {"color", foreground_hex(app)},
                 {"colorAdaptation", true},
                 {"mode", "normal"},
                 {"opacity", 100.0},
                 {"preserveTransparency", false}};
  // With an empty library the "pattern" key stays absent, and params() then sends no pattern id.
  if (!library(app).patterns.empty()) f.insert_or_assign("pattern", library(app).patterns.front().id);
  if (const json::Object* kept = remembered(app, kFillId))
    for (std::string_view key : kRemembered) {
      const auto it = kept->find(key);
      if (it == kept->end()) continue;
      const json::Value& v = it->second;
      bool ok = false;
      if (key == "contents")
        ok = v.is_string() && std::any_of(contents().begin(), contents().end(),
                                          [&](const auto& c) { return c.first == *v.if_string(); });
      else if (key == "color")
        ok = colour_text(v);
      else if (key == "pattern")
        ok = v.is_string() && in_library(app, *v.if_string());
      else if (key == "colorAdaptation")
        ok = v.is_bool();
      else
        ok = dialog_blend_ui::valid(key, v);
      if (ok) f.insert_or_assign(std::string(key), v);
    }
  return f;
}

std::uint64_t open(BrevantoApp& app) {
  json::Object f = fields(app);
  // Has to happen before the map is moved into the dialog; a later change to `f` would not reach
  // it.
  note_document(app, f);
  return app.ui.open_dialog(DialogKind::Command, std::move(f));
}

// The key's presence decides, whatever its value.
bool owns(const json::Object& f) { return f.contains("__fill"); }

// Pairs start at characters 1, 3 and 5: "#ff8000" gives 255, 128, 0. "#ff80" ends before the third
// pair and gives 255, 128, 0 as well, while "#zz8000" gives 0, 128, 0.
std::array<std::uint8_t, 3> swatch_color(const json::Object& f) {
  const std::string text = text_or(f, "color", "#000000");
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = 1 + 2 * i;
    if (at + 2 > text.size()) break;  // a pair cut short reads as missing
    out[i] = pair_byte(std::string_view(text).substr(at, 2)).value_or(0);
  }
  return out;
}

void body(BrevantoApp& app, ui::Ui& ui, json::Object& f) {
  // Sets the vertical gap to 6 points for this body and leaves the horizontal one alone. The
  // PopStyleVar at the end must be reached on every path, so an early return in between would
  // unbalance ImGui's style stack.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
  std::string what = text_or(f, "contents", "foreground");
  // The dropdown translates its English labels.
  const auto& options = contents();
  row_label(ui, i18n::t("Contents:"));
  // The dropdown edits a copy. `what` keeps the old choice for the rest of this frame, so the
  // second row follows a new choice from the next frame on.
  std::string chosen = what;
  const bool changed = !widgets::dropdown_with(ui, "fill-contents", chosen, options, false, 170.0f).changes.empty();
  // Must directly follow the dropdown, because GetItemRectMin and GetItemRectMax report the last
  // item submitted.
  color_dialogs::log_place(ui.ctx(), "fill dialog: contents", {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                                               {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
  if (changed) {
    f.insert_or_assign("contents", chosen);
    // Choosing Color asks for the picker at once, without waiting for a click on the swatch, which
    // is drawn only from the next frame.
    if (chosen == "color") color_picker_ui::request_field(f, "color", i18n::t("Color Picker (Fill Color)"));
  }
  if (what == "color") {
    row_label(ui, i18n::t("Color:"));
    const std::array<std::uint8_t, 3> c = swatch_color(f);
    if (widgets::color_swatch_button(ui, ui::Color32::opaque(c[0], c[1], c[2]), i18n::t("Fill color")).clicked)
      color_picker_ui::request_field(f, "color", i18n::t("Color Picker (Fill Color)"));
  } else if (what == "pattern") {
    row_label(ui, i18n::t("Custom Pattern:"));
    const Tokens tk = Tokens::get(ui.ctx());
    if (library(app).patterns.empty()) {
      widgets::text_item(ui, i18n::t("No patterns"), 13.0f, tk.text_faint);
    } else {
      const std::string current = text_or(f, "pattern", "");
      if (const std::optional<std::string> picked = pattern_choice::picker(ui, "fill-pattern", library(app), current))
        f.insert_or_assign("pattern", *picked);
      ImGui::SameLine(0.0f, 8.0f);
      // The field is read again in the loop instead of using `current`, so the caption follows a
      // pick made in this very frame. An id not in the library leaves it empty.
      std::string caption;
      for (const pattern::Pattern& p : library(app).patterns)
        if (p.id == text_or(f, "pattern", "")) {
          caption = std::string(pattern::display_name(p.name));
          break;
        }
      widgets::text_item(ui, caption, 13.0f, tk.text_secondary);
    }
  } else if (what == "contentAware") {
    row_label(ui, "");
    bool adapt = true;
    // Only an explicit false clears the box; a missing or differently typed value shows as on,
    // like the default in fields().
    if (const auto it = f.find("colorAdaptation"); it != f.end() && it->second == json::Value(false)) adapt = false;
    if (widgets::checkbox(ui, adapt, "Color Adaptation").clicked) f.insert_or_assign("colorAdaptation", adapt);
  }
  dialog_blend_ui::body(ui, f, "fill");
  ImGui::PopStyleVar();
}

// Sends only the option that belongs to the chosen contents: with "pattern", the "color" and
// "colorAdaptation" fields stay behind in the map.
json::Object params(const json::Object& f) {
  const std::string what = text_or(f, "contents", "foreground");
  json::Object p{{"contents", what}};
  auto copy = [&](std::string_view key) {
    // A missing key is left out rather than sent as null.
    if (const auto it = f.find(key); it != f.end()) p.insert_or_assign(std::string(key), it->second);
  };
  copy("mode");
  copy("opacity");
  copy("preserveTransparency");
  if (what == "color") copy("color");
  if (what == "pattern") copy("pattern");
  if (what == "contentAware") copy("colorAdaptation");
  return p;
}

// The document check comes first, so a refusal neither touches the preferences nor runs a command.
CommandResult confirm(BrevantoApp& app, const json::Object& f) {
  if (!on_its_document(app, f)) return std::unexpected(std::string(kNotActive));
  // Taken from the whole map and not from params(), so after a fill with Black the last colour and
  // pattern are still there for the next dialog.
  json::Object kept;
  for (std::string_view key : kRemembered)
    if (const auto it = f.find(key); it != f.end()) kept.insert_or_assign(std::string(key), it->second);
  remember(app, kFillId, std::move(kept));
  const json::Object p = params(f);
  logging::log(logging::Level::Info, "brevanto_ui::dialogs", "dialog runs edit.fill " + json::write_compact(json::Value(p)));
  return app.run(kFillId, json::Value(p));
}

}  // namespace fill_ui

// ---- Stroke ---------------------------------------------------------------------------

namespace stroke_ui {

namespace {
// One list for both the remembered keys and the command parameters, since no Stroke field depends
// on another one's choice.
constexpr std::array<std::string_view, 6> kParams{"width", "color", "location", "mode", "opacity", "preserveTransparency"};
}  // namespace

json::Object fields(BrevantoApp& app) {
  json::Object f{{"__stroke", true},      {"__command", std::string(kStrokeId)}, {"__label", "Stroke\u2026"},
                 {"width", 1.0},          {"color", foreground_hex(app)},       {"location", "center"},
                 {"mode", "normal"},      {"opacity", 100.0},                   {"preserveTransparency", false}};
  if (const json::Object* kept = remembered(app, kStrokeId))
    for (std::string_view key : kParams) {
      const auto it = kept->find(key);
      if (it == kept->end()) continue;
      const json::Value& v = it->second;
      bool ok = false;
      if (key == "width") {
        const json::Number* n = v.if_number();
        // An out-of-range width is dropped, not clamped: 300 falls back to the default 1. A
        // fraction passes, so a remembered 2.5 stays 2.5 until the Width box changes it.
        ok = n != nullptr && std::isfinite(n->as_f64()) && n->as_f64() >= 1.0 && n->as_f64() <= 250.0;
      } else if (key == "color") {
        ok = colour_text(v);
      } else if (key == "location") {
        // Comparing whole JSON values also rejects a value that is no text. The three words repeat
        // the table in locations(), so a new location has to be added in both places.
        ok = v == json::Value("inside") || v == json::Value("center") || v == json::Value("outside");
      } else {
        ok = dialog_blend_ui::valid(key, v);
      }
      if (ok) f.insert_or_assign(std::string(key), v);
    }
  return f;
}

std::uint64_t open(BrevantoApp& app) {
  json::Object f = fields(app);
  note_document(app, f);
  return app.ui.open_dialog(DialogKind::Command, std::move(f));
}

bool owns(const json::Object& f) { return f.contains("__stroke"); }

const std::vector<std::pair<std::string, std::string>>& locations() {
  static const std::vector<std::pair<std::string, std::string>> table{
      {"inside", "Inside"}, {"center", "Center"}, {"outside", "Outside"}};
  return table;
}

json::Value stored_width(float value) {
  // JSON has no notation for NaN or infinity. body() reads the null as no number and shows 1, and
  // fields() would not reuse it.
  if (!std::isfinite(value)) return json::Value();
  // 12.5 is stored as 13.
  return json::Value(std::round(static_cast<double>(value)));  // std::round: halves away from zero
}

std::array<std::uint8_t, 3> swatch_color(const json::Object& f) { return fill_ui::swatch_color(f); }

void body(BrevantoApp&, ui::Ui& ui, json::Object& f) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
  widgets::section_label(ui, i18n::t("Stroke"));
  widgets::hairline(ui);
  // Width: a whole number of pixels, 1..250; the box keeps the typed value in range.
  row_label(ui, i18n::t("Width:"));
  // Shown when the field is missing or no number. A huge value such as 1e300 shows as 250, and so
  // does NaN, because std::fmin returns its other argument. The field itself stays as it was until
  // the box reports a change.
  float width = 1.0f;
  if (const auto it = f.find("width"); it != f.end())
    if (const json::Number* n = it->second.if_number())  // shown within the box's range: no float overflow
      width = static_cast<float>(std::fmax(1.0, std::fmin(n->as_f64(), 250.0)));
  if (widgets::value_field_box(ui, "stroke-width", width, {1.0f, 250.0f}, "px", std::nullopt, 84.0f, 24.0f, 0.0f).changed)
    f.insert_or_assign("width", stored_width(width));
  // Color: the swatch shows the "color" text pair by pair and asks the Color Picker.
  row_label(ui, i18n::t("Color:"));
  const std::array<std::uint8_t, 3> c = swatch_color(f);
  if (widgets::color_swatch_button(ui, ui::Color32::opaque(c[0], c[1], c[2]), i18n::t("Stroke color")).clicked)
    color_picker_ui::request_field(f, "color", i18n::t("Color Picker (Stroke Color)"));
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::section_label(ui, i18n::t("Location"));
  widgets::hairline(ui);
  row_label(ui, i18n::t("Location:"));
  std::string where = text_or(f, "location", "center");
  if (!widgets::dropdown_with(ui, "stroke-location", where, locations(), false, 170.0f).changes.empty())
    f.insert_or_assign("location", where);
  dialog_blend_ui::body(ui, f, "stroke");
  ImGui::PopStyleVar();
}

json::Object params(const json::Object& f) {
  json::Object p;
  for (std::string_view key : kParams)
    if (const auto it = f.find(key); it != f.end()) p.insert_or_assign(std::string(key), it->second);
  return p;
}

CommandResult confirm(BrevantoApp& app, const json::Object& f) {
  if (!on_its_document(app, f)) return std::unexpected(std::string(kNotActive));
  json::Object p = params(f);
  logging::log(logging::Level::Info, "brevanto_ui::dialogs", "dialog runs edit.stroke " + json::write_compact(json::Value(p)));
  // The command gets a copy, so that `p` can still be moved into the preferences afterwards.
  CommandResult r = app.run(kStrokeId, json::Value(p));
  // A failed stroke leaves the settings remembered earlier in place.
  if (r) remember(app, kStrokeId, std::move(p));
  return r;
}

}  // namespace stroke_ui

}  // namespace brevanto::interface
