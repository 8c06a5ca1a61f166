/*
 * Opens the dialogs that edit the fill of the active layer or start a new pattern fill, and
 * supplies canvas previews for the two solid-colour ones. Those two go through the Color Picker:
 * open() puts the target ids into "__params" and installs a preview function, which finds its
 * dialog again at each call and renders a recoloured copy of the document. The pattern dialog has
 * its own body, and command() turns its field map into the command that confirm() runs. Dialogs
 * hold document and layer ids, not pointers, and the previews and the pattern confirm compare the
 * document id with the session before going on.
 */
#include "interface/dialogs/colors/fill_layers.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/siphash.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/fill/solid_fill_cmds.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/editing/shape_geometry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/colors/pattern_choice.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/angle_dial.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {

// The active document's active layer, when both exist.
const Layer* active_layer(const BrevantoApp& app, const DocState** state = nullptr) {
  // `state` is set whenever the result is non-null, so a caller that has tested the layer may use
  // it without another test.
  const DocState* s = app.session->active_state();
  if (s == nullptr || !s->doc || !s->active_layer) return nullptr;
  if (state != nullptr) *state = s;
  return s->doc->layer(*s->active_layer);
}

// Widening keeps the float's exact value, so 0.1f is stored as about 0.100000001, not 0.1. A
// non-finite value becomes null, as JSON has no notation for it.
json::Value number(float v) { return std::isfinite(v) ? json::Value(double(v)) : json::Value(); }

// A non-negative whole number, or none.
std::optional<std::uint64_t> whole_number(const json::Value* v) {
  // Accepts a null pointer, so the result of a find() can be passed straight in.
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  return n != nullptr ? n->as_u64() : std::nullopt;
}

}  // namespace

