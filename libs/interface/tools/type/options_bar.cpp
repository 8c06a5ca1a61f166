/*
 * Draws the type row from values read once per frame and sends each change as a command.
 * bar_target picks the one layer whose values are shown and bar_values reads them, or the tool
 * options when there is no such layer. bar_formatting_params separately builds the keys that say
 * where a change goes: the edited range, or all selected text layers. Family, style, size,
 * anti-aliasing and alignment are stored in the tool options before their command is sent, so the
 * choice is remembered even when nothing is targeted. The edit session is reached through
 * EditHooks alone.
 */
#include "interface/tools/type/options_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/type/font_picker.hpp"
#include "interface/tools/type/session.hpp"
#include "interface/tools/type/type_state.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "text/engine.hpp"
#include "text/layout/paragraphs.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_tool {

namespace {

// The position of a name is the numeric value of its AntiAlias entry, since antialias_name indexes
// this array directly; the two orders must change together.
constexpr std::array<std::string_view, 7> kBarAntialiasNames{"none",   "sharp",   "crisp",     "strong",
                                                              "smooth", "windows", "windowsLcd"};

// Null stands for no active document, an unknown id and a layer of another kind alike, so callers
// need a single test.
const TextLayer* bar_text_layer(const Session& s, LayerId id) {
  const DocState* st = s.active_state();
  if (st == nullptr) return nullptr;
  const Layer* l = st->doc->layer(id);
  return l != nullptr ? l->content.get_if<TextLayer>() : nullptr;
}

// The selected text layers of the active document, in selection order.
std::vector<LayerId> bar_selected_text(const Session& s) {
  std::vector<LayerId> out;
  const DocState* st = s.active_state();
  if (st == nullptr) return out;
  for (LayerId id : st->selected_layers())
    if (bar_text_layer(s, id) != nullptr) out.push_back(id);
  return out;
}

// The character style at the start of the target's range, else at the start of the text.
std::optional<text::CharStyle> bar_style_at(const TextLayer& t, const std::optional<std::pair<std::uint32_t, std::uint32_t>>& range) {
  // The range counts characters while run lengths are summed as bytes, so the start is converted
  // before the two are compared.
  const std::size_t p = range ? text::layout::byte_index(t.text, range->first) : 0;
  const std::vector<text::TextRun> runs = t.char_runs();
  if (runs.empty()) return std::nullopt;
  std::size_t end = 0;
  for (const text::TextRun& r : runs) {
    end += r.len;
    // The comparison is strict so that a position on a boundary belongs to the run that begins
    // there. With runs of 3 and 5 bytes, byte 3 fails 3 > 3 and then passes 8 > 3, giving the
    // second run's style.
    if (end > p) return r.style;
  }
  // Reached when the position is at or past the end of the text, as with a selection start behind
  // the last character; the last run's style is used.
  return runs.back().style;
}

// JSON has no NaN or infinity, so those are sent as null.
json::Value bar_number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

}  // namespace

// An edited layer is returned without checking that it still is a text layer; bar_values looks it
// up again and falls back to the tool options if it is not.
std::optional<BarTarget> bar_target(const Session& s, const std::optional<EditedText>& edited) {
  if (edited) return BarTarget{edited->layer, edited->range};
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  if (st->active_layer && bar_text_layer(s, *st->active_layer) != nullptr) return BarTarget{*st->active_layer, std::nullopt};
  const std::vector<LayerId> selected = bar_selected_text(s);
  if (selected.empty()) return std::nullopt;
  return BarTarget{selected.front(), std::nullopt};
}

