/*
 * Shows and edits the properties of the active document, layer or mask, either in the dock
 * (properties_body) or on a card floating over the canvas (properties_window). Both choose the
 * sections to draw from the targeted mask and the layer's kind, and share the functions that draw
 * them. Edits never write to the document: they become commands, run at once or queued in a
 * Pending list until the widgets that fill it are drawn. What must outlast a frame, such as a
 * half-typed size, a link switch, a gesture count or the card's offset, is kept in the context's
 * memory.
 */
#include "interface/panels/properties_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/dialogs/adjust/adjust_colors.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/dialogs/adjust/adjust_layer_editors.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/gradient/properties.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "interface/panels/layers/layers_panel.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "interface/tools/vector/shape_properties.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/artboard/artboard_props.hpp"
#include "interface/panels/type/sections.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/fold.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {
namespace props_impl {

using Kind = LayerContent::Kind;
using Pending = std::vector<std::pair<std::string, json::Value>>;

// Indexed by the numeric value of LayerContent::Kind, as kKindIcons is, so both must follow the
// enum's order.
constexpr std::array<std::string_view, 7> kKindNames{"Pixel", "Group", "Adjustment",  "Fill",
                                                     "Type",  "Shape", "Smart Object"};
constexpr std::array<std::string_view, 7> kKindIcons{
    "image", "folder", "sliders-horizontal", "paint-bucket", "type", "pentagon", "app-window"};
// Indexed by the adjustment's kind; the last entry, "Adjustment", is the fallback, as kind_label
// cuts greater values down to 16.
constexpr std::array<std::string_view, 17> kAdjustmentNames{
    "Brightness/Contrast", "Levels",        "Curves",        "Exposure",     "Vibrance",
    "Hue/Saturation",      "Color Balance", "Black & White", "Photo Filter", "Channel Mixer",
    "Color Lookup",        "Invert",        "Posterize",     "Threshold",    "Gradient Map",
    "Selective Color",     "Adjustment"};

// Ties an action to one layer kind; an action that suits two kinds, such as converting to a smart
// object, has a row for each.
struct QuickRow {
  Kind kind;
  props_layout::QuickAction action;
};
// The rows of one kind appear as buttons in this order. Adjustment has no row, so adjustment
// layers get no quick actions.
constexpr std::array<QuickRow, 15> kQuickActions{{
    {Kind::Raster, {"Remove Background", "layer.removeBackground"}},
    {Kind::Raster, {"Select Subject", "select.subject"}},
    {Kind::Group, {"Ungroup Layers", "layer.ungroupLayers"}},
    {Kind::Group, {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}},
    {Kind::Fill, {"Rasterize Fill Content", "layer.rasterize.fillContent"}},
    {Kind::Text, {"Convert to Shape", "type.convertToShape"}},
    {Kind::Text, {"Convert to Paragraph Text", "type.convertToParagraphText"}},
    {Kind::Text, {"Convert to Point Text", "type.convertToPointText"}},
    {Kind::Text, {"Create Warped Text", "type.warpText"}},
    {Kind::Text, {"Rasterize Type", "type.rasterizeTypeLayer"}},
    {Kind::Shape, {"Rasterize Shape", "layer.rasterize.shape"}},
    {Kind::Shape, {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}},
    {Kind::Smart, {"Edit Contents", "layer.smartObjects.editContents"}},
    {Kind::Smart, {"Convert to Layers", "layer.smartObjects.convertToLayers"}},
    {Kind::Smart, {"Rasterize Smart Object", "layer.rasterize.smartObject"}},
}};

// An artboard is a group with a flag set, so the content kind alone reports it as a group.
bool is_artboard(const Layer& l) {
  const auto* g = l.content.get_if<LayerContent::Group>();
  return g != nullptr && g->artboard;
}

// Gives a whole corner radius from 0 to 255: 7.9 becomes 7, a negative one 0, and NaN or infinity
// 0.
float whole_radius(float r) {
  return std::min(std::floor(std::isfinite(r) ? std::max(r, 0.0f) : 0.0f), 255.0f);
}

// A strip of the available width laid out as one item.
ui::Rect strip(ui::Ui& ui, float height) {
  // The position is read before Dummy, which moves the cursor past the strip.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ui.available_rect().width(), 1.0f);
  ImGui::Dummy(ImVec2(width, height));
  return {{at.x, at.y}, {at.x + width, at.y + height}};
}

// Here cy is the vertical middle of the text, not its top.
void text_at(ui::Painter& p, float x, float cy, std::string_view text, float size, ui::Color32 c) {
  (void)p.text({x, cy - ui::Painter::text_size(text, size).y / 2.0f}, text, size, c);
}

void space(float h) {
  ImGui::Dummy(ImVec2(0.0f, h));
}

// Runs a command, a refusal reaching the status line.
void run_reported(BrevantoApp& app, std::string_view id, json::Value params) {
  (void)canvas_popup::report(app, app.run(id, std::move(params)));
}
void invoke_reported(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params) {
  (void)canvas_popup::report(
      app, menu_doors::invoke(app, ctx, id,
                         params.is_null() ? json::Value(json::Object{}) : std::move(params)));
}

// Themed buttons in rows (button_rows); the index of the one clicked this frame.
template <class Enabled>
std::optional<std::size_t> button_block(ui::Ui& ui, std::span<const std::string_view> labels,
                                        Enabled&& enabled, std::vector<ui::Rect>* placed = nullptr) {
  // `enabled` is asked once per label in every frame. `placed` gets one rectangle for each label
  // in order, disabled ones included, so its indices match the labels.
  const Tokens tk = Tokens::get(ui.ctx());
  const float w = ui.available_rect().width();
  std::optional<std::size_t> clicked;
  std::size_t i = 0;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, ImGui::GetStyle().ItemSpacing.y));
  for (const std::size_t count : props_layout::button_rows(w, labels.size())) {
    // The gaps are taken off before dividing: two buttons in a width of 400 are (400 - 8) / 2 =
    // 196 each, and a single one takes all 400.
    const float bw = std::floor((w - 8.0f * float(count - 1)) / float(count));
    // `i` runs on across the rows while k restarts, so the result is an index into `labels`: the
    // first button of the second row of pairs is 2.
    for (std::size_t k = 0; k < count; ++k, ++i) {
      if (k > 0) ImGui::SameLine();
      const bool on = enabled(i);
      ImGui::BeginDisabled(!on);
      const ui::Response r = widgets::button_impl_h(ui, labels[i], std::nullopt, tk.control, tk.text, false, bw);
      if (r.clicked && on) clicked = i;
      if (placed != nullptr) placed->push_back(r.rect);
      ImGui::EndDisabled();
    }
    space(4.0f);
  }
  ImGui::PopStyleVar();
  return clicked;
}

// The number of the drag gestures on a section's sliders: counted once per press, and
// once more after a change made with no button down, so that the next change is a new step.
struct Gesture {
  // `frame` is the ImGui frame in which a press was last counted; -1 matches no frame, so the
  // first press counts.
  std::uint64_t count = 0;
  int frame = -1;
};
std::uint64_t gesture_at_press(ui::Context& ctx, ui::Id id) {
  Gesture& g = ctx.memory().temp_or_default<Gesture>(id);
  // The frame check counts a press once even if two sections ask with the same ID in one frame.
  if (ctx.input().pointer_pressed(ui::PointerButton::Primary) &&
      g.frame != ImGui::GetFrameCount()) {
    ++g.count;
    g.frame = ImGui::GetFrameCount();
  }
  return g.count;
}
void gesture_after_change(ui::Context& ctx, ui::Id id) {
  // During a drag the button is down and the number stays, so all its changes share it. After a
  // typed change it goes up at once, say from 4 to 5, and the next change gets a number of its
  // own.
  if (!ctx.input().pointer_down(ui::PointerButton::Primary))
    ++ctx.memory().temp_or_default<Gesture>(id).count;
}

