/*
 * Draws and settles a dialog for a document's variables and data sets, working on a JSON draft
 * kept in the dialog's fields. menu turns the active document into that draft through to_state. On
 * each pass body copies the draft out, draws one of two pages, applies the edits and writes the
 * draft back, so nothing reaches the document while the user types. confirm then hands the draft
 * to the engine's commands, definitions before data sets, and finally applies a data set if one
 * was asked for. Malformed draft entries are dropped by normalize before they are drawn, which the
 * drawing code relies on.
 */
#include "interface/dialogs/variables/variables_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "doc/annex/variables.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::variables_ui {

namespace {

// Indexed by the enum value in to_state, so the order here has to match the method enum. The
// drop-down in body lists the same words in another order, which does no harm because it matches
// by text.
constexpr std::array<std::string_view, 4> kMethods{"fit", "fill", "asIs", "conform"};
constexpr std::array<std::string_view, 9> kAligns{"topLeft",    "topCenter", "topRight",     "centerLeft", "center",
                                                  "centerRight", "bottomLeft", "bottomCenter", "bottomRight"};

// Null means that the key is absent. The pointer leads into the object, so it must not be kept
// across a change to that member.
const json::Value* vars_member(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}
// A missing member and one of another type both read as empty text; callers that need a default
// test for empty.
std::string vars_text(const json::Object& o, std::string_view key) {
  const json::Value* v = vars_member(o, key);
  return v != nullptr && v->is_string() ? *v->if_string() : std::string();
}
// Accepts null, so it can be chained onto vars_member. A number of another kind gives none, even
// if its value is whole.
std::optional<std::uint64_t> vars_index(const json::Value* v) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// Coordinates are cut to whole numbers: a "New" button at 12.7, 30.2 measuring 40 by 18 becomes:
// button "New" at 12,30 40x18.
std::string vars_place(std::string_view kind, std::string_view label, const ui::Rect& r) {
  return "\n  " + std::string(kind) + " \"" + std::string(label) + "\" at " + std::to_string(int(r.min.x)) + "," +
         std::to_string(int(r.min.y)) + " " + std::to_string(int(r.width())) + "x" + std::to_string(int(r.height()));
}

// A button whose place is logged for the program's own tests.
bool vars_button(ui::Ui& ui, std::string& places, const std::string& label, std::string_view id, float width = 0.0f) {
  // The id follows "##", so it tells buttons with equal labels apart without being shown.
  // last_item describes the widget drawn just before, so it has to be asked right after the
  // button.
  ui.ctx().fonts().note_text(label);
  const bool clicked = ImGui::Button((label + "##" + std::string(id)).c_str(), ImVec2(width, 0.0f));
  const ui::Response r = ui.last_item(ui::Sense::click_only(), false);
  ui.report(r, ui::Role::Button, label);
  places += vars_place("button", label, r.rect);
  return clicked;
}

// A text field editing `key` of `o` (written when changed).
void vars_field(ui::Ui& ui, std::string& places, json::Object& o, std::string_view key, const std::string& id, float width,
                std::string_view hint, std::string_view label) {
  // The edit works on a copy that goes back only after a change, so a member that is missing or no
  // string is left as it was until the user types.
  std::string text = vars_text(o, key);
  ui.ctx().fonts().note_text(text);
  ImGui::SetNextItemWidth(width);
  const bool changed = hint.empty() ? ImGui::InputText(("##" + id).c_str(), &text)
                                    : ImGui::InputTextWithHint(("##" + id).c_str(), std::string(hint).c_str(), &text);
  const ui::Response r = ui.last_item(ui::Sense::click_only(), true);
  ui.report(r, ui::Role::TextInput, label, text);
  places += vars_place("field", label, r.rect);
  if (changed) o[std::string(key)] = json::Value(text);
}

}  // namespace

// The draft's own key serves as the mark, so a dialog belongs here exactly when it carries
// "__variables", whatever its value.
bool owns(const json::Object& fields) { return fields.find("__variables") != fields.end(); }

// Null or a value that is no array gives an empty list, and entries that are no objects are
// dropped. Hence body can dereference if_object on each entry without testing it.
json::Array normalize(const json::Value* value) {
  json::Array out;
  if (const json::Array* a = value != nullptr ? value->if_array() : nullptr)
    for (const json::Value& e : *a)
      if (e.is_object()) out.push_back(e);
  return out;
}

