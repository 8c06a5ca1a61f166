/*
 * Lays out the options bar of the pen, shape and path tools and turns its edits into tool options
 * and commands. The entry point chooses a row by tool; the pen row writes only the tool options,
 * and the path tools get a hint alone. The shape row shows the active shape layer's paints when
 * there is one and the tool options otherwise, gathers the pass's edits in one change object and
 * sends it as a single "shape.edit" at its end. A colour from a swatch also sets the session's
 * foreground or background through a command of its own. Later edits in a pass replace earlier
 * ones.
 */
#include "interface/tools/vector/vector_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/not_built.hpp"
#include "interface/core/seams.hpp"
#include "interface/tools/vector/stroke_editor.hpp"
#include "interface/tools/vector/swatch.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::vector_ui {

namespace {

// Four numbers in the order red, green, blue, alpha, the form in which the commands here are given
// a colour.
json::Value colour(const std::array<float, 4>& c) {
  return json::Array{json::Value(double(c[0])), json::Value(double(c[1])), json::Value(double(c[2])),
                     json::Value(double(c[3]))};
}

// The options bar's line: each item `spacing` points after the last, centred on `mid`.
struct Row {
  // A screen coordinate, since it is used with the screen cursor position.
  float mid = 0.0f;
  float spacing = 8.0f;

  // Must come right before each item and be given that item's height, or the item sits off the
  // line. SameLine settles x and only y is replaced: mid 20 and height 24 give y = 8. Rounding
  // keeps the top edge on a whole point.
  void next(float height) const {
    ImGui::SameLine(0.0f, spacing);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - height * 0.5f)));
  }
  // A caption or hint as given (translated by the caller), in the secondary text colour at
  // 12 points.
  void label(ui::Ui& ui, std::string_view text) const {
    next(ImGui::GetTextLineHeight());
    widgets::text_item(ui, text, 12.0f, Tokens::get(ui.ctx()).text_secondary);
  }
  // A value field; with `place`, recorded among the options bar's placed controls.
  bool field(ui::Ui& ui, std::string_view key, float& value, float min, float max, std::string_view unit, float width,
             std::string_view place = {}) const {
    // The height here has to agree with the 24 points passed to the field below.
    next(24.0f);
    const ui::Response r = widgets::value_field_box(ui, key, value, {min, max}, unit, std::nullopt, width, 24.0f, 0.0f);
    if (!place.empty()) widgets::place_field(ui.ctx(), place, r.rect);
    return r.changed;
  }
  // A 9 by 22 cell with a vertical hairline through its centre.
  void separator(ui::Ui& ui) const {
    next(22.0f);
    const ui::Response r = ui.allocate({9.0f, 22.0f}, ui::Sense::hover());
    ui.paint().line({r.rect.min.x + 4.5f, r.rect.min.y}, {r.rect.min.x + 4.5f, r.rect.max.y}, 1.0f,
                    Tokens::get(ui.ctx()).separator);
  }
};

// Alpha travels beside the components; the fourth component has no use in RGB and is left at 0.
Fill solid_of(const std::array<float, 4>& c) {
  return Fill{Fill::Solid{Color{ColorMode::Rgb, {c[0], c[1], c[2], 0.0f}, c[3]}}};
}