std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  // Parts are separated by colons: {"pixel-mask", "3", "12"} gives "pixel-mask:3:12". Empty parts
  // at the start leave no colon behind.
  for (const std::string& s : parts) out += (out.empty() ? "" : ":") + s;
  return out;
}

// ---- Units of the size fields ----------------------------------------------------------

struct UnitCx {
  // What a size field needs to convert between pixels and the unit shown; unit_cx fills it from
  // the preferences and the document's resolution.
  double resolution = 72.0;
  prefs::PointSize points = prefs::PointSize::PostScript;
  prefs::Unit unit = prefs::Unit::Pixels;
};
// The values the preference "unitsAndRulers.rulers" is set to. This table, the labels and the
// suffixes are all indexed by prefs::Unit and must keep its order.
constexpr std::array<std::string_view, 7> kUnitPrefs{"pixels", "inches", "cm",     "mm",
                                                     "points", "picas",  "percent"};
constexpr std::array<std::string_view, 7> kUnitLabels{
    "Pixels", "Inches", "Centimeters", "Millimeters", "Points", "Picas", "Percent"};
constexpr std::array<std::string_view, 7> kUnitSuffix{"px", "in", "cm", "mm", "pt", "pica", "%"};

UnitCx unit_cx(const BrevantoApp& app, double resolution) {
  const prefs::UnitsAndRulers& u = app.session->prefs->units_and_rulers;
  // The resolution is kept above zero, so that a document with a resolution of 0 still gives a
  // usable conversion.
  return {std::max(resolution, 1e-6), u.point_size, u.rulers};
}
// Document pixels per displayed unit; `base` is what 100 % is.
double per_unit(const UnitCx& u, double base) {
  // Never zero, because size_field divides by the result.
  return std::max(prefs::unit_in_pixels(u.unit, u.resolution, u.points, std::max(base, 1e-6)),
                  1e-12);
}

// A size field: the typed or scrubbed value lives under `key` while the box is dragged or
// focused; the committed value in pixels in the frame the edit ends and moves at least half
// a pixel.
std::optional<double> size_field(ui::Ui& ui, ui::Id key, const UnitCx& u, double px, double base,
                                 float width, widgets::Range range, bool clamp) {
  ui::Context& ctx = ui.ctx();
  const double unit = per_unit(u, base);
  // While an edit is going on, the stored value wins over the document's size; otherwise the
  // digits being typed would be replaced in every frame. At 300 pixels per unit a 600 pixel side
  // shows 2.
  const float* edit = ctx.memory().get_temp<float>(key);
  float value = edit != nullptr ? *edit : float(px / unit);
  const std::string label = "##field" + std::to_string(key.value);
  const ui::Response r = widgets::value_field_box(
      ui, label, value, range, kUnitSuffix[std::size_t(u.unit)], std::nullopt, width, 24.0f, 0.0f);
  // An edit in progress is only remembered. Nothing is returned, so no command runs for the values
  // passed on the way.
  if (r.dragged || r.has_focus) {
    ctx.memory().insert_temp(key, value);
    return std::nullopt;
  }
  // Dropped before the checks below, so the field shows the document's size again even when the
  // edit is not accepted.
  ctx.memory().remove_temp<float>(key);
  // True in the frame the edit ends; in an idle frame the function stops here.
  if (!(r.drag_stopped || r.lost_focus || r.changed)) return std::nullopt;
  double out = double(value) * unit;
  if (std::isnan(out)) return std::nullopt;
  // Canvas sizes are limited here. The layer fields pass false, since a position may be negative
  // and transform_params sets the least size itself.
  if (clamp) out = std::clamp(out, 1.0, 300000.0);
  // Absorbs the rounding of the displayed value: for a side of 600 pixels, a result of 600.3
  // counts as no change and 601 as an edit.
  if (std::abs(out - px) < 0.5) return std::nullopt;
  return out;
}

// Right-aligns a caption in a cell 22 high, `inset` away from its right edge; a caption wider than
// the cell runs out to the left.
void cell(ui::Ui& ui, std::string_view text, float w, float inset) {
  const ui::Rect r = [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, 22.0f));
    return ui::Rect{{at.x, at.y}, {at.x + w, at.y + 22.0f}};
  }();
  ui::Painter p = ui.paint();
  const float tw = ui::Painter::text_size(text, 12.0f).x;
  text_at(p, r.max.x - inset - tw, r.center().y, text, 12.0f, Tokens::get(ui.ctx()).text_secondary);
}

}  // namespace props_impl
}  // namespace

// ---- props_layout -------------------------------------------------------------------------

namespace props_layout {

using namespace props_impl;

std::string kind_label(const Layer& layer) {
  // Asked first, as the tables would call an artboard "Group Layer". The result is untranslated
  // English, which the callers pass to i18n::t.
  if (is_artboard(layer)) return "Artboard";
  if (const auto* a = layer.content.get_if<LayerContent::Adjustment>())
    return std::string(kAdjustmentNames[std::min<std::size_t>(std::size_t(a->kind()), 16)]);
  return std::string(kKindNames[std::size_t(layer.content.kind())]) + " Layer";
}

// The kind is measured before the name is drawn, since the name gets the room the kind leaves.
void header(ui::Ui& ui, const Layer& layer) {
  const ui::Rect r = strip(ui, 24.0f);
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter p = ui.paint();
  const float cy = r.center().y;
  icons::paint(p, {{r.min.x, cy - 10.0f}, {r.min.x + 20.0f, cy + 10.0f}},
               kKindIcons[std::size_t(layer.content.kind())], tk.icon, 15.0f);
  const std::string kind(i18n::t(kind_label(layer)));
  const float kind_w = ui::Painter::text_size(kind, 11.0f).x;
  ui.ctx().fonts().note_text(layer.name);
  ui.ctx().fonts().note_text(kind);
  // The icon's 26, the kind and a gap of 8 come off the width: in a strip of 300 with a kind 70
  // wide, the name may take 196.
  const float room = std::max(r.width() - 26.0f - kind_w - 8.0f, 0.0f);
  if (const auto name = layer_row_ui::truncated(layer.name, 12.5f, room))
    text_at(p, r.min.x + 26.0f, cy, *name, 12.5f, tk.text);
  // On a strip less than about 60 wider than the kind's text the kind is left out, which keeps it
  // clear of the icon and the name.
  if (r.width() > kind_w + 60.0f)
    text_at(p, r.max.x - 2.0f - kind_w, cy, kind, 11.0f, tk.text_faint);
  // Reports the whole name, even where the drawn one is shortened or missing.
  ui.report(ui.last_item(ui::Sense::hover(), false), ui::Role::Label, layer.name + " — " + kind);
}

bool section(ui::Ui& ui, std::string_view key, std::string_view title) { return widgets::section(ui, key, title); }

std::vector<std::size_t> button_rows(float width, std::size_t count) {
  std::vector<std::size_t> rows;
  while (count > 0) {
    // Pairs need a width of at least 360: five buttons give rows of 2, 2 and 1 there, and five
    // rows of 1 on a narrower panel. A count of 0 gives no rows.
    const std::size_t n = count >= 2 && width >= 360.0f ? 2 : 1;
    rows.push_back(n);
    count -= n;
  }
  return rows;
}

std::vector<QuickAction> visible_quick_actions(const BrevantoApp& app,
                                               const LayerContent& content) {
  // An action that cannot run now is left out rather than greyed. The kind comes from `content`,
  // but whether the command is enabled is judged from the app's present state.
  std::vector<QuickAction> out;
  for (const QuickRow& q : kQuickActions)
    if (q.kind == content.kind() && menu_doors::is_live(q.action.command) &&
        menu_doors::is_enabled(app, q.action.command))
      out.push_back(q.action);
  return out;
}

std::optional<std::string_view> quick_actions_ui(BrevantoApp& app, ui::Ui& ui,
                                                 const LayerContent& content) {
  // Draws the buttons but runs nothing: the caller gets the chosen command's ID and runs it when
  // its own drawing is done. With no action to offer, not even the section title appears.
  const std::vector<QuickAction> actions = visible_quick_actions(app, content);
  if (actions.empty() || !section(ui, "quick", "Quick Actions")) return std::nullopt;
  std::vector<std::string_view> labels;
  for (const QuickAction& a : actions) labels.push_back(a.label);
  std::vector<ui::Rect> placed;
  // The list holds enabled actions only, so the buttons need no further test.
  const auto i = button_block(ui, labels, [](std::size_t) { return true; }, &placed);
  // The buttons where they were drawn and the panel's visible part, logged at debug level
  // when they move or change.
  std::string line = "quick actions:";
  for (std::size_t k = 0; k < placed.size() && k < labels.size(); ++k) {
    char at[80];
    std::snprintf(at, sizeof at, " %d,%d %dx%d]", int(std::lround(placed[k].min.x)), int(std::lround(placed[k].min.y)),
                  int(std::lround(placed[k].width())), int(std::lround(placed[k].height())));
    // The opening bracket is added here and the closing one stands in the format above, giving "
    // [Ungroup Layers 10,20 180x24]" for one button.
    line += " [" + std::string(labels[k]) + at;
  }
  const ui::Rect clip = ui.paint().clip();
  char shown[96];
  std::snprintf(shown, sizeof shown, " in %d,%d %dx%d", int(std::lround(clip.min.x)), int(std::lround(clip.min.y)),
                int(std::lround(clip.width())), int(std::lround(clip.height())));
  line += shown;
  // The last logged line is kept in the context's memory; without the comparison an unchanged
  // panel would log in every frame.
  std::string& last = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("properties-quick-actions"));
  if (line != last) {
    logging::log(logging::Level::Debug, "brevanto_ui::properties", line);
    last = std::move(line);
  }
  // The view refers to a literal in kQuickActions, so it stays valid after the local list is gone.
  return i ? std::optional(actions[*i].command) : std::nullopt;
}

}  // namespace props_layout