// An edit on layer 7 with characters 2 to 5 selected gives layer 7, its coalesce key and range [2,
// 5]. Without an edit the keys name every selected text layer, not just the one whose values the
// row shows.
std::optional<json::Object> bar_formatting_params(const Session& s, const std::optional<EditedText>& edited) {
  if (edited) {
    json::Object o{{"layer", json::Value(edited->layer.value)}, {"coalesce", json::Value(edited->coalesce)}};
    // An empty or reversed range is left out, so the command then receives the layer and the
    // coalesce key alone.
    if (edited->range && edited->range->first < edited->range->second)
      o.insert_or_assign("range", json::Value(json::Array{json::Value(std::uint64_t{edited->range->first}),
                                                          json::Value(std::uint64_t{edited->range->second})}));
    return o;
  }
  const std::vector<LayerId> selected = bar_selected_text(s);
  if (selected.empty()) return std::nullopt;
  json::Array ids;
  for (LayerId id : selected) ids.push_back(json::Value(id.value));
  return json::Object{{"layers", json::Value(std::move(ids))}};
}

std::string shown_style(const text::CharStyle& style) { return selected_style(style); }

// The hooks capture nothing and read the application passed to each call, so one set can be kept
// across sessions.
EditHooks session_hooks() {
  EditHooks h;
  h.edited = [](const BrevantoApp& app) -> std::optional<EditedText> {
    const auto& s = app.type.session;
    if (!s) return std::nullopt;
    EditedText e{s->layer, std::nullopt, s->key};
    // Offsets too large for 32 bits stop at the maximum; a plain cast would wrap them round to
    // small, wrong positions.
    if (const auto r = selected_range(app))
      e.range = std::pair{static_cast<std::uint32_t>(std::min<std::size_t>(r->first, 0xFFFFFFFFu)),
                          static_cast<std::uint32_t>(std::min<std::size_t>(r->second, 0xFFFFFFFFu))};
    return e;
  };
  h.commit = [](BrevantoApp& app) { commit(app); };
  h.cancel = [](BrevantoApp& app) { cancel(app); };
  return h;
}

// A value outside the table is shown as "smooth", the entry at index 4.
std::string_view antialias_name(text::AntiAlias a) {
  const auto i = static_cast<std::size_t>(a);
  return i < kBarAntialiasNames.size() ? kBarAntialiasNames[i] : kBarAntialiasNames[4];
}

// Alignment is taken from the tool options whether or not a layer is targeted; the other fields
// come from the layer when there is one.
BarValues bar_values(const Session& s, const ToolOptions& o, const std::optional<EditedText>& edited) {
  BarValues v;
  v.align = o.type_align;
  const std::optional<BarTarget> t = bar_target(s, edited);
  const TextLayer* layer = t ? bar_text_layer(s, t->layer) : nullptr;
  if (layer == nullptr) {
    v.family = o.type_font;
    v.style = o.type_style;
    v.size = o.type_size;
    v.antialias = o.type_aa;
    v.color = {s.tool.foreground[0], s.tool.foreground[1], s.tool.foreground[2]};
  } else {
    v.family = layer->font_family;
    if (!layer->runs.empty()) v.style = shown_style(layer->runs.front().style);
    const std::optional<text::CharStyle> at = bar_style_at(*layer, t->range);
    // The stored size is multiplied by the layer's scale so that the box shows the size seen on
    // the canvas: 24 points at a scale of 2 show as 48. Text without runs uses the layer's own
    // size and colour.
    v.size = (at ? at->size_pt : layer->size_pt) * type_cmds::shown_scale(layer->transform);
    v.color = at ? at->color.to_rgb() : layer->color.to_rgb();
    v.antialias = std::string(antialias_name(layer->antialias));
  }
  // Covers a layer without runs and an empty remembered style, so the style box has a name to
  // show.
  if (v.style.empty()) v.style = "Regular";
  return v;
}

// The factor multiplies points to give the shown unit. At 300 pixels per inch it is about 4.167,
// so 12 points show as 50 px; in millimetres they show as about 4.23. Without a usable resolution
// 72 is assumed, which makes a pixel equal to a point.
SizeUnit size_unit(prefs::TypeUnit units, std::optional<float> resolution) {
  switch (units) {
    case prefs::TypeUnit::Pixels: {
      const float r = resolution && std::isfinite(*resolution) ? std::max(*resolution, 1.0f) : 72.0f;
      return {"px", r / 72.0f};
    }
    case prefs::TypeUnit::Mm: return {"mm", 0.35277778f};
    default: return {"pt", 1.0f};
  }
}

