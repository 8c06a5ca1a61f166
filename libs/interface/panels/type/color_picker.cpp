/*
 * Lets a Color Picker dialog edit the colour attribute of a character or paragraph text style.
 * `open` writes a target (document, revision, kind, id and starting colour) into the dialog's own
 * fields, and the later steps read it back from there with `target`. `preview`, `prune` and
 * `apply` each pass that target through `validate`, so a picker counts only while the same
 * document revision is active and the Style Options editor shows the same style. `preview`
 * restyles a separate document for the canvas and keeps it in the panels' state, while `apply`
 * changes the style by running a command.
 */
#include "interface/panels/type/color_picker.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "doc/text/text_styles.hpp"
#include "engine/session/session.hpp"
#include "engine/commands/type_styles/type_styles_cmds.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/panels/type/target.hpp"

namespace brevanto::interface::type_panels::color_picker {

namespace {

// The presence of this field is what marks a dialog as a text-style picker; `prune` and `preview`
// look for nothing else before they read its value.
constexpr std::string_view kKey = "__textStyleColor";

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string_view kind_name(Kind k) { return k == Kind::Paragraph ? "paragraph" : "character"; }

// A colour attribute as a colour: the colour record, or a colour text.
std::optional<Color> color_of(const json::Value& v) {
  // A text colour carries no alpha here, so it becomes an opaque RGB colour; anything that is not
  // a string must deserialize as a colour record.
  if (const std::string* s = v.if_string()) {
    const std::optional<color_picker_ui::Rgb> rgb = color_picker_ui::parse_hex(*s);
    if (!rgb) return std::nullopt;
    Color c;
    c.mode = ColorMode::Rgb;
    c.c = {(*rgb)[0], (*rgb)[1], (*rgb)[2], 0.0f};
    c.alpha = 1.0f;
    return c;
  }
  auto read = Color::deserialize(v);
  if (!read) return std::nullopt;
  return *read;
}

// Empty both for a value that is no number and for a number that `as_u64` cannot give.
std::optional<std::uint64_t> u64(const json::Value& v) {
  const json::Number* n = v.if_number();
  return n != nullptr ? n->as_u64() : std::nullopt;
}

}  // namespace

// An object is accepted only with exactly one member whose value is null, and its key is then read
// as the name. `name` views text inside `v`, so it is used only within this call.
std::expected<Kind, std::string> read_kind(const json::Value& v) {
  std::string_view name;
  if (const std::string* s = v.if_string()) {
    name = *s;
  } else if (const json::Object* o = v.if_object(); o != nullptr && o->size() == 1 && o->begin()->second.is_null()) {
    name = o->begin()->first;
  } else {
    return fail("invalid type: expected a style kind");
  }
  if (name == "character") return Kind::Character;
  if (name == "paragraph") return Kind::Paragraph;
  return fail("unknown variant `" + std::string(name) + "`, expected `character` or `paragraph`");
}

json::Value write_target(const Target& t) {
  return json::Object{{"document", json::Value(t.document)},
                      {"revision", json::Value(t.revision)},
                      {"kind", std::string(kind_name(t.kind))},
                      {"id", json::Value(t.id)},
                      {"color", t.color}};
}

// The two kinds keep the attribute in different places: a character style in `attrs`, a paragraph
// style in `char_attrs`. After that choice both take the same path, and a style without a "color"
// entry is refused instead of getting a default.
std::expected<std::string, std::string> color(const text_styles::TextStyles& styles, Kind kind, std::uint32_t id) {
  const json::Object* attrs = nullptr;
  if (kind == Kind::Character) {
    const text_styles::CharacterStyleDef* s = styles.find_character(id);
    if (s == nullptr) return fail("no such character style");
    attrs = &s->attrs;
  } else {
    const text_styles::ParagraphStyleDef* s = styles.find_paragraph(id);
    if (s == nullptr) return fail("no such paragraph style");
    attrs = &s->char_attrs;
  }
  const auto c = attrs->find("color");
  if (c == attrs->end()) return fail("enable the style's Color attribute first");
  const std::optional<Color> col = color_of(c->second);
  if (!col) return fail("invalid text style color");
  const std::array<float, 3> rgb = col->to_rgb();
  // Infinite or NaN components have no hex digits, so they are refused before `hex_color` formats
  // them.
  if (!std::ranges::all_of(rgb, [](float x) { return std::isfinite(x); })) return fail("invalid text style color");
  return hex_color(rgb);
}

// Each refusal comes before the first change to the panel state, so a failed open leaves the
// editor as it was. It demands an empty dialog stack, not merely one without a colour picker.
std::expected<std::uint64_t, std::string> open(BrevantoApp& app, Kind kind, std::uint32_t id) {
  if (!app.ui.dialogs.empty()) return fail("close the current dialog before opening a text style color picker");
  const DocState* st = app.session->active_state();
  if (st == nullptr || st->doc == nullptr) return fail("no active document");
  std::expected<std::string, std::string> hex = color(st->doc->text_styles, kind, id);
  if (!hex) return fail(hex.error());
  const std::optional<color_picker_ui::Rgb> rgb = color_picker_ui::parse_hex(*hex);
  json::Object fields = color_picker_ui::initial_fields("dialog", "Text Color", rgb.value_or(color_picker_ui::Rgb{}));
  // The hex text is stored next to the revision so that `preview` and `apply` can later tell
  // whether the user moved the colour.
  fields.insert_or_assign(std::string(kKey), write_target({st->doc->id.value, st->revision, kind, id, *hex}));
  TypePanelsUi& s = state(app);
  // These three fields are what `validate` compares with the target. They must name this style, or
  // the next `prune` would close the picker just opened.
  s.styles_open = true;
  s.styles_tab = kind;
  s.style_options = std::pair{kind, id};
  sync_facts(app);
  return app.ui.open_dialog(DialogKind::Command, std::move(fields));
}

// In the array form the position gives the meaning, in the order of `kNames`; in the object form
// the names do, and extra members are ignored. Both forms fill `members` in the same order, so the
// checks below are shared.
std::expected<Target, std::string> target(const json::Object& fields) {
  const auto it = fields.find(kKey);
  if (it == fields.end()) return fail("picker has no text style target");
  const auto invalid = [] { return fail("invalid text style color target"); };
  const json::Value* members[5] = {};
  static constexpr std::string_view kNames[5] = {"document", "revision", "kind", "id", "color"};
  if (const json::Array* a = it->second.if_array()) {
    if (a->size() != 5) return invalid();
    for (std::size_t i = 0; i < 5; ++i) members[i] = &(*a)[i];
  } else if (const json::Object* o = it->second.if_object()) {
    for (std::size_t i = 0; i < 5; ++i) {
      const auto m = o->find(kNames[i]);
      if (m == o->end()) return invalid();
      members[i] = &m->second;
    }
  } else {
    return invalid();
  }
  Target t;
  const std::optional<std::uint64_t> doc = u64(*members[0]), rev = u64(*members[1]), id = u64(*members[3]);
  const std::expected<Kind, std::string> kind = read_kind(*members[2]);
  const std::string* hex = members[4]->if_string();
  // The id is range-checked before the cast to 32 bits; without that 4294967296 would turn into
  // style 0 and could name a different style.
  if (!doc || !rev || !id || *id > 0xFFFFFFFFu || !kind || hex == nullptr) return invalid();
  t.document = *doc;
  t.revision = *rev;
  t.kind = *kind;
  t.id = static_cast<std::uint32_t>(*id);
  t.color = *hex;
  return t;
}

// The revision must match exactly: a picker opened at revision 7 is refused once the document is
// at 8, whatever the edit was. On success the colour is looked up afresh, so a style that is gone
// or has lost its Color attribute fails too.
std::expected<std::string, std::string> validate(BrevantoApp& app, const Target& t) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || st->doc == nullptr) return fail("no active document");
  if (st->doc->id.value != t.document || st->revision != t.revision)
    return fail("text style color document changed while the picker was open");
  const TypePanelsUi& s = state(app);
  if (!s.styles_open || s.styles_tab != t.kind || s.style_options != std::optional(std::pair{t.kind, t.id}))
    return fail("text Style Options closed or changed");
  return color(st->doc->text_styles, t.kind, t.id);
}

