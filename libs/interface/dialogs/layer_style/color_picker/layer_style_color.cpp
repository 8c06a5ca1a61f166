/*
 * Edits one colour parameter of a Layer Style effect through a colour picker dialog stacked above
 * the Layer Style dialog. take_request() turns a request left in the parent's field map into
 * open(), which stores a target record, including a snapshot of the effect, in the new picker's
 * fields. Preview, pruning and applying later read that record back with target() and recheck it
 * with validate() against the active document and the live dialog stack. Nothing is kept outside
 * the dialogs' field maps, and apply() writes to the parent dialog's fields, not to the document.
 */
#include "interface/dialogs/layer_style/color_picker/layer_style_color.hpp"

#include <algorithm>
#include <optional>

#include "doc/model/document.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"

namespace brevanto::interface::layer_style::color_picker {

namespace {

// Field that marks a dialog as one of these pickers and holds its target record; apply() needs a
// map that still contains it.
constexpr std::string_view kKey = "__layerStyleColor";

// Only numbers stored as positive integers count; a number of another kind, a string or a null
// pointer reads as missing instead of being converted.
std::optional<std::uint64_t> uint_of(const json::Value* v) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}
// The result points into the object, so it lasts only as long as that entry does.
const json::Value* at(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it != o.end() ? &it->second : nullptr;
}

// The result points into the vector, so opening or closing a dialog can invalidate it.
const Dialog* find_dialog(const std::vector<Dialog>& stack, std::uint64_t id) {
  const auto it = std::find_if(stack.begin(), stack.end(), [&](const Dialog& d) { return d.id == id; });
  return it != stack.end() ? &*it : nullptr;
}

// "#rrggbb" of a colour text in canonical (lower-case) form, or nothing.
std::optional<std::string> canonical(const json::Value* v) {
  const std::string* s = v != nullptr ? v->if_string() : nullptr;
  if (s == nullptr) return std::nullopt;
  // Parsing and formatting again gives two spellings of one colour the same text, which the plain
  // string comparisons in preview_fields() and apply() depend on: "#FF8800" becomes "#ff8800".
  const auto rgb = color_picker_ui::parse_hex(*s);
  if (!rgb) return std::nullopt;
  return color_picker_ui::hex(*rgb);
}

}  // namespace

// The keys must match those target() reads. The source goes in unchanged because validate()
// compares it as a whole.
json::Value Target::to_json() const {
  return json::Value(json::Object{{"parent", json::Value(parent)}, {"document", json::Value(document)},
                                  {"layer", json::Value(layer)},   {"effect", json::Value(effect)},
                                  {"field", json::Value(field)},   {"color", json::Value(color)},
                                  {"source", source}});
}

// Returns the colour in canonical form together with a copy of the whole effect instance. open()
// records that copy as the snapshot, and validate() calls this again to get the current one.
std::expected<std::pair<std::string, json::Object>, std::string> color_value(const json::Object& fields,
                                                                             std::string_view effect,
                                                                             std::string_view field) {
  const json::Value* list_value = at(fields, "effects");
  const json::Array* list = list_value != nullptr ? list_value->if_array() : nullptr;
  const json::Object* inst = nullptr;
  if (list != nullptr)
    for (const json::Value& v : *list) {
      const json::Object* o = v.if_object();
      const json::Value* id = o != nullptr ? at(*o, "id") : nullptr;
      if (id == nullptr || id->if_string() == nullptr || *id->if_string() != effect) continue;
      // The loop runs on after a match to find a second effect with the same id, since an edit
      // could not tell the two apart.
      if (inst != nullptr) return std::unexpected(std::string("ambiguous Layer Style effect id"));
      inst = o;
    }
  if (inst == nullptr) return std::unexpected(std::string("Layer Style effect no longer exists"));
  const json::Value* kind_value = at(*inst, "kind");
  const std::string* kind = kind_value != nullptr ? kind_value->if_string() : nullptr;
  if (kind == nullptr) return std::unexpected(std::string("invalid effect kind"));
  const auto table = spec(*kind);
  // The field must be listed as a colour for this effect kind, so a request naming a numeric
  // parameter ends here.
  const bool colour = std::any_of(table.begin(), table.end(), [&](const EffectParamSpec& s) {
    return s.key == field && s.kind == ParamKind::Colour;
  });
  if (!colour) return std::unexpected(std::string("not a Layer Style color parameter"));
  const json::Value* params_value = at(*inst, "params");
  const json::Object* params = params_value != nullptr ? params_value->if_object() : nullptr;
  if (params == nullptr) return std::unexpected(std::string("invalid effect parameters"));
  // Kept in a local because the value pointer may point into it until canonical() has read the
  // text.
  const json::Value defaults = ::brevanto::layer_style::effect_defaults(*kind);
  const json::Value* value = at(*params, field);
  // Only an absent parameter takes the default; one that is present but malformed is an error.
  if (value == nullptr) value = defaults.find(field);
  const std::optional<std::string> text = canonical(value);
  if (!text) return std::unexpected(std::string("invalid effect color"));
  return std::pair<std::string, json::Object>{*text, *inst};
}