// Reverses the factor of size_unit: 50 px at 300 pixels per inch go out as 12 points. The layer's
// scale is not divided out here, so the size sent is the size as displayed.
json::Object size_style(float shown, float factor) {
  const float s = shown / factor;
  return json::Object{{"size", bar_number(static_cast<double>(s))}, {"metricsAsShown", json::Value(true)}};
}

namespace {

// Sends "type.setStyle" with the style keys for the target; nothing without one. A failure
// is not reported (the row shows the layer as it is).
void bar_apply(BrevantoApp& app, const std::optional<EditedText>& edited, const json::Object& style) {
  std::optional<json::Object> params = bar_formatting_params(*app.session, edited);
  if (!params) return;
  // The style keys are added last and would replace a routing key of the same name.
  for (const auto& [k, v] : style) params->insert_or_assign(k, v);
  (void)app.run("type.setStyle", json::Value(std::move(*params)));
}

// The row's placement: items `spacing` apart, each centred on the bar's middle.
struct TypeBarRow {
  float mid = 0.0f;
  float spacing = 8.0f;
  // Call this just before drawing an item of the given height. SameLine has to come first because
  // it sets both coordinates, after which y is replaced: a middle of 20 and a height of 24 put the
  // top at 8. Rounding keeps items on whole coordinates.
  void next(float height) const {
    ImGui::SameLine(0.0f, spacing);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - height * 0.5f)));
  }
  // A 9 by 22 cell with a vertical 1-point line through its middle in the divider colour.
  void separator(ui::Ui& ui) const {
    next(22.0f);
    const ui::Response r = ui.allocate({9.0f, 22.0f}, ui::Sense::hover());
    ui.paint().line({r.rect.min.x + 4.5f, r.rect.min.y}, {r.rect.min.x + 4.5f, r.rect.max.y}, 1.0f,
                    Tokens::get(ui.ctx()).separator);
  }
  bool icon(ui::Ui& ui, std::string_view name, bool selected, std::string_view tip, float size, float icon_size) const {
    next(size);
    return icons::button_with_icon_size(ui, name, selected, tip, size, icon_size).clicked;
  }
};

void bar_separator(ui::Ui& ui, const TypeBarRow& row) { row.separator(ui); }

// The family shown and where its picker lies (window points), logged at debug level
// whenever it differs from the last line.
void bar_log_family(ui::Context& ctx, std::string_view family, float x, float y, float w, float h) {
  // Four integers at their longest need 51 characters here, so the text fits.
  char at[96];
  std::snprintf(at, sizeof at, " at %d,%d %dx%d", int(std::lround(x)), int(std::lround(y)), int(std::lround(w)),
                int(std::lround(h)));
  std::string line = "type options bar: family \"" + std::string(family) + "\"" + at;
  // The last line is kept in the context's memory because the row itself holds no state between
  // frames; the reference lets the new line be stored in place.
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("brevanto-type-bar-logged"));
  if (line == last) return;
  logging::log(logging::Level::Debug, "brevanto_ui::type_options_bar", line);
  last = std::move(line);
}

}  // namespace