namespace solid_fill_ui {

// Opens only for a layer whose content is a fill holding a solid colour; with another kind of
// layer or fill it returns none and no dialog appears.
std::optional<std::uint64_t> open(BrevantoApp& app) {
  const DocState* s = nullptr;
  const Layer* layer = active_layer(app, &s);
  if (layer == nullptr) return std::nullopt;
  const Fill* fill = layer->content.get_if<Fill>();
  const Fill::Solid* solid = fill != nullptr ? std::get_if<Fill::Solid>(&fill->value) : nullptr;
  if (solid == nullptr) return std::nullopt;
  // The ids name the target both for the command and for solid_fill_preview, which looks the layer
  // up again by them.
  json::Object params{{"layer", json::Value(s->active_layer->value)}, {"document", json::Value(s->doc->id.value)}};
  // Filled on first use and then kept: the function searches for its dialog at each call, so it
  // also serves dialogs opened later.
  canvas::PreviewFn& slot = app.canvas.slots.previews[std::size_t(canvas::Preview::SolidFill)];
  if (!slot) slot = preview_slot();
  return color_picker_ui::open_for_command(app, "Color Picker (Solid Color)", solid->color.to_rgb(),
                                           solid_fill_cmds::kSetId, json::Value(std::move(params)));
}

namespace {

// What the kept preview copy was made from.
struct SolidFillPreview {
  // These numbers and `color` are the cache key, `shown` the result. Whatever else comes to affect
  // the rendering needs a field here, a place in the comparison and one in the hash.
  std::uint64_t doc = 0, revision = 0, dialog = 0, layer = 0;
  Color color;
  canvas::Shown shown;
};

// Gives a recoloured copy of the document in `slot`, or none when there is nothing to preview. The
// lookups and comparisons come first, and the document is copied only when they all pass and the
// cache misses. Apart from the case of no dialog, an early return leaves `kept` alone, so a call
// for another document's slot does not throw away the copy made for this one.
std::optional<canvas::Shown> solid_fill_preview(BrevantoApp& app, std::size_t slot,
                                                std::optional<SolidFillPreview>& kept) {
  const auto& dialogs = app.ui.dialogs;
  // Searched from the back, so that of several matching dialogs the one nearest the end of the
  // list counts.
  const auto top = std::find_if(dialogs.rbegin(), dialogs.rend(), [](const Dialog& d) {
    const auto c = d.fields.find("__command");
    return c != d.fields.end() && c->second.if_string() != nullptr && *c->second.if_string() == solid_fill_cmds::kSetId;
  });
  if (top == dialogs.rend()) {
    // No dialog is left, so the kept document copy is let go instead of staying in memory until
    // the next one.
    kept.reset();
    return std::nullopt;
  }
  const Session& s = *app.session;
  if (slot >= s.docs.size()) return std::nullopt;
  const DocState& st = s.docs[slot];
  const json::Object& f = top->fields;
  const auto params = f.find("__params");
  if (params == f.end() || params->second.if_object() == nullptr) return std::nullopt;
  // A missing id reads as none, which never equals the document's id, so it stops here too.
  if (whole_number(params->second.find("document")) != std::optional<std::uint64_t>(st.doc->id.value))
    return std::nullopt;
  // A preview needs a "color" that differs from "__orig"; a colour with no "__orig" beside it
  // counts as changed.
  const auto color = f.find("color");
  const auto orig = f.find("__orig");
  if (color == f.end() && orig == f.end()) return std::nullopt;
  if (color != f.end() && orig != f.end() && color->second == orig->second) return std::nullopt;
  if (color == f.end()) return std::nullopt;
  const std::optional<std::uint64_t> layer_id = whole_number(params->second.find("layer"));
  if (!layer_id) return std::nullopt;
  // Looked up anew at each call, because the layer may be gone or hold another kind of fill since
  // the dialog opened.
  const Layer* layer = st.doc->layer(LayerId{{*layer_id}});
  const Fill* fill = layer != nullptr ? layer->content.get_if<Fill>() : nullptr;
  const Fill::Solid* solid = fill != nullptr ? std::get_if<Fill::Solid>(&fill->value) : nullptr;
  if (solid == nullptr) return std::nullopt;
  // The colour is read against the layer's current one and the document's mode. One that cannot be
  // read gives no preview instead of an error.
  const std::expected<Color, EngineError> chosen = solid_fill_cmds::color_param(color->second, solid->color, st.doc->mode);
  if (!chosen) return std::nullopt;
  // With document, revision, dialog, layer and converted colour all the same, the earlier copy is
  // handed out, so a frame without a change renders nothing.
  if (kept && kept->doc == st.doc->id.value && kept->revision == st.revision && kept->dialog == top->id &&
      kept->layer == *layer_id && kept->color == *chosen)
    return kept->shown;
  // Changes go into a copy, so the session's document stays as it is while the dialog is open. The
  // layer id was found in that document above, which is why the result of layer_mut is used
  // without a null test.
  Document copy = *st.doc;
  // The layer keeps its fill's other settings; only the colour changes.
  if (Fill* target = copy.layer_mut(LayerId{{*layer_id}})->content.get_if<Fill>()) target->value = Fill::Solid{*chosen};
  // When there is no rendered document, the recoloured copy is shown directly.
  if (std::optional<Document> rendered = mode_cmds::display_document(copy)) copy = std::move(*rendered);
  // Hashes the same inputs as the cache comparison. A field added to one belongs in the other, or
  // a changed picture would go out under its old key.
  siphash::Hasher13 h;
  h.write_u64(st.doc->id.value);
  h.write_u64(st.revision);
  h.write_u64(top->id);
  h.write_u64(*layer_id);
  h.write_u8(static_cast<std::uint8_t>(chosen->mode));
  for (const float c : chosen->c) h.write_f32_bits(c);
  h.write_f32_bits(chosen->alpha);
  // The document is shared as const, so whoever still holds an earlier Shown keeps its document
  // alive after `kept` is replaced.
  kept = SolidFillPreview{st.doc->id.value, st.revision, top->id, *layer_id, *chosen,
                          canvas::Shown{std::make_shared<const Document>(std::move(copy)), canvas::keys::solid_fill(h.finish())}};
  return kept->shown;
}

}  // namespace

// Copies of the returned function share one cache through the pointer, which lives as long as the
// last of them. Each call here starts a new, empty cache.
canvas::PreviewFn preview_slot() {
  auto kept = std::make_shared<std::optional<SolidFillPreview>>();
  return [kept](BrevantoApp& app, std::size_t slot) { return solid_fill_preview(app, slot, *kept); };
}

}  // namespace solid_fill_ui