// ---- doc_props_ui ---------------------------------------------------------------------------

namespace doc_props_ui {

using namespace props_impl;

std::optional<json::Value> canvas_resize_params(std::uint32_t cw, std::uint32_t ch,
                                                bool width_edited, bool height_edited, bool linked,
                                                float new_w, float new_h) {
  const double w = cw, h = ch;
  auto round1 = [](double v) { return std::max(1.0, std::round(v)); };  // NaN gives 1
  // A side that was not edited keeps its size, at least 1. Linked, 800 x 600 with the width set to
  // 400 gives 400 x 300, and with the height set to 300 the same.
  double W = width_edited ? round1(new_w) : std::max(1.0, w), H = 0.0;
  if (height_edited) {
    H = round1(new_h);
    if (linked && !width_edited) W = round1(H * w / h);
    // With both sides edited and linked the width decides, and the height typed is replaced by the
    // proportional one.
    if (linked && width_edited) H = round1(W * h / w);
  } else {
    H = width_edited && linked ? round1(W * h / w) : std::max(1.0, h);
  }
  // An unchanged size gives no parameters, so the caller queues no command and the history gets no
  // empty step.
  if (W == w && H == h) return std::nullopt;
  return json::Value(
      json::Object{{"width", json::Value(W)}, {"height", json::Value(H)}, {"anchor", "center"}});
}

// Draws the whole section from one document state and collects the commands; they run in the last
// line, so a command cannot change the document between two widgets of the same frame.
void properties(BrevantoApp& app, ui::Ui& ui) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  // A reference of its own: the document being read stays alive even when the session moves on to
  // another state.
  const std::shared_ptr<const Document> doc = st->doc;
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const UnitCx u = unit_cx(app, doc->resolution);
  const MenuFacts& facts = app.ui.menu_facts;
  Pending pending;
  {  // The header row.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ui::Rect box{{at.x, at.y}, {at.x + 24.0f, at.y + 24.0f}};
    ui::Painter p = ui.paint();
    p.rect_stroke(box, std::min(std::round(tk.radius_control), 255.0f), 1.0f, tk.separator);
    icons::paint(p, box, "file", tk.icon, 15.0f);
    ImGui::Dummy(ImVec2(24.0f, 24.0f));
    ImGui::SameLine();
    widgets::text_item(ui, i18n::t("Document"), ImGui::GetFontSize(), tk.text);
  }
  space(4.0f);
  widgets::hairline(ui);
  space(2.0f);
  if (widgets::fold(ui, "doc-props-section", "canvas", "Canvas", 22.0f)) {
    // Starts as false, so the canvas sides are unlinked until the button is pressed. The layer
    // section stores the opposite flag to start linked.
    bool& linked = ctx.memory().temp_or_default<bool>(ui::Id::from_salt("doc-props-linked"));
    ImGui::BeginGroup();
    space(14.0f);
    if (icons::button_with_icon_size(ui, linked ? "link" : "unlink", linked,
                                     "Link width and height", 22.0f, 11.0f)
            .clicked)
      linked = !linked;
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 4.0f);
    ImGui::BeginGroup();
    // Read after the button, so a click on it already holds for both fields in this frame.
    const bool was_linked = linked;
    for (int axis = 0; axis < 2; ++axis) {
      const double px = axis == 0 ? doc->width : doc->height;
      cell(ui, axis == 0 ? "W" : "H", 18.0f, 4.0f);
      ImGui::SameLine(0.0f, 4.0f);
      const ui::Id key = ui::Id::from_salt("doc-props-field").with(axis == 0 ? "w" : "h");
      // The side itself is passed as the base, so in percent the field reads 100 and typing 50
      // halves that side.
      if (const auto v = size_field(ui, key, u, px, px, 74.0f, {0.01f, 300000.0f}, true))
        if (auto p = canvas_resize_params(doc->width, doc->height, axis == 0, axis == 1, was_linked,
                                          float(*v), float(*v)))
          pending.emplace_back("image.canvasSize", std::move(*p));
      ImGui::SameLine(0.0f, 4.0f);
      cell(ui, axis == 0 ? "X" : "Y", 22.0f, 4.0f);
      ImGui::SameLine(0.0f, 4.0f);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect box{{at.x, at.y}, {at.x + 74.0f, at.y + 24.0f}};
      // The X and Y boxes are only drawn, with a fixed "0 px"; an empty item of the same size
      // reserves their place in the layout.
      ImGui::Dummy(ImVec2(74.0f, 24.0f));
      ui::Painter p = ui.paint();
      p.rect_stroke(box, std::min(std::round(tk.radius_control), 255.0f), 1.0f,
                    widgets::scale_color(tk.separator, 0.6f));
      text_at(p, box.min.x + 6.0f, box.center().y, "0 px", 12.0f, tk.text_faint);
    }
    ImGui::EndGroup();
    // Orientation.
    ImGui::Dummy(ImVec2(50.0f, 1.0f));
    ImGui::SameLine(0.0f, 2.0f);
    // A square document counts as landscape. Neither button changes it: Portrait asks for width
    // over height and Landscape for height over width.
    const bool portrait = doc->height > doc->width;
    // Both buttons send the same exchange of sides: 1000 x 600 becomes 600 x 1000, anchored at the
    // centre.
    const json::Value swapped(json::Object{{"width", json::Value(std::int64_t(doc->height))},
                                           {"height", json::Value(std::int64_t(doc->width))},
                                           {"anchor", "center"}});
    if (icons::button_with_icon_size(ui, "rectangle-vertical", portrait, "Portrait", 26.0f, 14.0f)
            .clicked &&
        doc->width > doc->height)
      pending.emplace_back("image.canvasSize", swapped);
    ImGui::SameLine(0.0f, 2.0f);
    if (icons::button_with_icon_size(ui, "rectangle-horizontal", !portrait, "Landscape", 26.0f,
                                     14.0f)
            .clicked &&
        portrait)
      pending.emplace_back("image.canvasSize", swapped);
    space(2.0f);
    ImGui::Dummy(ImVec2(50.0f, 1.0f));
    ImGui::SameLine(0.0f, 0.0f);
    std::string dpi = prefs::fmt_decimals(1, doc->resolution);
    // "72.0" is shown as "72", while "72.5" stays. The test for a point comes first, as otherwise
    // the zeros of "300" would be cut off too.
    if (dpi.find('.') != std::string::npos) {
      while (dpi.ends_with('0')) dpi.pop_back();
      if (dpi.ends_with('.')) dpi.pop_back();
    }
    widgets::text_item(ui, i18n::fmt(i18n::t("Resolution: {dpi} pixels/inch"), {{"dpi", dpi}}),
                       ImGui::GetFontSize(), tk.text);
    space(2.0f);
    static const std::vector<std::pair<ColorMode, std::string_view>> kModes{
        {ColorMode::Bitmap, "Bitmap"},   {ColorMode::Grayscale, "Grayscale"},
        {ColorMode::Duotone, "Duotone"}, {ColorMode::Indexed, "Indexed Color"},
        {ColorMode::Rgb, "RGB Color"},   {ColorMode::Cmyk, "CMYK Color"},
        {ColorMode::Lab, "Lab Color"},   {ColorMode::Multichannel, "Multichannel"}};
    // Parallel to kModes: the position of the chosen mode there selects the command here, so the
    // two must be kept in the same order.
    static constexpr std::array<std::string_view, 8> kModeIds{
        "image.mode.bitmap",       "image.mode.grayscale",   "image.mode.duotone",
        "image.mode.indexedColor", "image.mode.rgb",         "image.mode.cmyk",
        "image.mode.lab",          "image.mode.multichannel"};
    cell(ui, i18n::t("Mode"), 44.0f, 4.0f);
    ImGui::SameLine();
    // The dropdown works on a copy; the document's mode changes only when the queued command runs.
    ColorMode mode = doc->mode;
    for (const ColorMode m :
         widgets::dropdown_with(ui, "doc-props-mode", mode, kModes, true, 150.0f).changes)
      for (std::size_t i = 0; i < kModes.size(); ++i)
        if (kModes[i].first == m) pending.emplace_back(std::string(kModeIds[i]), json::Value());
    static const std::vector<std::pair<SampleType, std::string_view>> kDepths{
        {SampleType::U8, "8 Bits/Channel"},
        {SampleType::U16, "16 Bits/Channel"},
        {SampleType::F32, "32 Bits/Channel"}};
    ImGui::Dummy(ImVec2(52.0f, 1.0f));
    ImGui::SameLine(0.0f, 0.0f);
    SampleType depth = doc->depth;
    for (const SampleType d :
         widgets::dropdown_with(ui, "doc-props-depth", depth, kDepths, true, 150.0f).changes)
      pending.emplace_back(d == SampleType::U8    ? "image.mode.bits8"
                           : d == SampleType::U16 ? "image.mode.bits16"
                                                  : "image.mode.bits32",
                           json::Value());
    space(4.0f);
  }
  widgets::hairline(ui);
  space(2.0f);
  // A toggle button for a view command, its tooltip with the command's shortcut.
  auto toggle = [&](std::string_view icon, std::string_view label, std::string_view id, bool on) {
    if (icons::button_with_icon_size(ui, icon, on, label, 26.0f, 14.0f).clicked)
      pending.emplace_back(std::string(id), json::Value());
    ImGui::SameLine(0.0f, 6.0f);
  };
  if (widgets::fold(ui, "doc-props-section", "rulers", "Rulers & Grids", 22.0f)) {
    ImGui::Dummy(ImVec2(2.0f, 1.0f));
    ImGui::SameLine(0.0f, 6.0f);
    toggle("ruler", "Rulers", "view.rulers", facts.rulers);
    toggle("grid-3x3", "Grid", "view.show.grid", facts.grid);
    toggle("grid-2x2", "Pixel Grid", "view.show.pixelGrid", facts.pixel_grid);
    // Built once, on first use, by pairing the two unit tables.
    static const std::vector<std::pair<std::string_view, std::string_view>> kUnits = [] {
      std::vector<std::pair<std::string_view, std::string_view>> v;
      for (std::size_t i = 0; i < kUnitPrefs.size(); ++i)
        v.emplace_back(kUnitPrefs[i], kUnitLabels[i]);
      return v;
    }();
    // The choice is written to the preferences, where unit_cx reads it, so the size fields change
    // unit when the panel is next drawn after the command.
    std::string_view unit = kUnitPrefs[std::size_t(u.unit)];
    ImGui::SameLine(0.0f, 8.0f);
    for (const std::string_view chosen :
         widgets::dropdown_with(ui, "doc-props-units", unit, kUnits, true, 96.0f).changes)
      pending.emplace_back("prefs.set", json::Value(json::Object{{"path", "unitsAndRulers.rulers"},
                                                                 {"value", std::string(chosen)}}));
    space(4.0f);
  }
  widgets::hairline(ui);
  space(2.0f);
  if (widgets::fold(ui, "doc-props-section", "guides", "Guides", 22.0f)) {
    ImGui::Dummy(ImVec2(2.0f, 1.0f));
    ImGui::SameLine(0.0f, 6.0f);
    toggle("eye", "Show Guides", "view.show.guides", facts.guides);
    toggle("lock", "Lock Guides", "view.lockGuides", facts.lock_guides);
    for (const auto& [label, id] :
         {std::pair<std::string_view, std::string_view>{"New Guide…", "view.newGuide"},
          {"Clear", "view.clearGuides"}}) {
      // A guide command that cannot run is left out, not greyed.
      if (!menu_doors::is_enabled(app, id)) continue;
      if (widgets::button_impl_h(ui, label, 26.0f, tk.control, tk.text, false, 0.0f).clicked)
        pending.emplace_back(std::string(id), json::Value());
      ImGui::SameLine(0.0f, 6.0f);
    }
    // Ends the row that the last SameLine kept open; without it the next item would continue
    // beside the buttons.
    ImGui::NewLine();
  }
  // The commands run in the order they were queued; a null parameter value becomes an empty object
  // in invoke_reported.
  for (auto& [id, params] : pending) invoke_reported(app, ctx, id, std::move(params));
}

}  // namespace doc_props_ui