// The edit, the shown values and the target are copied before anything is drawn. A command sent by
// one item therefore does not change what later items take from these copies, and the result
// appears on the next frame. Items are placed relative to the one before, so their order in the
// code is their order on screen.
void options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, const EditHooks& hooks) {
  ToolOptions& o = app.ui.tool_options;
  Session& s = *app.session;
  const TypeBarRow row{mid, spacing};
  const std::optional<EditedText> edited = hooks.edited ? hooks.edited(app) : std::nullopt;
  const BarValues shown = bar_values(s, o, edited);
  const std::optional<BarTarget> target = bar_target(s, edited);
  const Tokens tk = Tokens::get(ui.ctx());

  // 1. Orientation.
  if (row.icon(ui, "text-cursor", false, "Toggle text orientation", 24.0f, 12.0f) && target) {
    if (std::optional<json::Object> params = bar_formatting_params(s, edited)) {
      const TextLayer* l = bar_text_layer(s, target->layer);
      // The direction is decided once, from the target layer, and the same command id goes out for
      // the whole selection. With a vertical target the id is the horizontal one, even if other
      // selected layers are horizontal already.
      const bool vertical = l != nullptr && l->orientation == text::Orientation::Vertical;
      const std::string id = std::string("type.orientation.") + (vertical ? "horizontal" : "vertical");
      if (const CommandResult r = app.run(id, json::Value(std::move(*params))); !r) {
        app.ui.status = r.error();
        app.ui.status_is_error = true;
      }
    }
  }

  // 2, 3. Family and style.
  row.next(24.0f);
  // Room for both pickers and the gap between them, 288 points at a spacing of 8. Until the fonts
  // are ready neither picker is drawn.
  const float w = spacing + 170.0f + 110.0f;
  if (fonts_ready(ui, w)) {
    // The picker writes into this copy; shown.family stays as it was, so the style list below
    // still belongs to the family of the current frame.
    std::string family = shown.family;
    const FamilyList list = families();
    const font_preview::TextEngine* engine = app.seams.text_engine.get();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    bar_log_family(ui.ctx(), shown.family, at.x, at.y, 170.0f, ImGui::GetFrameHeight());
    if (family_picker_in(ui, "type-font", family, *list, s.prefs->type.font_preview, 170.0f, engine)) {
      o.type_font = family;
      const std::vector<std::string> names = styles(family);
      // A remembered style that the new family lacks is replaced by the family's first style, or
      // by "Regular" if it lists none. Only the family is sent to the layer.
      if (std::find(names.begin(), names.end(), o.type_style) == names.end())
        o.type_style = names.empty() ? "Regular" : names.front();
      bar_apply(app, edited, json::Object{{"font", json::Value(family)}});
    }
    row.next(24.0f);
    std::vector<std::pair<std::string, std::string>> style_items;
    for (std::string& n : styles(shown.family)) {
      // The label must be made before the name is moved into the list on the next line.
      std::string label = style_label(n);
      style_items.emplace_back(std::move(n), std::move(label));
    }
    std::string style = shown.style;
    if (!widgets::dropdown_with(ui, "type-style", style, style_items, false, 110.0f).changes.empty()) {
      o.type_style = style;
      bar_apply(app, edited, json::Object{{"fontStyle", json::Value(style)}});
    }
  }

  // 4. The size icon.
  row.next(22.0f);
  {
    const ui::Response cell = ui.allocate({18.0f, 22.0f}, ui::Sense::hover());
    ui::Painter p = ui.paint();
    icons::paint(p, cell.rect, "type", tk.text_secondary, 13.0f);
  }

  // 5. Size.
  row.next(24.0f);
  {
    const DocState* st = s.active_state();
    const SizeUnit u = size_unit(s.prefs->units_and_rulers.type_units,
                                 st != nullptr ? std::optional<float>(st->doc->resolution) : std::nullopt);
    // The limits of 1 and 1296 points are converted to the shown unit; at 300 pixels per inch they
    // are about 4.17 and 5400 px.
    const widgets::Range range{u.factor * 1.0f, u.factor * 1296.0f};
    // One style change when the edit ends: typing "24" is one size, not 2 and then 24,
    // each with its own undo step.
    if (const std::optional<float> typed = widgets::value_field_on_commit(
            ui, "type-size", shown.size * u.factor, range, u.unit, widgets::unit_decimals(u.unit), 66.0f, 24.0f)) {
      const float value = *typed;
      const float pts = value / u.factor;
      o.type_size = pts;
      // size_style divides by the factor itself, so it is given the typed value and not the
      // points, which would be divided twice.
      bar_apply(app, edited, size_style(value, u.factor));
    }
  }

  // 6. Anti-aliasing.
  row.next(24.0f);
  {
    // A layer can also hold one of the two Windows modes. They are not offered here, though
    // type_options can list them.
    static const std::vector<std::pair<std::string, std::string_view>> kItems{
        {"none", "None"}, {"sharp", "Sharp"}, {"crisp", "Crisp"}, {"strong", "Strong"}, {"smooth", "Smooth"}};
    std::string aa = shown.antialias;
    if (!widgets::dropdown_with(ui, "type-aa", aa, kItems, false, 80.0f).changes.empty()) {
      o.type_aa = aa;
      // The chosen mode is part of the command id, so the parameters carry nothing but the routing
      // keys.
      if (std::optional<json::Object> params = bar_formatting_params(s, edited))
        (void)app.run("type.antiAlias." + aa, json::Value(std::move(*params)));  // failures dropped
    }
  }

  // 7, 8. Alignment.
  bar_separator(ui, row);
  {
    static constexpr std::array<std::array<std::string_view, 3>, 3> kAlign{
        {{"left", "align-left", "Left align text"},
         {"center", "align-center", "Center text"},
         {"right", "align-right", "Right align text"}}};
    // The first button keeps the row's normal gap after the separator, and the other two follow at
    // 2 points so that the three read as a group.
    TypeBarRow tight = row;
    tight.spacing = 2.0f;
    bool first = true;
    for (const auto& [value, icon, tip] : kAlign) {
      if ((first ? row : tight).icon(ui, icon, o.type_align == value, tip, 24.0f, 12.0f)) {
        o.type_align = std::string(value);
        bar_apply(app, edited, json::Object{{"align", json::Value(std::string(value))}});
      }
      first = false;
    }
  }

  // 9, 10. The colour swatch.
  bar_separator(ui, row);
  row.next(18.0f);
  {
    const ui::Response r = ui.allocate({28.0f, 18.0f}, ui::Sense::click_only());
    auto byte = [](float c) {
      // The finite test comes before the clamp because clamp would let a NaN through to the
      // integer cast. A component of 0.5 becomes 128.
      const float v = std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f;
      return static_cast<std::uint8_t>(std::round(v * 255.0f));
    };
    ui::Painter p = ui.paint();
    p.rect_filled(r.rect, 2.0f, {byte(shown.color[0]), byte(shown.color[1]), byte(shown.color[2]), 255});
    p.rect_stroke(r.rect, 2.0f, 1.0f, tk.control_border);
    // The translated text is passed as an argument and not as the format, so a percent sign in it
    // is printed as it is.
    if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Set the text color")).c_str());
    ui.report(r, ui::Role::Button, i18n::t("Set the text color"));
    if (r.clicked) {
      // With a text layer the picker is set up to run the style command with these keys. Otherwise
      // it edits the foreground colour, which is also what the swatch shows when nothing is
      // targeted.
      if (std::optional<json::Object> params = bar_formatting_params(s, edited))
        (void)dialog_doors::color_picker_for_command(app, "Color Picker (Text Color)", shown.color, "type.setStyle",
                                                json::Value(std::move(*params)));
      else
        (void)dialog_doors::color_picker(app, "foreground");
    }
  }

  // 11. Commit and Cancel while text is edited.
  if (edited) {
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - 12.0f)));
    const std::string commit =
        i18n::fmt(i18n::t("Commit any current edits ({key})"), {{"key", shortcuts::pretty("Cmd+Enter")}});
    // An empty hook is tested before it is called, since calling an empty std::function throws.
    if (icons::button_with_icon_size(ui, "check", false, commit, 24.0f, 12.0f).clicked && hooks.commit) hooks.commit(app);
    TypeBarRow tight = row;
    tight.spacing = 2.0f;
    if (tight.icon(ui, "ban", false, "Cancel any current edits (Esc)", 24.0f, 12.0f) && hooks.cancel) hooks.cancel(app);
  }
}

