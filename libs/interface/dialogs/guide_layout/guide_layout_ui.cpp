/*
 * Turns the dialog's record into command parameters, a guide set for the canvas, and finally a run
 * of the command. `open` builds the record from the remembered defaults, `params` reduces it to
 * what the engine reads, and `calculate` gets the guides from that; `validate`, `confirm` and
 * `preview` all rest on `calculate`. The cached result in the record is only read here: the dialog
 * body writes it each frame after a good calculation. After a successful command, `confirm` stores
 * the colour in the preferences and the record as the new defaults, from which the next `open`
 * starts.
 */
#include "interface/dialogs/guide_layout/guide_layout_ui.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/file/guide_layout.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"

namespace brevanto::interface::guide_layout_ui {

namespace {

constexpr std::string_view kCommand = "view.newGuideLayout";

// A section switch: the boolean when there is one, else on while the count is above 0.
bool section_on(const json::Object& record, std::string_view switch_key, std::string_view count_key) {
  // A stored boolean wins over the count: with the switch false and a count of 8 the section is
  // off, and the 8 stays in the record for when it is switched on again.
  if (const json::Value* v = field(record, switch_key); v != nullptr && v->is_bool()) return *v->if_bool();
  const json::Value* n = field(record, count_key);
  return n != nullptr && n->is_number() && n->if_number()->as_f64() > 0.0;
}

// A typed size: blank is automatic (null); a number where the text is one; any other text
// goes on as typed, for the engine to refuse.
void read_size(json::Object& p, const char* key) {
  // Works on the copy made by `params`, so the record keeps the text as typed and the field does
  // not change under the cursor.
  const auto it = p.find(key);
  if (it == p.end() || !it->second.is_string()) return;
  const std::string text = *it->second.if_string();
  if (utf8::trim_white_space(text).empty()) {
    it->second = json::Value(nullptr);
    return;
  }
  if (text.size() > numeric_expression::max_text_bytes) return;
  // "120" becomes the number 120. A text that does not parse, or whose result is infinite or not a
  // number, stays a string.
  if (const std::optional<double> v = numeric_expression::parse(widgets::clean(text)); v && std::isfinite(*v))
    it->second = json::Value(*v);
}

// An absent, malformed or unreadable set counts as none, so a bad cache entry leads to a new
// calculation and not to an error.
std::optional<Guides> guides_of(const json::Value* v) {
  if (v == nullptr || !v->is_object()) return std::nullopt;
  auto g = Guides::deserialize(*v);
  if (!g) return std::nullopt;
  return std::move(*g);
}

std::optional<std::uint64_t> active_id(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  return st->doc->id.value;
}

// A record opened without a document holds null here and so matches none. The sign is checked
// before the cast, otherwise -1 would turn into the largest unsigned id.
bool names_document(const json::Object& record, std::uint64_t id) {
  const json::Value* v = field(record, "__document");
  if (v == nullptr || !v->is_number()) return false;
  const std::optional<std::int64_t> n = v->if_number()->as_i64();
  return n && *n >= 0 && std::uint64_t(*n) == id;
}

// The colour the record names, or the reason it names none.
std::expected<ui::Color32, std::string> record_color(const json::Object& record) {
  // A missing or non-text colour means the default; only text that is present and does not parse
  // is an error.
  const json::Value* v = field(record, "color");
  const std::string_view text = v != nullptr && v->is_string() ? std::string_view(*v->if_string()) : kDefaultColor;
  if (const auto c = parse_color(text)) return *c;
  return std::unexpected(std::string("invalid guide color"));
}

// Writes lower-case digits, high half first: 74 is 4 * 16 + 10 and gives "4a". A colour typed as
// "#4AFFFF" is therefore stored as "#4affff", the spelling the colour dropdown compares with.
std::string hex_text(ui::Color32 c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const std::uint8_t b : {c.r, c.g, c.b}) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

// The pointer leads into the record itself, so read it before the record is changed and look it up
// again afterwards.
const json::Value* field(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// `guides_of` reads this form back through `Guides::deserialize`, so the two key names must stay
// in step with it.
json::Value guides_value(const Guides& g) {
  json::Array h, v;
  for (double x : g.horizontal) h.push_back(json::Value(x));
  for (double x : g.vertical) v.push_back(json::Value(x));
  return json::Value(json::Object{{"horizontal", std::move(h)}, {"vertical", std::move(v)}});
}

// Target, preset and the two sizes are absent and the margin is a single 0; `open` fills in the
// former and spreads the latter over four sides.
json::Value initial_defaults() {
  return json::Value(json::Object{{"columns", 8},
                                  {"gutter", 20},
                                  {"rows", 0},
                                  {"rowGutter", 0},
                                  {"margin", 0},
                                  {"centerColumns", false},
                                  {"clearExisting", false}});
}

// Takes exactly seven bytes, so the short "#rgb" form is refused. Pair i sits at positions 1 + 2i
// and 2 + 2i: in "#4affff" the first pair gives 4 * 16 + 10 = 74, the others 255.
std::optional<ui::Color32> parse_color(std::string_view text) {
  if (text.size() != 7 || text.front() != '#') return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint8_t rgb[3]{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = digit(text[1 + 2 * i]), lo = digit(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    rgb[i] = std::uint8_t(hi * 16 + lo);
  }
  return ui::Color32::opaque(rgb[0], rgb[1], rgb[2]);
}

// The key's presence alone marks the dialog; its value is not looked at.
bool owns(const json::Object& record) { return record.contains(kKey); }

// Lays the remembered defaults down first and then overwrites or completes them, so the order
// matters: what belongs to this opening must replace what was remembered.
std::uint64_t open(BrevantoApp& app) {
  // 1.
  json::Object r;
  if (const json::Object* d = app.ui.guide_layout_defaults.if_object()) r = *d;
  // 2.
  r.insert_or_assign(std::string(kKey), true);
  // Defaults that are not an object leave the record empty up to this point; the steps below still
  // add the identity, target, preset, sizes and margin.
  r.insert_or_assign("__command", std::string(kCommand));
  r.insert_or_assign("__label", "New Guide Layout\u2026");
  if (const auto id = active_id(app))
    r.insert_or_assign("__document", json::Value(*id));
  else
    r.insert_or_assign("__document", json::Value(nullptr));
  // Preview starts on and the colour comes from the preferences at every opening, even where the
  // remembered record holds other values for them.
  r.insert_or_assign("__preview", true);
  r.insert_or_assign("color", app.session->prefs->guides_grid_and_slices.guide_color);
  // 3.
  if (!r.contains("target")) r.insert_or_assign("target", "document");
  // A remembered "selectedArtboards" only holds while some are selected; the dropdown would not
  // offer it otherwise.
  if (const json::Value* t = field(r, "target"); t != nullptr && t->is_string() && *t->if_string() == "selectedArtboards" &&
                                                guide_layout::selected_artboards(*app.session).empty())
    r.insert_or_assign("target", "document");
  // 4.
  if (!r.contains("__preset")) r.insert_or_assign("__preset", "custom");
  // Null stands for an automatic size.
  if (!r.contains("width")) r.insert_or_assign("width", json::Value(nullptr));
  if (!r.contains("height")) r.insert_or_assign("height", json::Value(nullptr));
  // 5.
  const json::Value m = r.contains("margin") ? r.at("margin") : json::Value(0);
  // A single margin of 20 becomes [20, 20, 20, 20]. The body edits four sides and would replace a
  // lone number with zeros.
  if (!m.is_array()) r.insert_or_assign("margin", json::Array{m, m, m, m});
  // 6.
  r.erase("__previewGuides");
  // Without this clearing, `preview` could fall back on guides from an earlier opening.
  r.erase("__previewParams");
  r.erase("__previewSource");
  // 7.
  return app.ui.open_dialog(DialogKind::Command, std::move(r));
}

// Copies the keys that are present, then applies the switches, then reads the typed sizes, and
// last clears what belongs to an empty section. The clearing must follow the switches, because a
// switched-off section is only recognised by the 0 they put in. The record itself is not changed.
json::Object params(const json::Object& record) {
  json::Object p;
  // 1.
  for (const char* key : {"columns", "rows", "width", "height", "gutter", "rowGutter", "margin", "centerColumns",
                          "clearExisting", "target"})
    if (const json::Value* v = field(record, key)) p.insert_or_assign(key, *v);
  // 2, 3.
  if (!section_on(record, "__columnsEnabled", "columns")) p.insert_or_assign("columns", 0);
  if (!section_on(record, "__rowsEnabled", "rows")) p.insert_or_assign("rows", 0);
  // 4.
  if (const json::Value* v = field(record, "__marginEnabled"); v != nullptr && v->is_bool() && !*v->if_bool())
    p.insert_or_assign("margin", 0);
  // 5.
  read_size(p, "width");
  read_size(p, "height");
  // 6.
  auto zero = [&](const char* count) {
    // Only an integer 0 counts. A missing count, text or a fraction is left for the engine to
    // judge.
    const json::Value* v = field(p, count);
    if (v == nullptr || !v->is_number()) return false;
    const json::Number& n = *v->if_number();
    return n.is_integer() && n.as_i64() == std::optional<std::int64_t>(0);
  };
  // The size and spacing of an empty section are dropped, so an unreadable width left in a
  // switched-off Columns section does not reach the engine, and editing such leftovers does not
  // outdate the cached guides.
  if (zero("columns")) {
    p.insert_or_assign("width", json::Value(nullptr));
    p.insert_or_assign("gutter", 0);
  }
  if (zero("rows")) {
    p.insert_or_assign("height", json::Value(nullptr));
    p.insert_or_assign("rowGutter", 0);
  }
  return p;
}

// The cache key for the document's side. The revision and the selection are part of it, so editing
// the document or selecting other layers makes the cached guides stale even with the same
// parameters.
json::Value source(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return json::Value(nullptr);
  json::Array selected;
  for (const LayerId id : st->selected) selected.push_back(json::Value(id.value));
  return json::Value(json::Array{json::Value(st->doc->id.value), json::Value(st->revision),
                                 st->active_layer ? json::Value(st->active_layer->value) : json::Value(nullptr),
                                 json::Value(std::move(selected))});
}

// The engine calculates for the session's active document, so a record belonging to another one is
// refused before the cache or the engine is used.
std::expected<Guides, std::string> calculate(const BrevantoApp& app, const json::Object& record) {
  // 1, 2.
  const std::optional<std::uint64_t> id = active_id(app);
  if (!id) return std::unexpected(std::string("no document"));
  if (!names_document(record, *id)) return std::unexpected(std::string("the guide layout belongs to another document"));
  // 3.
  const json::Object p = params(record);
  // 4.
  const json::Value* cached_params = field(record, "__previewParams");
  const json::Value* cached_source = field(record, "__previewSource");
  // Both halves must match: the parameters after `params` has normalised them, and the document's
  // source. If the stored guides then cannot be read, the code goes on to the engine.
  if (cached_params != nullptr && cached_source != nullptr && *cached_params == json::Value(p) &&
      *cached_source == source(app))
    if (auto g = guides_of(field(record, "__previewGuides"))) return std::move(*g);
  // 5.
  auto typed = commands::read_params<guide_layout::Params>(json::Value(p), kCommand);
  if (!typed) return std::unexpected(typed.error().message());
  auto layout = guide_layout::calculate(*app.session, *typed);
  if (!layout) return std::unexpected(layout.error().message());
  return std::move(layout->merged);
}

std::expected<void, std::string> validate(const BrevantoApp& app, const json::Object& record) {
  // The colour is checked here because `calculate` ignores it, and first because it needs no
  // engine call.
  if (auto c = record_color(record); !c) return std::unexpected(c.error());
  if (auto g = calculate(app, record); !g) return std::unexpected(g.error());
  return {};
}

CommandResult confirm(BrevantoApp& app, const json::Object& record) {
  // 1.
  if (auto ok = validate(app, record); !ok) return std::unexpected(ok.error());
  // 2.
  const auto colour = record_color(record);
  if (!colour) return std::unexpected(colour.error());
  // The colour text is ready before the command runs, so the steps after a successful run only
  // store values.
  const std::string text = hex_text(*colour);
  // 3.
  CommandResult r = app.run(kCommand, json::Value(params(record)));
  // Returning here leaves the preferences and the remembered defaults as they were.
  if (!r) return r;
  // 4.
  app.session->edit_prefs([&](prefs::Preferences& p) { p.guides_grid_and_slices.guide_color = text; });
  json::Object remembered = record;
  // What ties the record to this dialog and document is dropped, along with the cached guides. The
  // preset, the section switches and the sizes as typed stay, so the next opening looks the same.
  for (const char* key : {"__guideLayout", "__command", "__label", "__document", "__previewGuides", "__previewParams",
                          "__previewSource"})
    remembered.erase(key);
  app.ui.guide_layout_defaults = json::Value(std::move(remembered));
  return r;
}

CommandResult host_confirm(BrevantoApp& app, const json::Object& record) {
  if (auto ok = validate(app, record); !ok) return std::unexpected(ok.error());
  // The dialog is found by comparing the whole record, cache keys included, so `record` must equal
  // the stacked one exactly. It must also be the caller's own copy: the matching dialog's fields
  // are destroyed here and `record` is still read afterwards.
  std::erase_if(app.ui.dialogs, [&](const Dialog& d) { return owns(d.fields) && d.fields == record; });
  return confirm(app, record);
}

std::optional<std::pair<Guides, ui::Color32>> preview(const BrevantoApp& app, const Document& doc) {
  // 1.
  const auto& stack = app.ui.dialogs;
  // Searches from the top of the stack down and skips other dialogs, so the guides stay visible
  // while a Color Picker lies above this one.
  const auto it = std::find_if(stack.rbegin(), stack.rend(), [](const Dialog& d) { return owns(d.fields); });
  if (it == stack.rend()) return std::nullopt;
  const json::Object& record = it->fields;
  // 2, 3.
  if (const json::Value* v = field(record, "__preview"); v != nullptr && v->is_bool() && !*v->if_bool()) return std::nullopt;
  // A canvas showing another document gets no guides.
  if (!names_document(record, doc.id.value)) return std::nullopt;
  // 4. Calculated for the active document only; another shows the last good set.
  std::optional<Guides> guides;
  if (active_id(app) == std::optional<std::uint64_t>(doc.id.value))
    if (auto g = calculate(app, record)) guides = std::move(*g);
  // Used for an inactive document and also when the current values do not calculate: with a width
  // the engine refuses, the last good guides stay on the canvas.
  if (!guides) guides = guides_of(field(record, "__previewGuides"));
  if (!guides) return std::nullopt;
  // 5.
  const ui::Color32 colour = record_color(record).value_or(ui::Color32::opaque(74, 255, 255));
  return std::pair{std::move(*guides), colour};
}

// "custom" or an unknown name matches no row, so only the preset's name changes and the layout
// stays as it is.
void apply_preset(json::Object& r, std::string_view preset) {
  r.insert_or_assign("__preset", std::string(preset));
  struct Values {
    std::string_view id;
    int columns, rows, gutter;
    bool rows_on;
  };
  // Columns, rows, column gutter and the Rows switch. "five" gives 5 columns and 3 rows with no
  // gutter; "twelve" gives 12 columns, a gutter of 24 and Rows off.
  static constexpr Values kPresets[] = {{"five", 5, 3, 0, true}, {"eight", 8, 0, 20, false}, {"twelve", 12, 0, 24, false}};
  for (const Values& v : kPresets) {
    if (v.id != preset) continue;
    r.insert_or_assign("columns", v.columns);
    r.insert_or_assign("rows", v.rows);
    r.insert_or_assign("gutter", v.gutter);
    r.insert_or_assign("rowGutter", 0);
    r.insert_or_assign("width", json::Value(nullptr));
    r.insert_or_assign("height", json::Value(nullptr));
    r.insert_or_assign("margin", json::Array{0, 0, 0, 0});
    r.insert_or_assign("__columnsEnabled", true);
    // The switch must be set along with the count: if Rows stayed on from before, `section_rule`
    // would raise the preset's 0 rows to 1.
    r.insert_or_assign("__rowsEnabled", v.rows_on);
    r.insert_or_assign("__marginEnabled", true);
    r.insert_or_assign("centerColumns", false);
  }
}

void preset_rule(const json::Object& before, json::Object& r) {
  // Two absent keys are equal; a key present on one side only counts as a change.
  auto same = [&](std::string_view key) {
    const json::Value* a = field(before, key);
    const json::Value* b = field(r, key);
    if (a == nullptr || b == nullptr) return a == b;
    return *a == *b;
  };
  for (const char* key : {"columns", "rows", "width", "height", "gutter", "rowGutter", "margin", "centerColumns",
                          "__columnsEnabled", "__rowsEnabled", "__marginEnabled"}) {
    if (same(key)) continue;
    // Picking "five" changes both the layout and "__preset", so the name stays. Editing the gutter
    // in a later frame leaves "__preset" equal to the snapshot, and it becomes "custom". The first
    // changed key settles it, so the loop ends there.
    if (same("__preset")) r.insert_or_assign("__preset", "custom");
    return;
  }
}

void section_rule(json::Object& r, std::string_view switch_key, std::string_view count_key) {
  // A section that is off keeps its 0. Without a stored boolean, a count of 0 already means off,
  // so the count is raised only where the switch is explicitly true.
  if (!section_on(r, switch_key, count_key)) return;
  const json::Value* n = field(r, count_key);
  if (n != nullptr && n->is_number() && n->if_number()->as_f64() == 0.0) r.insert_or_assign(std::string(count_key), 1);
}

}  // namespace brevanto::interface::guide_layout_ui