// Parsing and formatting again gives the picker's text the same form as `Target::color`, which
// lets `preview` and `apply` compare the two as plain strings.
std::expected<std::string, std::string> chosen(const json::Object& fields) {
  const auto it = fields.find("color");
  const std::string* text = it != fields.end() ? it->second.if_string() : nullptr;
  const std::optional<color_picker_ui::Rgb> rgb = text != nullptr ? color_picker_ui::parse_hex(*text) : std::nullopt;
  if (!rgb) return fail("invalid picker color");
  return hex_color(*rgb);
}

// A picker goes when its target cannot be read or no longer validates. The ids are gathered first
// and the dialogs erased afterwards, so the stack does not change while it is being walked.
std::vector<std::uint64_t> prune(BrevantoApp& app) {
  std::vector<std::uint64_t> removed;
  for (const Dialog& d : app.ui.dialogs) {
    if (!d.fields.contains(kKey)) continue;
    const std::expected<Target, std::string> t = target(d.fields);
    if (!t || !validate(app, *t)) removed.push_back(d.id);
  }
  std::erase_if(app.ui.dialogs, [&](const Dialog& d) { return std::ranges::find(removed, d.id) != removed.end(); });
  if (std::ranges::none_of(app.ui.dialogs, [](const Dialog& d) { return d.fields.contains(kKey); }))
    state(app).color_preview.reset();
  return removed;
}