// Runs nothing itself: the chosen command id is returned and the caller decides what to do with
// it.
std::optional<std::string> type_options(ui::Ui& ui, float width, std::string_view antialias, bool vertical) {
  const Tokens tk = Tokens::get(ui.ctx());
  std::optional<std::string> chosen;
  // Takes 92 points off the width for the other items: 260 leaves 168 for the dropdown, and below
  // 152 it stays at 60.
  const float d = std::max(width - 22.0f - 4.0f - 8.0f - 58.0f, 60.0f);
  // 1. Anti-aliasing.
  {
    const ui::Response cell = ui.allocate({22.0f, 22.0f}, ui::Sense::hover());
    const ui::Vec2 ts = ui::Painter::text_size("aa", 11.0f);
    ui.paint().text({cell.rect.center().x - ts.x / 2.0f, cell.rect.center().y - ts.y / 2.0f}, "aa", 11.0f,
                    tk.text_secondary);
    if (cell.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Anti-aliasing method")).c_str());
    ImGui::SameLine(0.0f, 4.0f);
    std::vector<std::pair<std::string, std::string>> items;
    for (std::string_view name : {"none", "sharp", "crisp", "strong", "smooth", "windowsLcd", "windows"}) {
      const std::string id = "type.antiAlias." + std::string(name);
      // A mode is listed only when its command is registered, and its label comes from there, so
      // the list cannot offer an id that find does not know.
      if (const CommandSpec* spec = find(id)) items.emplace_back(std::string(name), std::string(spec->label));
    }
    std::string current(antialias);
    // Picking the mode already in use yields no command.
    if (!widgets::dropdown_with(ui, "props-type-aa", current, items, false, d).changes.empty() && current != antialias)
      chosen = "type.antiAlias." + current;
  }
  // 2. Orientation.
  for (const bool v : {false, true}) {
    if (v) ImGui::SameLine(0.0f, 2.0f);
    const ui::Response r = ui.allocate({28.0f, 24.0f}, ui::Sense::click_only());
    // The loop draws horizontal first and then vertical, and comparing with the current state
    // marks exactly one of them.
    const bool selected = v == vertical;
    ui::Painter p = ui.paint();
    if (selected) {
      p.rect_filled(r.rect, tk.radius_control, tk.accent_soft);
      p.rect_stroke(r.rect, tk.radius_control, 1.0f, tk.accent_border);
    } else if (r.hovered) {
      p.rect_filled(r.rect, tk.radius_control, tk.control_hover);
    }
    const ui::Color32 c = selected ? tk.text : tk.text_secondary;
    const float cx = r.rect.center().x, cy = r.rect.center().y;
    // The icons are drawn as lines: an upright T for horizontal type, and for vertical type a T on
    // its side with its bar at the left.
    if (!v) {
      p.line({cx - 6.0f, cy - 6.0f}, {cx + 6.0f, cy - 6.0f}, 1.3f, c);
      p.line({cx, cy - 6.0f}, {cx, cy + 6.0f}, 1.3f, c);
    } else {
      p.line({cx - 6.0f, cy - 6.0f}, {cx - 6.0f, cy + 6.0f}, 1.3f, c);
      p.line({cx - 6.0f, cy}, {cx + 6.0f, cy}, 1.3f, c);
    }
    const std::string_view tip = v ? "Vertical type" : "Horizontal type";
    if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t(tip)).c_str());
    ui.report(r, ui::Role::Button, i18n::t(tip));
    // A click on the current orientation does nothing, and an anti-aliasing choice made in the
    // same frame is kept, so one id at most is returned.
    if (r.clicked && !selected && !chosen) chosen = std::string("type.orientation.") + (v ? "vertical" : "horizontal");
  }
  return chosen;
}

}  // namespace brevanto::interface::type_tool