json::Value to_state(const Document& doc) {
  json::Array defs;
  for (const variables::VariableDef& d : doc.variables.defs) {
    json::Object o{{"name", json::Value(d.name)}, {"layer", json::Value(d.layer.value)}};
    // These defaults stand for visibility and text variables too, so each definition in the draft
    // has the same six members whatever its kind.
    std::string_view type = "visibility", method = "fit", align = "center";
    bool clip = false;
    if (std::holds_alternative<variables::VarKind::TextReplacement>(d.kind.value)) type = "textReplacement";
    if (const auto* p = std::get_if<variables::VarKind::PixelReplacement>(&d.kind.value)) {
      type = "pixelReplacement";
      // The cast enum value is used as the index without a check; a method or alignment added to
      // the enum needs its word in the table.
      method = kMethods[static_cast<std::size_t>(p->method)];
      align = kAligns[static_cast<std::size_t>(p->align)];
      clip = p->clip;
    }
    o["type"] = json::Value(type), o["method"] = json::Value(method), o["align"] = json::Value(align);
    o["clip"] = json::Value(clip);
    defs.emplace_back(std::move(o));
  }
  json::Array sets;
  for (const variables::DataSet& ds : doc.variables.data_sets) {
    json::Array values;
    for (const variables::DataValue& v : ds.values) {
      json::Object o{{"variable", json::Value(v.variable)}};
      if (const auto* vis = std::get_if<variables::Value::Visibility>(&v.value.value)) {
        o["kind"] = json::Value("visibility"), o["value"] = json::Value(vis->visible);
      } else if (const auto* t = std::get_if<variables::Value::Text>(&v.value.value)) {
        o["kind"] = json::Value("text"), o["value"] = json::Value(t->text);
      } else {
        // The third case is fetched with std::get, which throws if the value holds something else;
        // a new kind of value needs its own branch before this one.
        o["kind"] = json::Value("pixels"), o["value"] = json::Value(std::get<variables::Value::Pixels>(v.value.value).path);
      }
      values.emplace_back(std::move(o));
    }
    sets.emplace_back(json::Object{{"name", json::Value(ds.name)}, {"values", json::Value(std::move(values))}});
  }
  return json::Value(json::Object{{"defs", json::Value(std::move(defs))}, {"dataSets", json::Value(std::move(sets))}});
}

std::optional<CommandResult> menu(BrevantoApp& app, std::string_view page, const json::Value& params) {
  const json::Object* given = params.if_object();
  // No result hands the command back to the caller undone. Null or an empty object opens the
  // dialog, while an object with members, an array or a number does not.
  if (given != nullptr && !given->empty()) return std::nullopt;
  if (!params.is_null() && given == nullptr) return std::nullopt;
  const DocState* st = app.session->active_state();
  // Without a document the draft has the same shape with two empty lists, so body needs no special
  // case for reading it.
  json::Value state = st != nullptr ? to_state(*st->doc)
                                    : json::Value(json::Object{{"defs", json::Value(json::Array{})},
                                                               {"dataSets", json::Value(json::Array{})}});
  const std::uint64_t dialog = app.ui.open_dialog(
      DialogKind::Command, json::Object{{"__variables", std::move(state)},
                                        {"__page", json::Value(page)},
                                        {"__label", json::Value("Variables")}});
  return CommandResult(json::Value(json::Object{{"dialog", json::Value(dialog)}}));
}