// The last control drawn, recorded among the options bar's placed controls.
void placed(ui::Ui& ui, std::string_view label) {
  widgets::place_field(ui.ctx(), label, {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                         {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
}

bool is_pen(Tool t) { return t == Tool::Pen || t == Tool::FreeformPen || t == Tool::CurvaturePen; }

bool is_shape(Tool t) {
  return t == Tool::Rectangle || t == Tool::EllipseShape || t == Tool::Triangle || t == Tool::Polygon ||
         t == Tool::Line || t == Tool::CustomShape;
}

// A hint with its key names filled in the compact form the menus use.
std::string fill_keys(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  // All names are built before an argument refers to one. Filling both lists in one loop could
  // move the strings as this vector grows and invalidate a view into them.
  std::vector<std::string> names;
  for (const auto& k : keys) names.push_back(shortcuts::pretty(k.second));
  std::vector<i18n::FmtArg> args;
  std::size_t i = 0;
  for (const auto& k : keys) args.push_back({k.first, names[i++]});
  return i18n::fmt(i18n::t(text), args);
}

// Changes apply to the tool options alone, whichever layer is active: no command is run, and the
// stroke editor is given no target.
void pen_row(BrevantoApp& app, ui::Ui& ui, const Row& row, Tool tool) {
  ToolOptions& o = app.ui.tool_options;
  static const std::vector<std::pair<std::string, std::string_view>> kModes{{"path", "Path"}, {"shape", "Shape"}};
  row.next(24.0f);
  (void)widgets::dropdown_with(ui, "pen-mode", o.vector_mode, kModes, false, 80.0f);
  placed(ui, "Mode");
  row.separator(ui);
  // The stroke controls appear only in shape mode. The mode was possibly changed just above, so
  // they come and go in the same pass.
  if (o.vector_mode == "shape") {
    row.field(ui, "pen-stroke-width", o.stroke_width, 0.0f, 288.0f, "px", 58.0f, "Stroke width");
    row.next(24.0f);
    // The path is passed as open and with corners. The width read here already includes an edit
    // made in the field just before.
    const shape_stroke_ui::ButtonArgs args{"pen-stroke", o.shape_stroke, false, true, std::nullopt, o.stroke_width > 0.0f};
    // The merge key of the change is not used, because the tool options are set directly and not
    // through a command.
    if (const auto change = shape_stroke_ui::button(ui, app.ui.stroke_editor, args)) {
      o.shape_stroke = change->options;
      // Editing the style of a stroke that has no usable width turns it on at 3 px; a positive
      // width is left alone. The negated test also catches a NaN.
      if (!(std::isfinite(o.stroke_width) && o.stroke_width > 0.0f)) o.stroke_width = 3.0f;
    }
  }
  if (tool == Tool::FreeformPen) {
    row.separator(ui);
    row.label(ui, i18n::t("Curve Fit:"));
    row.field(ui, "curve-fit", o.curve_fit, 0.5f, 10.0f, "px", 58.0f);
    row.label(ui, i18n::t("Drag: draw freehand · Release on the start point: close"));
  } else if (tool == Tool::CurvaturePen) {
    row.label(ui, fill_keys("Click: smooth point · Double-click: corner · Drag a point: move · Click first point: "
                            "close · {key} finish",
                            {{"key", "Enter"}}));
  } else {
    row.label(ui, fill_keys("Click: corner · Drag: smooth · {alt}-drag: break handle · Click or drag first point: "
                            "close · {key} finish · Esc cancel",
                            {{"alt", "Alt"}, {"key", "Enter"}}));
  }
}

// Every control records its edit in the same optional change, and each assignment replaces the
// whole object. The tool options are updated along the way even when a layer is targeted, so they
// follow the last edit.
void shape_row(BrevantoApp& app, ui::Ui& ui, const Row& row, Tool tool) {
  ToolOptions& o = app.ui.tool_options;
  const Session& s = *app.session;
  std::string mode = "shape";
  static const std::vector<std::pair<std::string, std::string_view>> kMode{{"shape", "Shape"}};
  row.next(24.0f);
  (void)widgets::dropdown_with(ui, "shape-mode", mode, kMode, false, 80.0f);
  row.separator(ui);
  // Looked up once, so that all controls of this pass show and edit the same layer.
  const std::optional<SelectedShape> target = selected_shape(app);
  // Without a target, the fill has a flag of its own while the stroke counts as present when its
  // width is above 0.
  const bool has_fill = target ? target->fill.has_value() : o.shape_fill;
  const bool has_stroke = target ? target->stroke.has_value() : o.stroke_width > 0.0f;
  std::optional<json::Object> change;
  row.label(ui, i18n::t("Fill:"));
  row.next(18.0f);
  bool fill = has_fill;
  ImGui::PushID("shape-fill");
  if (widgets::checkbox(ui, fill, "").changed) {
    o.shape_fill = fill;
    // Ticking fills with the foreground colour; unticking sends null, which stands for no fill.
    change = json::Object{{"fill", fill ? colour(s.tool.foreground) : json::Value()}};
  }
  ImGui::PopID();
  // The swatches show the target's paints; without a shape layer the tool options stand in.
  const std::optional<Fill> fill_paint =
      target ? target->fill : o.shape_fill ? std::optional(solid_of(s.tool.foreground)) : std::nullopt;
  const std::optional<Fill> stroke_paint = target ? (target->stroke ? std::optional(target->stroke->paint) : std::nullopt)
                                           : o.stroke_width > 0.0f ? std::optional(solid_of(s.tool.background))
                                                                   : std::nullopt;
  row.next(22.0f);
  // The answer is only kept here; it is acted on after the rest of the row has been drawn.
  const SwatchAnswer fill_answer = swatch(ui, fill_paint, s.tool.foreground, "Fill color", true);
  row.label(ui, i18n::t("Stroke:"));
  row.next(22.0f);
  const SwatchAnswer stroke_answer = swatch(ui, stroke_paint, s.tool.background, "Stroke color", true);
  // A missing stroke shows as width 0, and typing a positive width then creates one. The variable
  // is also handed to the swatch changes below, so a colour chosen in this pass goes with the
  // width just typed.
  float width = target ? (target->stroke ? target->stroke->width : 0.0f) : (has_stroke ? o.stroke_width : 0.0f);
  if (row.field(ui, "shape-stroke-width", width, 0.0f, 288.0f, "px", 58.0f, "Stroke width")) {
    o.stroke_width = width;
    // Without a layer there is no undo step to merge, so the key stays empty and is left out of
    // the change.
    const std::string key = target ? coalesce_key(target->doc, target->layer, "stroke-w") : std::string();
    json::Value edit = stroke_width_change(width, has_stroke, s.tool.background, key);
    if (json::Object* c = edit.if_object()) change = std::move(*c);
  }
  // The Stroke Options button: the target's stroke style, or the tool options' without one.
  {
    row.next(24.0f);
    // An ellipse is the one shape passed as having no corners. The target ties the open popup to
    // this layer, or to the tool options when it is empty.
    shape_stroke_ui::ButtonArgs args{"tool-stroke",
                                     target && target->stroke ? shape_stroke_ui::from(*target->stroke) : o.shape_stroke,
                                     true,
                                     tool != Tool::EllipseShape,
                                     target ? std::optional(std::pair{target->doc, target->layer}) : std::nullopt,
                                     has_stroke};
    if (const auto edited = shape_stroke_ui::button(ui, app.ui.stroke_editor, args)) {
      json::Value params = edited->options.params();
      // The style parameters describe no width or paint, so a layer without a stroke needs both
      // added: 3 px in the background colour. An existing stroke keeps its own because they are
      // not mentioned.
      if (json::Object* p = params.if_object(); p != nullptr && !has_stroke) {
        p->insert_or_assign("width", json::Value(3.0));
        p->insert_or_assign("color", colour(s.tool.background));
      }
      change = json::Object{{"stroke", std::move(params)}, {"coalesce", json::Value(edited->coalesce)}};
      o.shape_stroke = edited->options;
      if (!(std::isfinite(o.stroke_width) && o.stroke_width > 0.0f)) o.stroke_width = 3.0f;
    }
  }
  switch (tool) {
    case Tool::Rectangle:
      row.separator(ui);
      row.label(ui, i18n::t("Radius:"));
      row.field(ui, "shape-radius", o.corner_radius, 0.0f, 10000.0f, "px", 62.0f);
      break;
    case Tool::Polygon: {
      row.separator(ui);
      row.label(ui, i18n::t("Sides:"));
      // The field edits floats while the option is a whole number, so a copy is edited and
      // converted back only on a change.
      float sides = float(o.polygon_sides);
      if (row.field(ui, "shape-sides", sides, 3.0f, 100.0f, "", 48.0f)) o.polygon_sides = sides_of(sides);
      break;
    }
    case Tool::Line:
      row.separator(ui);
      row.label(ui, i18n::t("Weight:"));
      row.field(ui, "line-weight", o.line_weight, 1.0f, 1000.0f, "px", 58.0f);
      break;
    case Tool::CustomShape:
      row.separator(ui);
      row.next(22.0f);
      if (app.seams.custom_shape_picker) {
        app.seams.custom_shape_picker(app, ui);
      } else {
        row.label(ui, not_built(i18n::t("The custom shape picker")));
      }
      break;
    default: break;
  }
  // The swatches' answers, the fill's first.
  if (const auto c = swatch_change(app, fill_answer, false, width, target)) change = *c;
  // Runs after the fill's, so a stroke answer is the one left in the change if both swatches
  // answer.
  if (const auto c = swatch_change(app, stroke_answer, true, width, target)) change = *c;
  // One "shape.edit" a frame, for a shape layer only: without one the options hold the edit.
  if (change && target) {
    // The layer is added here once, so none of the branches above has to name it.
    change->insert_or_assign("layer", json::Value(static_cast<unsigned long long>(target->layer.value)));
    const CommandResult r = app.run("shape.edit", json::Value(std::move(*change)));
    if (!r) {
      // A refused edit is reported in the status line; tool options already changed above stay as
      // they are.
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    }
  }
}

}  // namespace

// Gives the shape edit that a swatch's answer calls for, or none, and updates the tool options and
// session colours on the way. The caller sends the edit, and may drop it when no layer is
// targeted.
std::optional<json::Object> swatch_change(BrevantoApp& app, const SwatchAnswer& answer, bool stroke, float width,
                                          const std::optional<SelectedShape>& target) {
  ToolOptions& o = app.ui.tool_options;
  switch (answer.kind) {
    case SwatchAnswer::Kind::Nothing: return std::nullopt;
    case SwatchAnswer::Kind::NoColor:
      if (stroke) {
        // The options have no flag for the stroke, so width 0 is what records "no stroke"; the
        // fill branch below clears its flag instead.
        o.stroke_width = 0.0f;
        return json::Object{{"stroke", json::Value()}};
      }
      o.shape_fill = false;
      return json::Object{{"fill", json::Value()}};
    case SwatchAnswer::Kind::Color: break;
  }
  const json::Value c = colour(answer.color);
  // A stroke colour becomes the background and a fill colour the foreground, the same two colours
  // the row shows when no shape layer is active.
  const CommandResult r = app.run("tools.setColors", json::Object{{stroke ? "background" : "foreground", c}});
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  } else if (stroke) {
    // A colour chosen for an absent stroke also switches it on in the options, at 3 px.
    if (!(std::isfinite(o.stroke_width) && o.stroke_width > 0.0f)) o.stroke_width = 3.0f;
  } else {
    o.shape_fill = true;
  }
  // Fill and stroke colours have different suffixes, and the width field has a third, so edits of
  // one kind never share a key with another.
  const std::string key = target ? coalesce_key(target->doc, target->layer, stroke ? "stroke" : "fill") : std::string();
  json::Object out;
  if (stroke) {
    // The edit carries a width with the colour: a shown width of 5 is sent as 5, while 0, meaning
    // no stroke, is sent as 3 so that the new colour can be seen.
    const double w = std::isfinite(width) && width > 0.0f ? double(width) : 3.0;
    out.insert_or_assign("stroke", json::Object{{"color", c}, {"width", w}});
  } else {
    out.insert_or_assign("fill", c);
  }
  if (!key.empty()) out.insert_or_assign("coalesce", key);
  return out;
}

// Empty when no document is open, no layer is active, the active layer is not found in the
// document, or it is not a shape layer. The session itself must exist.
std::optional<SelectedShape> selected_shape(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  const Layer* l = st->doc->layer(*st->active_layer);
  if (l == nullptr) return std::nullopt;
  const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
  if (shape == nullptr) return std::nullopt;
  return SelectedShape{st->doc->id, l->id, shape->fill, shape->stroke};
}

// Layer 7 with the suffix "fill" gives "shape-options-", the document's id, then "-7-fill". Having
// both ids in the key keeps edits of different layers apart.
std::string coalesce_key(DocId doc, LayerId layer, std::string_view suffix) {
  return "shape-options-" + to_string(doc) + "-" + std::to_string(layer.value) + "-" + std::string(suffix);
}

json::Value stroke_width_change(float width, bool had_stroke, const std::array<float, 4>& background,
                                const std::string& key) {
  // Zero, a negative width or a NaN removes the stroke by sending null. This form carries no merge
  // key.
  if (!(width > 0.0f)) return json::Object{{"stroke", json::Value()}};
  json::Object stroke{{"width", double(width)}};
  // A new stroke needs a colour and takes the background; for an existing one only the width is
  // sent, so its paint is not named in the edit.
  if (!had_stroke) stroke.insert_or_assign("color", colour(background));
  json::Object out{{"stroke", std::move(stroke)}};
  if (!key.empty()) out.insert_or_assign("coalesce", key);
  return out;
}

std::uint32_t sides_of(float typed) {
  // Tested before the conversion, since turning a NaN into an integer is undefined.
  if (!std::isfinite(typed)) return 3;
  // Rounds first and then limits: 4.5 gives 5, 1 gives 3 and 250 gives 100.
  return std::uint32_t(std::clamp(std::round(double(typed)), 3.0, 100.0));
}

// Returns whether a row was drawn. False means the tool has none here, as with Convert Point, and
// nothing has been added to the bar.
bool options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, Tool tool) {
  const Row row{mid, spacing};
  if (is_pen(tool)) {
    pen_row(app, ui, row, tool);
    return true;
  }
  if (is_shape(tool)) {
    shape_row(app, ui, row, tool);
    return true;
  }
  switch (tool) {
    case Tool::PathSelection:
      // The hint follows what a drag would move: the vector mask while it is targeted, otherwise
      // the shape's path or the Work Path.
      row.label(ui, app.ui.vector_mask_targeted ? "Drag to move the targeted vector mask"
                                              : i18n::t("Drag to move the active shape's path or the Work Path"));
      return true;
    case Tool::DirectSelection:
      row.label(ui, fill_keys("Click: select anchor · Drag: move anchor, handle or segment · {shift}-click: add · "
                              "{alt}-click: whole subpath",
                              {{"shift", "Shift"}, {"alt", "Alt"}}));
      return true;
    case Tool::AddAnchorPoint:
      row.label(ui, fill_keys("Click a segment to add an anchor point · {alt}-click an anchor to delete it",
                              {{"alt", "Alt"}}));
      return true;
    case Tool::DeleteAnchorPoint:
      row.label(ui, fill_keys("Click an anchor point to delete it · {alt}-click a segment to add one", {{"alt", "Alt"}}));
      return true;
    default: return false;
  }
}

}  // namespace brevanto::interface::vector_ui