// A slot other than the active one gets nothing and leaves the kept preview alone, because that
// preview belongs to the active document.
std::optional<canvas::Shown> preview(BrevantoApp& app, std::size_t slot) {
  std::optional<StyleColorPreview>& kept = state(app).color_preview;
  const DocState* st = app.session->active_state();
  if (st == nullptr || st->doc == nullptr || !app.session->active || *app.session->active != slot) return std::nullopt;
  // The topmost text-style picker.
  const Dialog* picker = nullptr;
  // The loop runs to the end on purpose: the last match in the list is the topmost picker.
  for (const Dialog& d : app.ui.dialogs)
    if (d.fields.contains(kKey)) picker = &d;
  if (picker == nullptr) {
    kept.reset();
    return std::nullopt;
  }
  const std::expected<Target, std::string> t = target(picker->fields);
  if (!t || !validate(app, *t)) return std::nullopt;  // prune closes it
  const std::expected<std::string, std::string> c = chosen(picker->fields);
  if (!c) {
    app.ui.status = c.error();
    app.ui.status_is_error = true;
    return std::nullopt;
  }
  if (*c == t->color) {
    kept.reset();
    return std::nullopt;
  }
  // The name joins everything the restyled document depends on, so a change of document, revision,
  // kind, style or colour gives new text to hash. The slashes keep neighbouring numbers apart: 1
  // and 23 do not read like 12 and 3.
  const std::string named = std::to_string(t->document) + "/" + std::to_string(t->revision) + "/" +
                            std::to_string(std::uint8_t(t->kind)) + "/" + std::to_string(t->id) + "/" + *c;
  const std::uint64_t key = canvas::keys::text_style_color(std::hash<std::string>{}(named));
  // The key is stored even when the restyle fails. The error is then kept with an empty `doc`, and
  // the same failing restyle is not repeated on each call.
  if (!kept || kept->key != key) {
    StyleColorPreview made;
    made.key = key;
    const json::Value params(json::Object{{"id", json::Value(t->id)},
                                          {"attrs", json::Value(json::Object{{"color", json::Value(*c)}})}});
    auto restyled = type_styles_cmds::preview_options(
        *st->doc, params, t->kind == Kind::Paragraph ? text_styles::StyleKind::Paragraph : text_styles::StyleKind::Character);
    if (restyled)
      made.doc = std::make_shared<const Document>(std::move(*restyled));
    else
      made.error = restyled.error().message();
    kept = std::move(made);
  }
  if (!kept->doc) return std::nullopt;
  return canvas::Shown{kept->doc, kept->key};
}

// Fills the slot only while it is empty, so repeated calls are harmless and a function already
// there stays.
void install_preview(BrevantoApp& app) {
  canvas::PreviewFn& slot = app.canvas.slots.previews[std::size_t(canvas::Preview::TextStyleColor)];
  if (!slot) slot = preview;
}

CommandResult apply(BrevantoApp& app, const json::Object& fields) {
  const std::expected<Target, std::string> t = target(fields);
  if (!t) return std::unexpected(t.error());
  if (std::expected<std::string, std::string> v = validate(app, *t); !v) return std::unexpected(v.error());
  const std::expected<std::string, std::string> c = chosen(fields);
  if (!c) return std::unexpected(c.error());
  // An unmoved colour is reported as success without running a command, so pressing OK does not
  // edit the document.
  if (*c == t->color) return json::Value(json::Object{{"color", *c}});
  const std::string id = t->kind == Kind::Paragraph ? "type.paragraphStyle.set" : "type.characterStyle.set";
  return app.run(id, json::Value(json::Object{{"id", json::Value(t->id)},
                                              {"attrs", json::Value(json::Object{{"color", *c}})}}));
}

}  // namespace brevanto::interface::type_panels::color_picker