// Works on copies of the draft's lists and puts them back at the end, so a branch must not return
// early or the pass's edits would be lost.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  std::string places;
  std::vector<std::pair<std::uint64_t, std::string>> layers;
  // Layers are offered by id and name, taken afresh on each pass, so a renamed or new layer shows
  // up while the dialog is open.
  if (const DocState* st = app.session->active_state())
    for (const Document::WalkEntry& e : st->doc->walk()) layers.emplace_back(e.layer->id.value, e.layer->name);
  json::Object state;
  if (const json::Value* v = vars_member(fields, "__variables"); v != nullptr && v->is_object()) state = *v->if_object();
  json::Array defs = normalize(vars_member(state, "defs"));
  json::Array sets = normalize(vars_member(state, "dataSets"));
  // The values inside each data set are cleaned as well; sets are known to be objects by now, so
  // the dereference holds.
  for (json::Value& ds : sets) (*ds.if_object())["values"] = json::Value(normalize(vars_member(*ds.if_object(), "values")));
  // The page is kept in the fields between passes; a missing or non-text entry means the
  // definitions page.
  std::string page = vars_member(fields, "__page") != nullptr && vars_member(fields, "__page")->is_string()
                         ? *vars_member(fields, "__page")->if_string()
                         : std::string("define");
  ImGui::Dummy(ImVec2(420.0f, 0.0f));
  const std::string define_label(i18n::t("Define")), sets_label(i18n::t("Data Sets"));
  ui.ctx().fonts().note_text(define_label);
  ui.ctx().fonts().note_text(sets_label);
  if (ImGui::Selectable((define_label + "##vars-page").c_str(), page == "define", 0, ImGui::CalcTextSize(define_label.c_str())))
    page = "define";
  ui.report(ui.last_item(ui::Sense::click_only(), false), ui::Role::Button, define_label);
  places += vars_place("button", define_label, ui.last_item(ui::Sense::click_only(), false).rect);
  ImGui::SameLine();
  if (ImGui::Selectable((sets_label + "##vars-page").c_str(), page == "dataSets", 0, ImGui::CalcTextSize(sets_label.c_str())))
    page = "dataSets";
  ui.report(ui.last_item(ui::Sense::click_only(), false), ui::Role::Button, sets_label);
  places += vars_place("button", sets_label, ui.last_item(ui::Sense::click_only(), false).rect);
  ImGui::Separator();
  // With no layer to bind to, neither page is drawn, but the draft is still written back below.
  if (layers.empty()) {
    ImGui::TextDisabled("%s", std::string(i18n::t("Open a document to define variables.")).c_str());
  } else if (page == "define") {
    ui.label(i18n::t("Variables bind a layer's visibility, text or pixels to a named data slot."));
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The row is noted here and erased after the loop, because erasing inside it would shift the
    // later rows while they are being drawn.
    std::optional<std::size_t> removed;
    std::vector<std::pair<std::uint64_t, std::string>> layer_options = layers;
    const std::vector<std::pair<std::string, std::string>> types{
        {"visibility", std::string(i18n::t("Visibility"))},
        {"textReplacement", std::string(i18n::t("Text Replacement"))},
        {"pixelReplacement", std::string(i18n::t("Pixel Replacement"))}};
    const std::vector<std::pair<std::string, std::string>> methods{{"fit", std::string(i18n::t("Fit"))},
                                                                   {"fill", std::string(i18n::t("Fill"))},
                                                                   {"conform", std::string(i18n::t("Conform"))},
                                                                   {"asIs", std::string(i18n::t("As Is"))}};
    for (std::size_t i = 0; i < defs.size(); ++i) {
      json::Object& d = *defs[i].if_object();
      const std::string n = std::to_string(i);
      // Scopes the ids of this row's widgets by its index; the PopID at the end of the row has to
      // stay paired with it.
      ImGui::PushID(static_cast<int>(i));
      vars_field(ui, places, d, "name", "vn" + n, 110.0f, i18n::t("name"), "name " + n);
      ImGui::SameLine();
      // A definition without a readable layer shows the first one, but that becomes part of the
      // draft only if the user picks from the list.
      std::uint64_t layer = vars_index(vars_member(d, "layer")).value_or(layers.front().first);
      const auto picked = widgets::dropdown_with(ui, "vl" + n, layer, layer_options, true, 120.0f);
      places += vars_place("dropdown", "layer " + n, ui.last_item(ui::Sense::click_only(), false).rect);
      if (!picked.changes.empty()) d["layer"] = json::Value(layer);
      ImGui::SameLine();
      std::string type = vars_text(d, "type");
      if (type.empty()) type = "visibility";
      if (!widgets::dropdown_with(ui, "vt" + n, type, types, false, 150.0f).changes.empty()) d["type"] = json::Value(type);
      places += vars_place("dropdown", "type " + n, ui.last_item(ui::Sense::click_only(), false).rect);
      // Only pixel variables show a method. Switching the type changes that one member, so method,
      // alignment and clip stay in the draft and come back if the type is switched back.
      if (type == "pixelReplacement") {
        ImGui::SameLine();
        std::string method = vars_text(d, "method");
        if (method.empty()) method = "fit";
        if (!widgets::dropdown_with(ui, "vm" + n, method, methods, false, 80.0f).changes.empty())
          d["method"] = json::Value(method);
      }
      ImGui::SameLine();
      if (vars_button(ui, places, "\u2212", "vr" + n)) removed = i;
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t("Remove variable")).c_str());
      ImGui::PopID();
    }
    if (removed) defs.erase(defs.begin() + static_cast<std::ptrdiff_t>(*removed));
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The number in the name is the count after adding: with two definitions the new one is
    // "var3". It starts on the first layer as a visibility variable, with all members filled in.
    if (vars_button(ui, places, std::string(i18n::t("+ Add variable")), "vars-add"))
      defs.emplace_back(json::Object{{"name", json::Value("var" + std::to_string(defs.size() + 1))},
                                     {"layer", json::Value(layers.front().first)},
                                     {"type", json::Value("visibility")},
                                     {"method", json::Value("fit")},
                                     {"align", json::Value("center")},
                                     {"clip", json::Value(false)}});
  } else {
    // Name and type are copied out, so the rows below do not depend on the definitions staying in
    // place. An empty type reads as visibility, as on the other page.
    std::vector<std::pair<std::string, std::string>> vars;
    for (const json::Value& d : defs) {
      std::string type = vars_text(*d.if_object(), "type");
      vars.emplace_back(vars_text(*d.if_object(), "name"), type.empty() ? std::string("visibility") : type);
    }
    if (vars.empty()) {
      ImGui::TextDisabled("%s", std::string(i18n::t("Define at least one variable first.")).c_str());
    } else {
      std::size_t cur = 0;
      // The remembered position is used only if it still lies within the list; otherwise the first
      // set is shown.
      if (const auto c = vars_index(vars_member(fields, "__cur")); c && *c < sets.size()) cur = static_cast<std::size_t>(*c);
      // Taken before the buttons can move cur, so the title line describes the set that was
      // current when the pass began.
      const std::string shown_name =
          cur < sets.size() && vars_member(*sets[cur].if_object(), "name") != nullptr &&
                  vars_member(*sets[cur].if_object(), "name")->is_string()
              ? vars_text(*sets[cur].if_object(), "name")
              : std::string("(none)");
      const std::string frame_name = shown_name;
      if (vars_button(ui, places, "\u25c0", "vars-prev") && cur > 0) --cur;
      ImGui::SameLine();
      // The position is shown counting from one: the second of three sets reads "(2/3)", and an
      // empty list reads "(0/0)".
      const std::string nav = std::string(i18n::t("Data Set: ")) + shown_name + "  (" +
                              std::to_string(sets.empty() ? 0 : cur + 1) + "/" + std::to_string(sets.size()) + ")";
      ui.label(nav);
      places += vars_place("text", nav, ui.last_item(ui::Sense::hover(), false).rect);
      ImGui::SameLine();
      // Both arrows stop at the ends and do not wrap. Adding one to cur instead of subtracting
      // from the size keeps the test right for an empty list.
      if (vars_button(ui, places, "\u25b6", "vars-next") && cur + 1 < sets.size()) ++cur;
      ImGui::SameLine();
      if (vars_button(ui, places, std::string(i18n::t("New")), "vars-new")) {
        sets.emplace_back(json::Object{{"name", json::Value("Data Set " + std::to_string(sets.size() + 1))},
                                       {"values", json::Value(json::Array{})}});
        // The new set becomes current at once, so its name and values are drawn in this same pass.
        cur = sets.size() - 1;
      }
      if (!sets.empty()) {
        ImGui::SameLine();
        if (vars_button(ui, places, std::string(i18n::t("Delete")), "vars-delete")) {
          sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(cur));
          // The set before the deleted one becomes current: deleting the last of three moves from
          // index 2 to 1. At index 0 cur stays, which then means the following set, or none if the
          // list is empty.
          if (cur > 0) --cur;
        }
      }
      ImGui::Separator();
      // Fails only when the list is empty, so this also guards the reference taken on the next
      // line.
      if (cur < sets.size()) {
        json::Object& ds = *sets[cur].if_object();
        ui.label(i18n::t("Name:"));
        ImGui::SameLine();
        vars_field(ui, places, ds, "name", "vars-set-name", 200.0f, {}, "data set name");
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        // A working copy that is stored back after the rows. Values whose variable is no longer
        // defined get no row but stay in the copy, so they are kept.
        json::Array values = normalize(vars_member(ds, "values"));
        for (std::size_t vi = 0; vi < vars.size(); ++vi) {
          const auto& [name, type] = vars[vi];
          json::Object* value = nullptr;
          // Values are tied to variables by name, not by position; the first match wins.
          for (json::Value& v : values)
            if (vars_text(*v.if_object(), "variable") == name) {
              value = v.if_object();
              break;
            }
          // A variable without a value in this set gets a starting one of its type: an empty path,
          // visible, or empty text. It enters the draft as soon as the set is drawn, without an
          // edit.
          if (value == nullptr) {
            json::Object made{{"variable", json::Value(name)}};
            if (type == "pixelReplacement") made["kind"] = json::Value("pixels"), made["value"] = json::Value("");
            else if (type == "visibility") made["kind"] = json::Value("visibility"), made["value"] = json::Value(true);
            else made["kind"] = json::Value("text"), made["value"] = json::Value("");
            values.emplace_back(std::move(made));
            // Looked up again after the append, which may move the array's contents. No pointer is
            // carried from one row to the next for the same reason.
            value = values.back().if_object();
          }
          ImGui::PushID(static_cast<int>(vi));
          ui.ctx().fonts().note_text(name);
          // A child of fixed width cuts off long names, so the controls to the right line up in
          // one column.
          ImGui::BeginChild("##vars-name", ImVec2(130.0f, 18.0f));
          ImGui::TextUnformatted(name.c_str());
          ImGui::EndChild();
          ImGui::SameLine();
          if (type == "visibility") {
            const json::Value* v = vars_member(*value, "value");
            // Anything but a stored false counts as visible, including a missing value or one of
            // another type.
            bool on = v == nullptr || !v->is_bool() || *v->if_bool();
            const std::string label(i18n::t("Visible"));
            ui.ctx().fonts().note_text(label);
            if (ImGui::Checkbox((label + "##vars-visible").c_str(), &on)) (*value)["value"] = json::Value(on);
            ui.report(ui.last_item(ui::Sense::click_only(), false), ui::Role::Button, "Visible " + name);
            places += vars_place("checkbox", name, ui.last_item(ui::Sense::click_only(), false).rect);
          } else {
            vars_field(ui, places, *value, "value", "vars-value", 240.0f,
                       type == "pixelReplacement" ? i18n::t("image file path") : std::string_view{}, "value " + name);
          }
          ImGui::PopID();
        }
        ds["values"] = json::Value(std::move(values));
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        // The button only notes the set's name in the fields; confirm does the applying once the
        // draft has been stored.
        if (vars_button(ui, places, std::string(i18n::t("Apply")), "vars-apply", 84.0f))
          fields["__apply"] = json::Value(frame_name);
      }
      // Written after the arrows, New and Delete have had their effect, so the next pass starts on
      // the set they chose.
      fields["__cur"] = json::Value(static_cast<std::uint64_t>(cur));
    }
  }
  // The lists are moved back here and must not be read afterwards; this also replaces the draft's
  // lists by their cleaned form.
  state["defs"] = json::Value(std::move(defs));
  state["dataSets"] = json::Value(std::move(sets));
  fields["__variables"] = json::Value(std::move(state));
  fields["__page"] = json::Value(page);
  // The places, logged (debug) once they are the same in two passes in a row, for the
  // program's own tests: a place logged is where the control stays, not where it stood in
  // the pass before the dialog's layout came to rest.
  log_settled_line(ui.ctx(), "variables-dialog-places", "brevanto_ui::variables", "dialog" + places);
}