// Checks only the shape of the record; whether it still fits the application is left to
// validate(). The source may be of any type here, as a wrong one fails the comparison there.
std::expected<Target, std::string> target(const json::Object& picker) {
  const json::Value* v = at(picker, kKey);
  if (v == nullptr) return std::unexpected(std::string("picker has no Layer Style target"));
  const json::Object* o = v->if_object();
  const auto bad = [] { return std::unexpected(std::string("invalid Layer Style color target")); };
  if (o == nullptr) return bad();
  Target t;
  const auto parent = uint_of(at(*o, "parent")), document = uint_of(at(*o, "document")), layer = uint_of(at(*o, "layer"));
  const json::Value* effect = at(*o, "effect");
  const json::Value* field = at(*o, "field");
  const json::Value* color = at(*o, "color");
  const json::Value* source = at(*o, "source");
  if (!parent || !document || !layer || effect == nullptr || !effect->is_string() || field == nullptr ||
      !field->is_string() || color == nullptr || !color->is_string() || source == nullptr)
    return bad();
  t.parent = *parent;
  t.document = *document;
  t.layer = *layer;
  t.effect = *effect->if_string();
  t.field = *field->if_string();
  t.color = *color->if_string();
  t.source = *source;
  return t;
}

// Passes only while the active document, the layer, the parent dialog and the effect are all those
// recorded when the picker was opened.
std::expected<void, std::string> validate(const BrevantoApp& app, const Target& t) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::unexpected(std::string("no active document"));
  if (st->doc->id.value != t.document || st->doc->layer(LayerId{t.layer}) == nullptr)
    return std::unexpected(std::string("Layer Style color target document or layer changed"));
  const Dialog* d = find_dialog(app.ui.dialogs, t.parent);
  if (d == nullptr || d->kind != DialogKind::LayerStyle) return std::unexpected(std::string("Layer Style dialog closed"));
  if (uint_of(at(d->fields, "__document")) != std::optional<std::uint64_t>(st->doc->id.value))
    return std::unexpected(std::string("Layer Style dialog belongs to another document"));
  if (uint_of(at(d->fields, "layer")) != std::optional<std::uint64_t>(t.layer))
    return std::unexpected(std::string("Layer Style target layer changed"));
  auto now = color_value(d->fields, t.effect, t.field);
  if (!now) return std::unexpected(std::move(now.error()));
  // Compares the whole effect, so a change to any of its parameters ends the match, not just one
  // to the colour. Changes to other effects in the list do not matter.
  if (json::Value(now->second) != t.source)
    return std::unexpected(std::string("Layer Style color target changed while the picker was open"));
  return {};
}

// Looks through the whole stack and needs only a readable parent id, so a record that target()
// would reject still counts as a child.
bool has_child(const std::vector<Dialog>& stack, std::uint64_t dialog) {
  return std::any_of(stack.begin(), stack.end(), [&](const Dialog& d) {
    const json::Value* v = at(d.fields, kKey);
    const json::Object* o = v != nullptr ? v->if_object() : nullptr;
    return o != nullptr && uint_of(at(*o, "parent")) == std::optional<std::uint64_t>(dialog);
  });
}

// The parent must be the top dialog and have no picker yet, which keeps it to one picker per Layer
// Style dialog.
std::expected<std::uint64_t, std::string> open(BrevantoApp& app, std::uint64_t parent, std::string_view effect,
                                               std::string_view field) {
  const std::vector<Dialog>& stack = app.ui.dialogs;
  if (stack.empty() || stack.back().id != parent || has_child(stack, parent))
    return std::unexpected(std::string("open the picker from the top Layer Style dialog"));
  const Dialog& d = stack.back();
  if (d.kind != DialogKind::LayerStyle) return std::unexpected(std::string("no Layer Style dialog"));
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::unexpected(std::string("no active document"));
  const auto layer = uint_of(at(d.fields, "layer"));
  if (!layer) return std::unexpected(std::string("invalid layer id"));
  auto value = color_value(d.fields, effect, field);
  if (!value) return std::unexpected(std::move(value.error()));
  Target t{parent, st->doc->id.value, *layer, std::string(effect), std::string(field), value->first,
           json::Value(value->second)};
  // Applies the checks not made above, such as the dialog's "__document" and the layer's
  // existence, so that a picker never opens on a target already stale.
  if (auto ok = validate(app, t); !ok) return std::unexpected(std::move(ok.error()));
  json::Object fields =
      color_picker_ui::initial_fields("dialog", "Color Picker (Layer Style Color)", *color_picker_ui::parse_hex(value->first));
  fields.emplace(std::string(kKey), t.to_json());
  // Adding to the stack may move its elements, so the references to the parent dialog must not be
  // used after this.
  return app.ui.open_dialog(DialogKind::Command, std::move(fields));
}