namespace shape_fill_ui {

namespace {

// The solid colour fill of the shape layer `id`, if it has one.
const Fill::Solid* shape_solid(const Document& doc, LayerId id) {
  // Null at the first step that fails: unknown id, layer of another kind, shape without a fill, or
  // a fill that is not solid. The result points into `doc` and must not outlive it.
  const Layer* layer = doc.layer(id);
  const ShapeLayer* shape = layer != nullptr ? layer->content.get_if<ShapeLayer>() : nullptr;
  return shape != nullptr && shape->fill ? std::get_if<Fill::Solid>(&shape->fill->value) : nullptr;
}

// The cache key with its result, as in SolidFillPreview. Only the three picked channels are kept;
// alpha comes from the document, which `doc` and `revision` identify.
struct ShapeFillPreview {
  std::uint64_t doc = 0, revision = 0, dialog = 0, layer = 0;
  std::array<float, 3> rgb{};
  canvas::Shown shown;
};

// Follows the course of solid_fill_preview, but finds its dialog by the flag that open() sets
// instead of by the command, and leaves the checks of document, layer and fill to target().
std::optional<canvas::Shown> shape_fill_preview(BrevantoApp& app, std::size_t slot,
                                                std::optional<ShapeFillPreview>& kept) {
  const auto& dialogs = app.ui.dialogs;
  const auto top = std::find_if(dialogs.rbegin(), dialogs.rend(), [](const Dialog& d) {
    const auto f = d.fields.find("__shapeFill");
    return f != d.fields.end() && f->second.if_bool() != nullptr && *f->second.if_bool();
  });
  if (top == dialogs.rend()) {
    kept.reset();
    return std::nullopt;
  }
  const json::Object& f = top->fields;
  const auto color = f.find("color");
  if (color == f.end()) return std::nullopt;
  // Equal to the original means nothing to preview; the session's document already looks like
  // that.
  if (const auto orig = f.find("__orig"); orig != f.end() && orig->second == color->second) return std::nullopt;
  const Session& s = *app.session;
  // target() also checks `slot` against the open documents, so the indexing of s.docs further down
  // depends on its success.
  const auto aim = target(f, s, slot);
  if (!aim) return std::nullopt;
  // A value that is no text, or text that parse_hex cannot read, ends in no preview.
  const std::optional<color_picker_ui::Rgb> rgb =
      color->second.if_string() != nullptr ? color_picker_ui::parse_hex(*color->second.if_string()) : std::nullopt;
  if (!rgb) return std::nullopt;
  const DocState& st = s.docs[slot];
  const std::array<float, 3> c{(*rgb)[0], (*rgb)[1], (*rgb)[2]};
  if (kept && kept->doc == st.doc->id.value && kept->revision == st.revision && kept->dialog == top->id &&
      kept->layer == aim->first.value && kept->rgb == c)
    return kept->shown;
  Document copy = *st.doc;
  if (Layer* layer = copy.layer_mut(aim->first)) {
    if (ShapeLayer* shape = layer->content.get_if<ShapeLayer>()) {
      // Alpha is carried over from the current fill, since the picked text gives only red, green
      // and blue. The new colour is in Rgb mode whatever mode the old one had. `fill` is known to
      // be set, because target() succeeds only for a shape with a solid fill.
      shape->fill->value = Fill::Solid{Color{ColorMode::Rgb, {c[0], c[1], c[2], 0.0f}, aim->second.alpha}};
      // Comes after the new fill is in place, so that the refresh works from it.
      vector_cmds::refresh_shape(copy, *shape);
    }
  }
  if (std::optional<Document> rendered = mode_cmds::display_document(copy)) copy = std::move(*rendered);
  siphash::Hasher13 h;
  h.write_u64(st.doc->id.value);
  h.write_u64(st.revision);
  h.write_u64(top->id);
  h.write_u64(aim->first.value);
  for (const float v : c) h.write_f32_bits(v);
  kept = ShapeFillPreview{st.doc->id.value, st.revision, top->id, aim->first.value, c,
                          canvas::Shown{std::make_shared<const Document>(std::move(copy)), canvas::keys::shape_fill(h.finish())}};
  return kept->shown;
}

}  // namespace

// Checks the parameters, the index, the document id, the layer id and the fill in that order, each
// failure with its own message. The colour returned is the one the document holds now, not the one
// from when the dialog opened.
std::expected<std::pair<LayerId, Color>, std::string> target(const json::Object& fields, const Session& s,
                                                             std::size_t index) {
  const auto params = fields.find("__params");
  if (params == fields.end()) return std::unexpected(std::string("missing shape fill target"));
  if (index >= s.docs.size()) return std::unexpected(std::string("no document open"));
  // Only valid after the test of `index` just above.
  const Document& doc = *s.docs[index].doc;
  if (params->second.if_object() == nullptr ||
      whole_number(params->second.find("document")) != std::optional<std::uint64_t>(doc.id.value))
    return std::unexpected(std::string("the target document is no longer active"));
  const std::optional<std::uint64_t> layer = whole_number(params->second.find("layer"));
  if (!layer) return std::unexpected(std::string("missing shape layer"));
  const Fill::Solid* solid = shape_solid(doc, LayerId{{*layer}});
  if (solid == nullptr) return std::unexpected(std::string("the target shape layer no longer has a solid colour fill"));
  return std::pair{LayerId{{*layer}}, solid->color};
}

std::optional<std::uint64_t> open(BrevantoApp& app) {
  const DocState* s = nullptr;
  const Layer* layer = active_layer(app, &s);
  if (layer == nullptr) return std::nullopt;
  const Fill::Solid* solid = shape_solid(*s->doc, layer->id);
  if (solid == nullptr) return std::nullopt;
  canvas::PreviewFn& slot = app.canvas.slots.previews[std::size_t(canvas::Preview::ShapeFill)];
  if (!slot) slot = preview_slot();
  json::Object params{{"layer", json::Value(layer->id.value)}, {"document", json::Value(s->doc->id.value)}};
  const std::uint64_t id = color_picker_ui::open_for_command(app, "Color Picker (Solid Color)", solid->color.to_rgb(),
                                                             "shape.edit", json::Value(std::move(params)));
  // open_for_command returns just the id, so the dialog is searched for again to receive the flag.
  // Without the flag shape_fill_preview would not recognise it.
  for (Dialog& d : app.ui.dialogs)
    if (d.id == id) d.fields.insert_or_assign("__shapeFill", true);
  return id;
}

canvas::PreviewFn preview_slot() {
  auto kept = std::make_shared<std::optional<ShapeFillPreview>>();
  return [kept](BrevantoApp& app, std::size_t slot) { return shape_fill_preview(app, slot, *kept); };
}

}  // namespace shape_fill_ui