// ---- layer_props_ui -----------------------------------------------------------------------

namespace layer_props_ui {

using namespace props_impl;

std::optional<json::Value> transform_params(std::uint64_t layer, std::array<std::int32_t, 4> b,
                                            bool width_edited, bool height_edited, bool linked,
                                            float new_w, float new_h) {
  const double w = double(b[2]) - b[0], h = double(b[3]) - b[1];
  // Bounds without area cannot be scaled, and the linked case divides by w or h, so an empty layer
  // gives no command.
  if (w <= 0.0 || h <= 0.0) return std::nullopt;
  auto at_least1 = [](double v) { return std::max(1.0, v); };  // NaN gives 1
  double W = 0.0, H = 0.0;
  // Bounds {10, 20, 110, 70} are 100 x 50; linked, a new width of 200 gives a height of 100.
  // Unlike the canvas version the sizes are not rounded, only kept at 1 or more.
  if (width_edited) {
    W = at_least1(new_w);
    H = linked ? at_least1(W * h / w) : height_edited ? at_least1(new_h) : at_least1(h);
  } else {
    W = at_least1(w);
    H = height_edited ? at_least1(new_h) : at_least1(h);
    if (height_edited && linked) W = at_least1(H * w / h);
  }
  // Both sides must differ by less than half a pixel for the edit to be dropped.
  if (std::abs(W - w) < 0.5 && std::abs(H - h) < 0.5) return std::nullopt;
  // The top left corner stays in place and the layer grows to the right and down: the example
  // above ends at (210, 120).
  const float x0 = float(b[0]), y0 = float(b[1]), x1 = float(x0 + W), y1 = float(y0 + H);
  auto pt = [](float x, float y) {
    return json::Value(json::Array{json::Value(double(x)), json::Value(double(y))});
  };
  // "rect" is the area before the change and "quad" its new corners, clockwise from the top left;
  // the two must keep this pairing for a plain scale.
  return json::Value(json::Object{
      {"layer", json::Value(layer)},
      {"rect",
       json::Value(json::Array{json::Value(std::int64_t(b[0])), json::Value(std::int64_t(b[1])),
                               json::Value(std::int64_t(b[2])), json::Value(std::int64_t(b[3]))})},
      {"quad", json::Value(json::Array{pt(x0, y0), pt(x1, y0), pt(x1, y1), pt(x0, y1)})}});
}

namespace {

// The align icon: a guide line and two bars against it.
void align_icon(ui::Painter& p, ui::Vec2 c, std::size_t key, ui::Color32 col) {
  // `key` is the position in kAlign: 0 to 2 align across, 3 to 5 up and down. The remainder by 3
  // gives the side, so key 5 (bottom edges) has its guide 6 below the centre and bars that end at
  // it.
  const bool vertical = key >= 3;
  const float side = float(key % 3 == 0 ? -1 : key % 3 == 2 ? 1 : 0);
  const float g = side * 6.0f;  // the guide's offset from the centre
  // A bar `length` long and 3 thick, `along` from the centre across the guide: starting at
  // the guide (left, top), ending at it (right, bottom) or centred on it.
  auto bar = [&](float along, float length) {
    const float start = side < 0 ? g : side > 0 ? g - length : -length / 2.0f;
    const ui::Rect r =
        vertical ? ui::Rect{{c.x + along, c.y + start}, {c.x + along + 3.0f, c.y + start + length}}
                 : ui::Rect{{c.x + start, c.y + along}, {c.x + start + length, c.y + along + 3.0f}};
    p.rect_filled(r, 0.0f, col);
  };
  if (vertical)
    p.line({c.x - 7.0f, c.y + g}, {c.x + 7.0f, c.y + g}, 1.2f, col);
  else
    p.line({c.x + g, c.y - 7.0f}, {c.x + g, c.y + 7.0f}, 1.2f, col);
  bar(-4.5f, 10.0f);
  bar(1.5f, 6.0f);
}

}  // namespace

// Draws the transform fields and the alignment, runs the commands they queued, and only then draws
// the quick actions, which therefore see the layer as those commands left it.
void properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const DocState* st = app.session->active_state();
  Pending pending;
  // A layer without a pixel surface has no bounds to edit here and starts with the next section.
  if (const Surface* surface = layer.surface()) {
    const Rect b = cached_bounds(app, layer.id.value, *surface);
    const double res = st != nullptr ? st->doc->resolution : 72.0;
    const double dw = st != nullptr ? st->doc->width : 1.0,
                 dh = st != nullptr ? st->doc->height : 1.0;
    const UnitCx u = unit_cx(app, res);
    // The two fields of a row share what is left after 80 for captions, link button and gaps: a
    // panel 300 wide gives 110 each, and a narrow one never less than 36.
    const float fw = std::max((ui.available_rect().width() - 52.0f - 20.0f - 8.0f) * 0.5f, 36.0f);
    if (props_layout::section(ui, "transform", "Transform")) {
      // Stored as "unlinked" because a new flag starts as false, which makes linked the default.
      bool& unlinked =
          ctx.memory().temp_or_default<bool>(ui::Id::from_salt("layer-props-unlinked"));
      // Read before the link button is drawn, so a click on the button takes effect in the next
      // frame.
      const bool linked = !unlinked;
      const std::array<std::int32_t, 4> bounds{b.x0, b.y0, b.x1, b.y1};
      const ui::Id area = ui.make_id("layer-props");
      // The salt serves twice: its first letter in upper case is the caption, and it keeps the
      // stored edits of the four fields apart. `base` is the document's side, so a layer half as
      // wide as the document reads 50 in percent.
      auto field = [&](std::string_view salt, double px, double base) {
        cell(ui, i18n::t(std::string(1, char(std::toupper(salt[0])))), 22.0f, 2.0f);
        ImGui::SameLine(0.0f, 4.0f);
        return size_field(ui, area.with("layer-props-field").with(salt), u, px, base, fw,
                          {-300000.0f, 300000.0f}, false);
      };
      const double w = std::max(double(b.x1) - b.x0, 0.0), h = std::max(double(b.y1) - b.y0, 0.0);
      const auto nw = field("w", w, dw);
      ImGui::SameLine(0.0f, 4.0f);
      if (icons::button_with_icon_size(ui, linked ? "link" : "unlink", linked,
                                       "Link width and height", 20.0f, 10.0f)
              .clicked)
        unlinked = !unlinked;
      ImGui::SameLine(0.0f, 4.0f);
      const auto nh = field("h", h, dh);
      // Each field fills in one side only; the 0 passed for the other is ignored, as its edited
      // flag is false.
      if (nw)
        if (auto p =
                transform_params(layer.id.value, bounds, true, false, linked, float(*nw), 0.0f))
          pending.emplace_back("edit.transform", std::move(*p));
      if (nh)
        if (auto p =
                transform_params(layer.id.value, bounds, false, true, linked, 0.0f, float(*nh)))
          pending.emplace_back("edit.transform", std::move(*p));
      space(4.0f);
      const auto nx = field("x", b.x0, dw);
      ImGui::SameLine(0.0f, 4.0f);
      ImGui::Dummy(ImVec2(24.0f, 1.0f));
      ImGui::SameLine(0.0f, 4.0f);
      const auto ny = field("y", b.y0, dh);
      // The command takes a distance in whole pixels, not a position: a layer at x = 10 with 25.4
      // entered moves by 15.
      auto move = [&](double dx, double dy) {
        pending.emplace_back(
            "layer.translate",
            json::Value(json::Object{{"layer", json::Value(layer.id.value)},
                                     {"dx", json::Value(std::int64_t(std::round(dx)))},
                                     {"dy", json::Value(std::int64_t(std::round(dy)))}}));
      };
      if (nx) move(*nx - b.x0, 0.0);
      if (ny) move(0.0, *ny - b.y0);
      space(4.0f);
    }
  }
  const Fill* fill = layer.content.get_if<Fill>();
  // A gradient fill shows its gradient controls in place of the align section, not in addition to
  // it.
  if (fill != nullptr && std::holds_alternative<Fill::Gradient>(fill->value)) {
    gradient_ui::properties(app, ui, layer);
  } else if (props_layout::section(ui, "align", "Align and Distribute")) {
    static constexpr std::array<std::string_view, 6> kAlign{"leftEdges",       "horizontalCenters",
                                                            "rightEdges",      "topEdges",
                                                            "verticalCenters", "bottomEdges"};
    // A gap of 10 before index 3 sets the three horizontal alignments apart from the three
    // vertical ones.
    for (std::size_t i = 0; i < kAlign.size(); ++i) {
      if (i > 0) ImGui::SameLine(0.0f, i == 3 ? 10.0f : 2.0f);
      const std::string id = "layer.align." + std::string(kAlign[i]);
      // The session is asked in every frame, with the same empty parameters the click will send,
      // so the button's state matches what the command would get.
      const bool on =
          !app.session->disabled_reason_with(id, json::Value(json::Object{})).has_value();
      const CommandSpec* spec = find(id);
      // Falls back to the plain key, such as "leftEdges", when the registry has no command of that
      // ID.
      const std::string what(i18n::t(spec != nullptr ? spec->label : kAlign[i]));
      // A disabled button still senses hovering, so its tooltip appears, but it takes no clicks.
      const ui::Response r =
          ui.allocate({24.0f, 24.0f}, on ? ui::Sense::click_only() : ui::Sense::hover());
      const std::string tooltip = i18n::fmt(i18n::t("Align {what}"), {{"what", what}});
      ui.report(r, ui::Role::Button, tooltip, on ? "" : "disabled");
      ui::Painter p = ui.paint();
      if (r.hovered && on) p.rect_filled(r.rect, whole_radius(tk.radius_control), tk.control_hover);
      align_icon(p, r.rect.center(), i, on ? tk.icon : tk.text_faint);
      if (r.hovered) ImGui::SetTooltip("%s", tooltip.c_str());
      if (r.clicked && on) pending.emplace_back(id, json::Value(json::Object{}));
    }
    for (const auto& [key, label] :
         {std::pair<std::string_view, std::string_view>{"horizontally", "Horizontally"},
          {"vertically", "Vertically"}}) {
      const std::string id = "layer.distribute." + std::string(key);
      const bool on =
          !app.session->disabled_reason_with(id, json::Value(json::Object{})).has_value();
      ImGui::BeginDisabled(!on);
      if (widgets::button_impl_h(ui, label, 26.0f, tk.control, tk.text, false, 0.0f).clicked && on)
        pending.emplace_back(id, json::Value(json::Object{}));
      ImGui::EndDisabled();
      // Puts the second button beside the first; after "vertically" the row ends.
      if (key == "horizontally") ImGui::SameLine();
    }
    space(4.0f);
  }
  for (auto& [id, params] : pending) run_reported(app, id, std::move(params));
  // The commands above may have replaced the document, so the layer is looked up again in the
  // current state. If it is gone, the content it was drawn with is used.
  const Layer* now = st != nullptr ? app.session->active_state()->doc->layer(layer.id) : nullptr;
  const LayerContent content = now != nullptr ? now->content : layer.content;
  if (const auto chosen = props_layout::quick_actions_ui(app, ui, content))
    invoke_reported(app, ctx, *chosen, json::Value());
}

}  // namespace layer_props_ui