// Gives the parent's fields as they would be with the colour now in the picker. They come back
// unchanged unless the top dialog is a valid picker of this parent.
json::Object preview_fields(const BrevantoApp& app, std::uint64_t dialog, const json::Object& fields) {
  if (app.ui.dialogs.empty()) return fields;
  const json::Object& top = app.ui.dialogs.back().fields;
  const json::Value* v = at(top, kKey);
  const json::Object* o = v != nullptr ? v->if_object() : nullptr;
  if (o == nullptr || uint_of(at(*o, "parent")) != std::optional<std::uint64_t>(dialog)) return fields;
  auto t = target(top);
  if (!t || !validate(app, *t)) return fields;
  const std::optional<std::string> picked = canonical(at(top, "color"));
  // An equal colour writes nothing, so a parameter missing from the effect and shown by its
  // default, say "#000000", does not become an explicit entry.
  if (!picked || *picked == t->color) return fields;
  // The colour goes into a copy: changing the dialog's own map would make it differ from the
  // recorded source, and validate() would then refuse the picker.
  json::Object out = fields;
  set_param(out, t->effect, t->field, json::Value(*picked));
  return out;
}

// Lists the pickers whose record is malformed or no longer valid. The stack is left as it is;
// closing them is up to the caller.
std::vector<std::uint64_t> prune(const BrevantoApp& app) {
  std::vector<std::uint64_t> out;
  for (const Dialog& d : app.ui.dialogs) {
    if (at(d.fields, kKey) == nullptr) continue;
    auto t = target(d.fields);
    if (!t || !validate(app, *t)) out.push_back(d.id);
  }
  return out;
}

CommandResult apply(BrevantoApp& app, const json::Object& picker) {
  auto t = target(picker);
  if (!t) return std::unexpected(std::move(t.error()));
  if (auto ok = validate(app, *t); !ok) return std::unexpected(std::move(ok.error()));
  const std::optional<std::string> picked = canonical(at(picker, "color"));
  if (!picked) return std::unexpected(std::string("invalid effect color"));
  // The search cannot fail, since validate() has just found a dialog with this id and the stack
  // has not changed since.
  auto it = std::find_if(app.ui.dialogs.begin(), app.ui.dialogs.end(), [&](const Dialog& d) { return d.id == t->parent; });
  if (*picked != t->color) set_param(it->fields, t->effect, t->field, json::Value(*picked));
  return json::Value(json::Object{{"color", json::Value(*picked)}});
}

// A missing dialog or a missing request is the normal idle case and counts as success.
std::expected<void, std::string> take_request(BrevantoApp& app, std::uint64_t dialog) {
  auto it = std::find_if(app.ui.dialogs.begin(), app.ui.dialogs.end(), [&](const Dialog& d) { return d.id == dialog; });
  if (it == app.ui.dialogs.end()) return {};
  const auto req = it->fields.find("__openColorPicker");
  if (req == it->fields.end()) return {};
  // The request is taken out and erased before it is checked, so a bad one is reported once and
  // not again on the next call. It also has to happen before open(), which can invalidate the
  // iterator.
  const json::Value request = std::move(req->second);
  it->fields.erase(req);
  const json::Object* o = request.if_object();
  const json::Value* effect = o != nullptr ? at(*o, "effect") : nullptr;
  // A request that is not an object also ends here, so the object pointer is not null below.
  if (effect == nullptr || !effect->is_string()) return std::unexpected(std::string("invalid effect request"));
  const json::Value* field = at(*o, "field");
  if (field == nullptr || !field->is_string()) return std::unexpected(std::string("invalid color request"));
  auto opened = open(app, dialog, *effect->if_string(), *field->if_string());
  if (!opened) return std::unexpected(std::move(opened.error()));
  return {};
}

}  // namespace brevanto::interface::layer_style::color_picker