namespace pattern_fill_ui {

namespace {

// fields() copies these keys, command() sends them and unchanged() compares them. A key added here
// joins all three, but needs its own control in body().
constexpr std::array<std::string_view, 5> kValues{"pattern", "scale", "angle", "link", "phase"};

// The session's pattern library (the built-in patterns until it changes).
const PatternLibrary& library(const BrevantoApp& app) { return pattern_library(*app.session); }

// The library's current pattern counts only while it is still in the list: with "a" and "c" left
// and "b" current, the result is "a". An empty library gives none.
std::optional<std::string> starting_pattern(const BrevantoApp& app) {
  const PatternLibrary& lib = library(app);
  if (lib.current && std::any_of(lib.patterns.begin(), lib.patterns.end(), [&](const pattern::Pattern& p) { return p.id == *lib.current; }))
    return *lib.current;
  if (lib.patterns.empty()) return std::nullopt;
  return lib.patterns.front().id;
}

// The fallback also stands in for the null that finite_or_null stores.
double number_or(const json::Object& f, std::string_view key, double fallback) {
  const auto it = f.find(key);
  if (it == f.end() || it->second.if_number() == nullptr) return fallback;
  return it->second.if_number()->as_f64();
}

// Still needed after std::clamp, which bounds an infinity but hands a NaN back unchanged.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

}  // namespace

json::Object fields(std::string_view command, json::Object target, json::Object values) {
  // "__filter" and "__preview" put the dialog on the canvas's live preview road: the
  // canvas shows its command run on a copy of the document until OK or Cancel.
  json::Object f{{"__patternFill", true}, {"__command", std::string(command)}, {"__label", "Pattern Fill"},
                 {"__params", json::Value(std::move(target))}, {"__filter", true}, {"__preview", true}};
  // Has to run before `values` is moved into "__orig". The map then holds the settings twice, the
  // loose keys for body() to edit and "__orig" for unchanged() to compare with.
  for (std::string_view key : kValues)
    if (const auto it = values.find(key); it != values.end()) f.insert_or_assign(std::string(key), it->second);
  f.insert_or_assign("__orig", json::Value(std::move(values)));
  return f;
}

std::optional<std::uint64_t> open(BrevantoApp& app) {
  const DocState* s = nullptr;
  const Layer* layer = active_layer(app, &s);
  if (layer == nullptr) return std::nullopt;
  const Fill* fill = layer->content.get_if<Fill>();
  const Fill::Pattern* p = fill != nullptr ? std::get_if<Fill::Pattern>(&fill->value) : nullptr;
  if (p == nullptr) return std::nullopt;
  // The fill keeps its scale as a factor and the dialog works in percent, so 0.5 becomes 50. A
  // non-finite number becomes null.
  json::Object values{{"pattern", p->id},
                      {"scale", number(p->scale * 100.0f)},
                      {"angle", number(p->angle)},
                      {"link", p->link},
                      {"phase", json::Array{number(p->phase.first), number(p->phase.second)}}};
  json::Object target{{"layer", json::Value(s->active_layer->value)}, {"document", json::Value(s->doc->id.value)}};
  return app.ui.open_dialog(DialogKind::Command, fields(kSet, std::move(target), std::move(values)));
}

std::expected<std::uint64_t, std::string> open_new(BrevantoApp& app) {
  // Asked before anything opens, so the reason comes back at once and not only at OK.
  if (const std::optional<std::string> reason = app.session->disabled_reason_with(kNew, json::Value(json::Object{})))
    return std::unexpected(*reason);
  const DocState* s = app.session->active_state();
  if (s == nullptr || !s->doc) return std::unexpected(std::string("no document open"));
  const std::optional<std::string> id = starting_pattern(app);
  if (!id) return std::unexpected(std::string("no patterns"));
  json::Object values{{"pattern", *id}, {"scale", 100.0}, {"angle", 0.0}, {"link", true}, {"phase", json::Array{0.0, 0.0}}};
  // There is no layer to name yet. The document id is for target_is_active(), and command() takes
  // it out again.
  return app.ui.open_dialog(DialogKind::Command,
                            fields(kNew, json::Object{{"document", json::Value(s->doc->id.value)}}, std::move(values)));
}

bool owns(const json::Object& f) { return f.contains("__patternFill"); }

// Lays the dialog's values over the target in "__params" and returns the command id with its
// parameters, running nothing itself. None when the target is no object or the id is neither kNew
// nor kSet.
std::optional<std::pair<std::string, json::Object>> command(const BrevantoApp& app, const json::Object& f) {
  const auto cmd = f.find("__command");
  const auto target = f.find("__params");
  if (cmd == f.end() || target == f.end() || !target->second.is_object()) return std::nullopt;
  const std::string* id = cmd->second.if_string();
  if (id == nullptr || (*id != kNew && *id != kSet)) return std::nullopt;
  // A copy, since the dialog's own map has to keep its target.
  json::Object params = *target->second.if_object();
  for (std::string_view key : kValues)
    if (const auto it = f.find(key); it != f.end()) params.insert_or_assign(std::string(key), it->second);
  // For kNew the document id served only the dialog's own check. The hook is optional, and its
  // result replaces the parameters only when it is an object.
  if (*id == kNew) {
    params.erase("document");
    if (app.seams.with_active_path) {
      json::Value with = app.seams.with_active_path(const_cast<BrevantoApp&>(app), *id, json::Value(params));
      if (json::Object* o = with.if_object()) params = std::move(*o);
    }
  }
  return std::pair{*id, std::move(params)};
}

// A kNew dialog never counts as unchanged, because OK on untouched defaults still has to run its
// command.
bool unchanged(const json::Object& f) {
  const auto cmd = f.find("__command");
  if (cmd == f.end() || cmd->second != json::Value(kSet)) return false;
  const auto orig = f.find("__orig");
  const json::Value none;
  for (std::string_view key : kValues) {
    const auto it = f.find(key);
    const json::Value* was = orig != f.end() ? orig->second.find(key) : nullptr;
    // A key missing on both sides is equal, on one side only a change. Past this test `was` is
    // non-null whenever the field exists, which the next comparison needs.
    if ((it == f.end()) != (was == nullptr)) return false;
    // Values are compared, not edits: Snap to Origin on a phase already at 0, 0 leaves the dialog
    // unchanged.
    if (it != f.end() && !(it->second == *was)) return false;
  }
  return true;
}

// Compares the document id alone; the layer id is not examined here. A missing or non-PosInt id
// counts as not active.
bool target_is_active(const BrevantoApp& app, const json::Object& f) {
  const auto target = f.find("__params");
  if (target == f.end()) return false;
  const json::Value* doc = target->second.find("document");
  const json::Number* n = doc != nullptr ? doc->if_number() : nullptr;
  const DocState* s = app.session->active_state();
  return n != nullptr && n->kind() == json::Number::Kind::PosInt && s != nullptr && s->doc && n->as_u64() == s->doc->id.value;
}

CommandResult confirm(BrevantoApp& app, const json::Object& f) {
  // Comes before the unchanged shortcut, so OK over another document fails even when nothing was
  // edited.
  if (!target_is_active(app, f)) return std::unexpected(std::string("the target document is no longer active"));
  // Reports success without running a command, so untouched settings do not edit the document.
  if (unchanged(f)) return json::Value(json::Object{{"unchanged", true}});
  auto c = command(app, f);
  if (!c) return std::unexpected(std::string("invalid Pattern Fill dialog"));
  return app.run(c->first, json::Value(std::move(c->second)));
}

void body(BrevantoApp& app, ui::Ui& ui, json::Object& f) {
  // Holds for this body only; every path has to reach the PopStyleVar at the end.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
  const Tokens tk = Tokens::get(ui.ctx());
  // Pattern.
  if (library(app).patterns.empty()) {
    widgets::text_item(ui, i18n::t("No patterns"), 13.0f, tk.text_faint);
  } else {
    const auto it = f.find("pattern");
    // A missing id, or one that is no text, goes to the picker as an empty string.
    const std::string current = it != f.end() && it->second.is_string() ? *it->second.if_string() : std::string();
    if (const std::optional<std::string> picked = pattern_choice::picker(ui, "pattern-fill-pattern", library(app), current))
      f.insert_or_assign("pattern", *picked);
    ImGui::SameLine(0.0f, 8.0f);
    // The phase has no field of its own here; this button is the one control that writes it, and
    // it appears only when the library has patterns.
    if (widgets::button_impl_h(ui, "Snap to Origin", std::nullopt, tk.control, tk.text, false, 110.0f).clicked)
      f.insert_or_assign("phase", json::Array{0.0, 0.0});
  }
  // Angle.
  float angle = float(number_or(f, "angle", 0.0));
  // Stored only on a change, and held at the limits without wrapping: 200 would become 180, not
  // -160.
  if (widgets::angle_dial::angle_dial_row(ui, i18n::t("Angle:"), angle, widgets::Range{-180.0f, 180.0f}).changed)
    f.insert_or_assign("angle", finite_or_null(std::clamp(double(angle), -180.0, 180.0)));
  // Scale.
  ImGui::AlignTextToFramePadding();
  widgets::text_item(ui, i18n::t("Scale:"), 13.0f, tk.text_secondary);
  ImGui::SameLine(0.0f, 8.0f);
  // In percent, as open() and open_new() store it; command() passes the number on without
  // converting it back to a factor.
  float scale = float(number_or(f, "scale", 100.0));
  if (widgets::value_field_box(ui, "pattern-fill-scale", scale, widgets::Range{1.0f, 1000.0f}, "%", 0u, 70.0f, 24.0f, 0.0f)
          .changed)
    f.insert_or_assign("scale", finite_or_null(std::clamp(double(scale), 1.0, 1000.0)));
  // Link with Layer.
  bool link = true;
  // A missing or non-boolean value shows as linked, the same start as in open_new().
  if (const auto it = f.find("link"); it != f.end() && it->second.if_bool() != nullptr) link = *it->second.if_bool();
  if (widgets::checkbox(ui, link, "Link with Layer").clicked) f.insert_or_assign("link", link);
  ImGui::PopStyleVar();
}

}  // namespace pattern_fill_ui

}  // namespace brevanto::interface