// Runs up to three commands in a fixed order and stops at the first failure, returning that
// command's error. The commands that succeeded before it are not undone here.
CommandResult confirm(BrevantoApp& app, const json::Object& fields) {
  json::Object state;
  if (const json::Value* v = vars_member(fields, "__variables"); v != nullptr && v->is_object()) state = *v->if_object();
  const json::Value* defs = vars_member(state, "defs");
  const json::Value* sets = vars_member(state, "dataSets");
  // A missing list is sent as an empty one, so the command still runs.
  CommandResult defined = app.run("image.variables.define",
                                  json::Value(json::Object{{"defs", defs != nullptr ? *defs : json::Value(json::Array{})}}));
  if (!defined) return defined;
  CommandResult stored = app.run("image.variables.dataSets",
                                 json::Value(json::Object{{"dataSets", sets != nullptr ? *sets : json::Value(json::Array{})}}));
  if (!stored) return stored;
  // Comes last because it names a data set that the previous command has just stored; a renamed or
  // new set would not be known earlier. Its result is returned in place of the plain answer below.
  if (const json::Value* apply = vars_member(fields, "__apply"); apply != nullptr && apply->is_string())
    return app.run("image.applyDataSet", json::Value(json::Object{{"name", *apply}}));
  return json::Value(json::Object{{"defined", json::Value(true)}});
}

}  // namespace brevanto::interface::variables_ui