// ---- mask_props_ui --------------------------------------------------------------------------

namespace mask_props_ui {

using namespace props_impl;

namespace {

// Density and feather of either mask; the command and the key tell the pixel mask from the vector
// mask.
void sliders(BrevantoApp& app, ui::Ui& ui, std::uint64_t layer, std::uint64_t doc,
             std::string_view command, std::string_view key, float density, float feather) {
  ui::Context& ctx = ui.ctx();
  const ui::Id counter = ui.make_id("mask-gesture");
  // Taken before the sliders are drawn, so a change in the very frame of the press already carries
  // the new number.
  const std::uint64_t gesture = gesture_at_press(ctx, counter);
  struct Row {
    std::string_view key, label, unit;
    float shown, max;
  };
  // Density is kept as a fraction and shown as a percentage: 0.5 shows 50, and 50 is also what the
  // command receives. Feather is shown and sent in pixels.
  const std::array<Row, 2> rows{{{"density", "Density", "%", density * 100.0f, 100.0f},
                                 {"feather", "Feather", "px", feather, 1000.0f}}};
  for (const Row& r : rows) {
    float v = r.shown;
    const ui::Response resp =
        widgets::slider_row_with(ui, r.label, v, {0.0f, r.max}, r.unit, {}, {});
    if (!resp.changed) continue;
    // Only the changed value is sent. The coalesce key names the mask, document, layer, field and
    // gesture, as in "pixel-mask:3:12:density:4", so edits of different fields or drags have
    // different keys.
    run_reported(
        app, command,
        json::Value(json::Object{
            {"document", json::Value(doc)},
            {"layer", json::Value(layer)},
            {"coalesce", joined({std::string(key), std::to_string(doc), std::to_string(layer),
                                 std::string(r.key), std::to_string(gesture)})},
            {std::string(r.key), json::Value(double(v))}}));
    gesture_after_change(ctx, counter);
  }
}

template <class Body>
void scoped(BrevantoApp& app, const Layer& layer, std::string_view salt, Body&& body) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  // The ID mixes the document and the layer in, so widgets of one layer do not take over the ImGui
  // state of another's. Without an active document the body is not called at all.
  ImGui::PushID(int(ui::Id::from_salt(salt).with(st->doc->id.value).with(layer.id.value).value));
  body(st->doc->id.value);
  ImGui::PopID();
}

}  // namespace

void properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer) {
  if (!layer.mask) return;
  scoped(app, layer, "pixel-mask-properties", [&](std::uint64_t doc) {
    if (!props_layout::section(ui, "pixel-mask", "Layer Mask")) return;
    sliders(app, ui, layer.id.value, doc, "layer.layerMask.edit", "pixel-mask", layer.mask->density,
            layer.mask->feather);
    space(2.0f);
    widgets::text_item(ui, i18n::t("Refine"), ImGui::GetFontSize(),
                       Tokens::get(ui.ctx()).text_secondary);
    space(2.0f);
    static constexpr std::array<std::string_view, 3> kLabels{"Select and Mask…", "Color Range…",
                                                             "Invert"};
    static constexpr std::array<std::string_view, 3> kIds{
        "select.selectAndMask", "select.colorRange", "image.adjustments.invert"};
    // The index answers for both tables, so kLabels and kIds must stay in step.
    if (const auto i = button_block(ui, kLabels,
                                    [&](std::size_t k) { return menu_doors::is_enabled(app, kIds[k]); }))
      invoke_reported(
          app, ui.ctx(), kIds[*i],
          *i == 2 ? json::Value(json::Object{{"target", "mask"}}) : json::Value(json::Object{}));
  });
}

// Its own command and key keep these edits apart from those of the pixel mask, even on a layer
// that has both.
void vector_properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer) {
  if (!layer.vector_mask) return;
  scoped(app, layer, "vector-mask-properties", [&](std::uint64_t doc) {
    if (!props_layout::section(ui, "vector-mask", "Vector Mask")) return;
    sliders(app, ui, layer.id.value, doc, "layer.vectorMask.edit", "vector-mask",
            layer.vector_mask->density, layer.vector_mask->feather);
  });
}

}  // namespace mask_props_ui

// ---- panels ---------------------------------------------------------------------------------

namespace panels {

using namespace props_impl;

namespace {

// The key completes a command ID: "curves" runs "layer.newAdjustmentLayer.curves".
struct AdjustEntry {
  std::string_view key, icon, tooltip;
};
// The order of the buttons in the grid. It differs from that of kAdjustmentNames, so a position
// here is not an adjustment kind.
constexpr std::array<AdjustEntry, 16> kAdjustments{{
    {"brightnessContrast", "sun", "Brightness/Contrast"},
    {"levels", "gauge", "Levels"},
    {"curves", "pen-tool", "Curves"},
    {"exposure", "scan", "Exposure"},
    {"vibrance", "sparkles", "Vibrance"},
    {"hueSaturation", "droplet", "Hue/Saturation"},
    {"colorBalance", "blend", "Color Balance"},
    {"blackWhite", "contrast", "Black & White"},
    {"photoFilter", "circle-dot", "Photo Filter"},
    {"channelMixer", "sliders-horizontal", "Channel Mixer"},
    {"invert", "squares-subtract", "Invert"},
    {"posterize", "layers", "Posterize"},
    {"threshold", "square", "Threshold"},
    {"gradientMap", "palette", "Gradient Map"},
    {"selectiveColor", "swatch-book", "Selective Color"},
    {"colorLookup", "grid-3x3", "Color Lookup"},
}};

// Runs `body` in a child window laid exactly over `area`. The body gets a new Ui made for the
// child, since one made for the outer window would not belong to the window now current.
template <class Body>
void body_area(ui::Ui& outer, ui::Rect area, const char* name, Body&& body) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild(name, ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    body(ui);
  }
  // Outside the if, because ImGui wants EndChild even when BeginChild returns false.
  ImGui::EndChild();
}

}  // namespace

void adjustment_controls(BrevantoApp& app, ui::Ui& ui, const Layer& layer) {
  const auto* adjustment = layer.content.get_if<LayerContent::Adjustment>();
  if (adjustment == nullptr) return;
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const std::size_t k = std::size_t(adjustment->kind());
  // A kind beyond the table gives an empty name instead of a read past its end.
  const std::string_view kind =
      k < adjust_params::kKindIds.size() ? adjust_params::kKindIds[k] : std::string_view();
  // Made from the layer's ID, so the editor state and gesture count of one adjustment layer do not
  // carry over to another.
  const ui::Id id = ui::Id::from_salt("adjust-layer").with(layer.id.value);
  const DocState* st = app.session->active_state();
  const std::uint64_t doc = st != nullptr ? st->doc->id.value : 0;
  // A copy in JSON form that the editor changes; the layer itself is changed by the command sent
  // below.
  json::Value params = adjust_params::to_params(*adjustment);
  // The editors of the adjustment dialog, on the layer's own settings: every edit is one
  // "layer.setAdjustment", and the edits of one drag share a coalesce key (one undo step).
  const std::uint64_t gesture = gesture_at_press(ctx, id.with("gesture"));
  // Selective Color and Color Lookup have editors of their own, which send their changes
  // themselves.
  adjust_editors::Edit edit;
  if (kind == "selectiveColor")
    adjust_ui::selective_color_editor(app, ui, layer.id, *adjustment);
  else if (kind == "colorLookup")
    adjust_ui::color_lookup_editor(app, ui, layer.id, *adjustment);
  else
    edit = adjust_editors::editor(ui, kind, params, adjust_dialog::editor_cx(app, kind, params, id, false));
  if (edit.changed && params.is_object()) {
    // All the settings are sent, not just the one that moved, together with the layer and the
    // coalesce key.
    json::Object sent = *params.if_object();
    sent.insert_or_assign("layer", json::Value(layer.id.value));
    sent.insert_or_assign("coalesce",
                          joined({"adjustment", std::to_string(doc), std::to_string(layer.id.value),
                                  std::to_string(gesture)}));
    run_reported(app, "layer.setAdjustment", json::Value(std::move(sent)));
    gesture_after_change(ctx, id.with("gesture"));
  }
  space(6.0f);
  const Layer* held = st != nullptr ? st->doc->layer(layer.id) : nullptr;
  if (held != nullptr) {
    // The switches change local copies. Comparing them with the values from before means a command
    // goes out only in the frame a switch is flipped.
    bool visible = held->visible, clipped = held->clipped;
    const bool was_visible = visible, was_clipped = clipped;
    (void)widgets::toggle(ui, visible, "Adjustment visible");
    ImGui::SameLine();
    (void)widgets::toggle(ui, clipped, "Clip to layer below");
    if (visible != was_visible)
      run_reported(
          app, "layer.setProps",
          json::Value(json::Object{{"layer", json::Value(layer.id.value)}, {"visible", visible}}));
    if (clipped != was_clipped)
      run_reported(
          app, "layer.setProps",
          json::Value(json::Object{{"layer", json::Value(layer.id.value)}, {"clipped", clipped}}));
  }
  space(6.0f);
  if (widgets::button_impl_h(ui, "Reset to defaults", std::nullopt, tk.control, tk.text, false,
                             ui.available_rect().width())
          .clicked) {
    // For the other kinds the layer's ID is all that is sent, with no settings beside it.
    json::Object reset{{"layer", json::Value(layer.id.value)}};
    // Color Balance resets its tone triples the way its editor's own Reset does.
    if (kind == "colorBalance") {
      // Read again from the layer, because `params` may already hold an edit made in this frame.
      json::Value cb = adjust_params::to_params(*adjustment);
      adjust_editors::reset_color_balance(ctx, id, cb);
      if (const json::Object* o = cb.if_object())
        for (const auto& [key, value] : *o) reset.insert_or_assign(key, value);
    }
    run_reported(app, "layer.setAdjustment", json::Value(std::move(reset)));
  }
}

void adjustments_grid(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  // Remembered here and run after the child window is closed, so the command does not run in the
  // middle of the grid.
  std::optional<std::string_view> chosen;
  body_area(outer, area, "adjustments-panel", [&](ui::Ui& ui) {
    widgets::text_item(ui, i18n::t("Add an adjustment"), ImGui::GetFontSize(),
                       Tokens::get(ui.ctx()).text_secondary);
    space(4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 2.0f));
    // A button takes 30 and the gap 2, and the last one needs no gap: a width of 190 gives 192 /
    // 32 = 6 in a row. The minimum of 1 also keeps the remainder below from dividing by zero.
    const std::size_t per_row =
        std::max<std::size_t>(1, std::size_t((ui.available_rect().width() + 2.0f) / 32.0f));
    for (std::size_t i = 0; i < kAdjustments.size(); ++i) {
      if (i % per_row != 0) ImGui::SameLine();
      if (icons::button_with_icon_size(ui, kAdjustments[i].icon, false, kAdjustments[i].tooltip,
                                       30.0f, 16.0f)
              .clicked)
        chosen = kAdjustments[i].key;
    }
    ImGui::PopStyleVar();
  });
  if (!chosen) return;
  run_reported(app, "layer.newAdjustmentLayer." + std::string(*chosen),
               json::Value(json::Object{}));
  // Set whether or not the command was refused.
  app.ui.dock_tabs.properties = 0;
}

// Chooses in a fixed order: the document, a targeted pixel mask, a targeted vector mask, then the
// layer itself. The floating card repeats the same two mask tests, so a change to one belongs in
// the other.
void properties_body(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  body_area(outer, area, "properties-panel", [&](ui::Ui& ui) {
    const DocState* st = app.session->active_state();
    if (st == nullptr) return empty(ui, "No properties");
    const std::shared_ptr<const Document> doc = st->doc;  // kept while the commands run
    const Layer* layer = st->active_layer ? doc->layer(*st->active_layer) : nullptr;
    const UiState& s = app.ui;
    // Everything inside starts afresh when the document, the layer or the target changes.
    ui::Id scope = ui::Id::from_salt("properties-body")
                       .with(doc->id.value)
                       .with(layer != nullptr ? layer->id.value + 1 : 0);
    // Packs the two flags into one number: 1 for the pixel mask, 2 for the vector mask, 3 for
    // both. Adding 1 to the IDs keeps "none", which is 0, apart from an ID of 0.
    scope = scope.with(std::uint64_t(s.mask_targeted) | std::uint64_t(s.vector_mask_targeted) << 1)
                .with(s.mask_target_layer ? s.mask_target_layer->value + 1 : 0);
    ImGui::PushID(int(scope.value));
    // When the mask target was recorded for this very layer, the pixel mask section is held back
    // and the layer's own properties are shown.
    const bool auto_target = layer != nullptr && s.mask_target_layer == layer->id;
    const bool pro = Tokens::get(ui.ctx()).pro != 0;
    // The document is shown when no layer is active, and for a background layer unless one of its
    // masks is to be shown; the mask tests are part of the condition so that such a mask still
    // gets its section.
    if (layer == nullptr ||
        (!(s.mask_targeted && !s.vector_mask_targeted && layer->mask && !auto_target) &&
         !(s.vector_mask_targeted && layer->vector_mask) && is_background(*doc, *layer))) {
      doc_props_ui::properties(app, ui);
    } else if (s.mask_targeted && !s.vector_mask_targeted && layer->mask && !auto_target) {
      props_layout::header(ui, *layer);
      mask_props_ui::properties(app, ui, *layer);
    } else if (s.vector_mask_targeted && layer->vector_mask) {
      props_layout::header(ui, *layer);
      mask_props_ui::vector_properties(app, ui, *layer);
    } else {
      props_layout::header(ui, *layer);
      const bool adjustment = layer->content.kind() == LayerContent::Kind::Adjustment;
      // Adjustments and artboards get the dividing line in either mode; other layers get it only
      // outside the pro mode.
      if (adjustment || is_artboard(*layer) || !pro) {
        space(4.0f);
        widgets::hairline(ui);
        space(6.0f);
      }
      if (adjustment)
        adjustment_controls(app, ui, *layer);
      else if (is_artboard(*layer))
        artboard_ui::properties(app, ui, *layer);
      else if (pro)
        layer_props_ui::properties(app, ui, *layer);
      else
        layer_controls(app, ui, *layer);
      // A type layer's Character, Paragraph and Type Options sections follow.
      if (layer->content.kind() == LayerContent::Kind::Text) type_panels::type_properties(app, ui);
      // A shape layer's Appearance and Shape sections follow.
      if (layer->content.kind() == LayerContent::Kind::Shape) vector_ui::shape_properties(app, ui, layer->id);
    }
    ImGui::PopID();
  });
}

// Draws the card at its default place plus a remembered offset, collects the drag in `delta`, and
// works out the next offset once the area has ended.
void properties_window(BrevantoApp& app, ui::Ui& root) {
  ui::Context& ctx = root.ctx();
  const Tokens tk = Tokens::get(ctx);
  const DocState* st = app.session->active_state();
  // The card stands in for the dock: it needs the Properties panel switched on, no docking
  // surface, the pro token at zero, an active layer and a known canvas area.
  if (app.seams.docking_surface || !app.ui.panels.properties || tk.pro != 0 || st == nullptr ||
      !st->active_layer || !app.canvas_area)
    return;
  // Keeps the document, and with it `layer`, alive while the commands of the sections run inside
  // the callback.
  const std::shared_ptr<const Document> doc = st->doc;
  const Layer* layer = doc->layer(*st->active_layer);
  if (layer == nullptr) return;
  const UiState& s = app.ui;
  const bool show_mask =
      s.mask_targeted && !s.vector_mask_targeted && layer->mask && s.mask_target_layer != layer->id;
  const bool show_vector = s.vector_mask_targeted && layer->vector_mask;
  const LayerContent::Kind kind = layer->content.kind();
  const bool adjustment = kind == LayerContent::Kind::Adjustment;
  // Without a mask to show, only adjustment and fill layers have a card.
  if (!show_mask && !show_vector && !adjustment && kind != LayerContent::Kind::Fill) return;
  const ui::Rect area = *app.canvas_area;
  const ui::Id card_id = ui::Id::from_salt("properties-card");
  // The distance from the default place is stored, not a position, so the card moves along when
  // the canvas area changes.
  const ui::Vec2 offset = [&] {
    const ui::Vec2* o = ctx.memory().get_temp<ui::Vec2>(card_id);
    return o != nullptr ? *o : ui::Vec2{0.0f, 0.0f};
  }();
  ui::AreaOptions o;
  // The card is 320 wide, its content of 292 plus a padding of 14 on either side, and stands 12
  // from the edge: with the area ending at x = 1000 it starts at 668.
  o.fixed_pos = ui::Vec2{area.max.x - 320.0f - 12.0f + offset.x, area.min.y + 44.0f + offset.y};
  o.constrain = false;
  o.focus_on_appearing = false;
  ui::Vec2 delta{0.0f, 0.0f};
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 14.0f));
  const ui::Response drawn = root.area(card_id, o, [&](ui::Ui& a) {
    // Only the card's own window needs this padding, and it has taken it by now; child windows and
    // popups opened by the content get the usual one.
    ImGui::PopStyleVar();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The card's size is known only after its content is laid out, so the content goes to channel
    // 1 and the background is added to channel 0 later; merging puts 0 underneath.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(292.0f, 0.0f));
    // The header row: the title, the hide button at its end; the rest of it drags the card.
    const ui::Rect head{{top.x, top.y}, {top.x + 292.0f, top.y + 22.0f}};
    widgets::text_item(a, i18n::t("Properties"), 13.5f, tk.text, true);
    ImGui::SetCursorScreenPos(ImVec2(head.max.x - 22.0f, head.min.y));
    if (icons::button_with_icon_size(a, "minus", false, "Hide Properties", 22.0f, 11.0f).clicked)
      app.ui.panels.properties = false;
    // Ends 28 before the right edge, clear of the 22 wide hide button, so pressing that button
    // does not start a drag.
    const ui::Response handle = a.interact({head.min, {head.max.x - 28.0f, head.max.y}},
                                           card_id.with("handle"), ui::Sense::drag_only());
    if (handle.hovered || handle.dragged)
      ctx.set_cursor_icon(handle.dragged ? ui::CursorIcon::Grabbing : ui::CursorIcon::Grab);
    if (handle.dragged) delta = handle.drag_delta;
    ImGui::SetCursorScreenPos(ImVec2(head.min.x, head.max.y));
    space(6.0f);
    {  // The identity row.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect box{{at.x, at.y}, {at.x + 32.0f, at.y + 32.0f}};
      ui::Painter p = a.paint();
      p.rect_filled(box, std::min(std::round(tk.radius_control), 255.0f), tk.control);
      // Indexed by the layer kind like kKindIcons, but with "image" for type, shape and smart
      // object layers, which reach the card only through a mask.
      static constexpr std::array<std::string_view, 7> kCardIcons{
          "image", "folder", "sliders-horizontal", "paint-bucket", "image", "image", "image"};
      icons::paint(p, box, kCardIcons[std::size_t(kind)], tk.icon, 17.0f);
      ImGui::Dummy(ImVec2(32.0f, 32.0f));
      ImGui::SameLine();
      ImGui::BeginGroup();
      widgets::text_item(a, layer->name, 13.0f, tk.text);
      const std::string subtitle =
          adjustment ? i18n::fmt(i18n::t("{name} Properties"),
                                 {{"name", i18n::t(props_layout::kind_label(*layer))}})
                     : std::string(i18n::t(std::string(kKindNames[std::size_t(kind)]) + " Layer"));
      widgets::text_item(a, subtitle, ImGui::GetFontSize(), tk.text_faint);
      ImGui::EndGroup();
    }
    space(8.0f);
    widgets::hairline(a);
    space(8.0f);
    // Widget IDs change with the document, the layer and the mask shown, so no ImGui state passes
    // from one to another.
    ImGui::PushID(int(card_id.with(doc->id.value)
                          .with(layer->id.value)
                          .with(std::uint64_t(show_mask) | std::uint64_t(show_vector) << 1)
                          .value));
    if (show_mask)
      mask_props_ui::properties(app, a, *layer);
    else if (show_vector)
      mask_props_ui::vector_properties(app, a, *layer);
    else if (adjustment)
      adjustment_controls(app, a, *layer);
    else
      layer_controls(app, a, *layer);
    ImGui::PopID();
    // The frame under the content.
    dl->ChannelsSetCurrent(0);
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
    const float radius = whole_radius(tk.radius_window);
    // The shadow is the card's shape moved down by 12; drawn before the panel, it shows only below
    // the card's lower edge.
    dl->AddRectFilled(ImVec2(min.x, min.y + 12.0f), ImVec2(max.x, max.y + 12.0f),
                      ui::to_toolkit_color(tk.drop_shadow), radius);
    dl->AddRectFilled(min, max, ui::to_toolkit_color(tk.panel), radius);
    dl->AddRect(min, max, ui::to_toolkit_color(tk.window_border), radius);
    dl->ChannelsMerge();
  });
  // Without movement, or over an area with no size, the stored offset is left alone.
  if ((delta.x == 0.0f && delta.y == 0.0f) || area.width() <= 0.0f || area.height() <= 0.0f) return;
  // The card stays inside the area across, its top between the area's top and 40 points
  // above its bottom.
  const float left = drawn.rect.min.x + delta.x, top = drawn.rect.min.y + delta.y;
  // One of the two terms is zero unless the area is narrower than the card: in an area from 0 to
  // 1000, a left edge at 700 would end at 1020, so dx is -20 and the card goes to 680.
  const float dx = std::max(area.min.x - left, 0.0f) - std::max(left + 320.0f - area.max.x, 0.0f);
  // In an area that ends at y = 800, a top at 790 gives dy = -30, so the header stays within reach
  // at 760.
  const float dy = std::max(area.min.y - top, 0.0f) - std::max(top + 40.0f - area.max.y, 0.0f);
  // The card of this frame is already drawn, so the corrected offset shows in the next one.
  ctx.memory().insert_temp(card_id, ui::Vec2{offset.x + delta.x + dx, offset.y + delta.y + dy});
}

}  // namespace panels

}  // namespace brevanto::interface
