/*
 * Draws the property rows of one shape layer and turns what the user changes into a single
 * "shape.edit" command per pass. The widgets read a snapshot of the layer, and an edit fills one
 * shared `pending` object, so a later edit in the same pass replaces an earlier one. Once all rows
 * are drawn, the layer id is added and the command runs. Its "coalesce" key names the layer and
 * the control and, for the fill, stroke colour and stroke width, also a gesture counter kept in
 * temporary memory between passes.
 */
#include "interface/tools/vector/shape_properties.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <memory>
#include <optional>
#include <variant>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/vector/stroke_editor.hpp"
#include "interface/tools/vector/swatch.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/fold.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::vector_ui {

namespace {

// `count` becomes part of the coalesce keys. `pass` is the pass in which a press was last counted,
// so the same press is not counted again if the panel is drawn twice in that pass.
struct Gesture {
  std::uint64_t count = 0;
  std::uint64_t pass = 0;
};

// A number that is not finite has no JSON form and is sent as null.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

json::Value colour_value(const std::array<float, 4>& c) {
  return json::Array{number(c[0]), number(c[1]), number(c[2]), number(c[3])};
}

// A caption at 12 points in the secondary text colour and a 64 by 24 value field.
bool labelled(ui::Ui& ui, std::string_view key, std::string_view label, float& value, float lo, float hi,
              std::string_view unit) {
  // `value` goes in as the number to show and comes back edited; the result says whether this pass
  // changed it.
  widgets::text_item(ui, i18n::t(label), 12.0f, Tokens::get(ui.ctx()).text_secondary);
  ImGui::SameLine(0.0f, 6.0f);
  return widgets::value_field_box(ui, key, value, {lo, hi}, unit, std::nullopt, 64.0f, 24.0f, 0.0f).changed;
}

// True only in the pass in which a button goes down; `any_held` below stays true for as long as it
// is kept down.
bool any_pressed(ui::Context& ctx) {
  for (const ui::PointerButton b : {ui::PointerButton::Primary, ui::PointerButton::Secondary, ui::PointerButton::Middle})
    if (ctx.input().pointer_pressed(b)) return true;
  return false;
}
bool any_held(ui::Context& ctx) {
  for (const ui::PointerButton b : {ui::PointerButton::Primary, ui::PointerButton::Secondary, ui::PointerButton::Middle})
    if (ctx.input().pointer_down(b)) return true;
  return false;
}

// Where a control was drawn, logged at debug level whenever it moves (the end-to-end tests
// find the control by it, as the program exports no accessibility tree).
// The panel's visible part follows " in ", as the panel may need scrolling to show it.
void log_place(ui::Ui& ui, std::string_view label, ui::Rect r) {
  ui::Context& ctx = ui.ctx();
  const ui::Rect shown = ui.paint().clip();
  // Eight ints of at most 11 characters and the separators come to about 100, so the text fits. A
  // finished line reads "shape properties: [Stroke width 10,20 60x24] in 0,0 300x400".
  char at[160];
  std::snprintf(at, sizeof at, " %d,%d %dx%d] in %d,%d %dx%d", int(std::lround(r.min.x)), int(std::lround(r.min.y)),
                int(std::lround(r.width())), int(std::lround(r.height())), int(std::lround(shown.min.x)),
                int(std::lround(shown.min.y)), int(std::lround(shown.width())), int(std::lround(shown.height())));
  const std::string line = "shape properties: [" + std::string(label) + at;
  // The last line is remembered per label, so a control that stays where it is writes nothing on
  // later passes.
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("shape-properties-place").with(label));
  if (line == last) return;
  logging::log(logging::Level::Debug, "brevanto_ui::properties", line);
  last = line;
}

// The Shape section's rows; the pending edit they make.
void live_rows(ui::Ui& ui, const LiveShape& live, const std::string& base, std::optional<json::Object>& pending) {
  // A live shape of another kind, such as a line, gives null and so gets no W and H fields.
  const auto rect_of = [](const LiveShape& l) -> const std::array<double, 4>* {
    if (const auto* r = std::get_if<LiveShape::Rect>(&l.value)) return &r->rect;
    if (const auto* e = std::get_if<LiveShape::Ellipse>(&l.value)) return &e->rect;
    if (const auto* p = std::get_if<LiveShape::Polygon>(&l.value)) return &p->rect;
    return nullptr;
  };
  if (const std::array<double, 4>* r = rect_of(live)) {
    // The array holds x, y, width and height. An edit of either field sends the whole rectangle
    // with the position unchanged and both sides rounded to whole pixels, under one shared key.
    float w = float((*r)[2]), h = float((*r)[3]);
    const bool cw = labelled(ui, "shape-w", "W", w, 1.0f, 300000.0f, "px");
    ImGui::SameLine(0.0f, 12.0f);
    const bool ch = labelled(ui, "shape-h", "H", h, 1.0f, 300000.0f, "px");
    if (cw || ch)
      pending = json::Object{{"rect", json::Array{number((*r)[0]), number((*r)[1]), number(std::round(double(w))),
                                                   number(std::round(double(h)))}},
                             {"coalesce", base + "wh"}};
  }
  if (const auto* r = std::get_if<LiveShape::Rect>(&live.value)) {
    // Shows the first corner's radius even when the corners differ. An edit sends a single number
    // instead of a list of four.
    float all = float(r->radii[0]);
    if (labelled(ui, "radius-all", "Corner radius", all, 0.0f, 100000.0f, "px"))
      pending = json::Object{{"radii", number(all)}, {"coalesce", base + "radius-all"}};
    // Rows in reading order; the radii array runs top-left, top-right, bottom-right, bottom-left.
    static constexpr std::pair<std::string_view, std::size_t> kCorners[] = {
        {"Top Left", 0}, {"Top Right", 1}, {"Bottom Left", 3}, {"Bottom Right", 2}};
    for (const auto& [label, index] : kCorners) {
      float v = float(r->radii[index]);
      if (labelled(ui, std::string("radius-") + std::to_string(index), label, v, 0.0f, 100000.0f, "px")) {
        // The other three corners are copied from the snapshot, because the command takes the full
        // list.
        std::array<double, 4> radii = r->radii;
        radii[index] = std::max(double(v), 0.0);
        pending = json::Object{{"radii", json::Array{number(radii[0]), number(radii[1]), number(radii[2]), number(radii[3])}},
                               {"coalesce", base + "radius-" + std::to_string(index)}};
      }
    }
  } else if (const auto* p = std::get_if<LiveShape::Polygon>(&live.value)) {
    // When the value is sent, NaN and infinity become 3 before the cast, since converting them to
    // an integer is undefined; other values are rounded and held to 3 to 100.
    float sides = float(p->sides);
    if (labelled(ui, "sides", "Sides", sides, 3.0f, 100.0f, ""))
      pending = json::Object{{"sides", json::Value(static_cast<unsigned long long>(
                                           std::isfinite(sides) ? std::clamp(std::round(double(sides)), 3.0, 100.0) : 3.0))},
                             {"coalesce", base + "sides"}};
    ImGui::SameLine(0.0f, 12.0f);
    // The shape stores a fraction and the field shows a percentage: 0.5 appears as 50 and is
    // divided by 100 again on the way back.
    float star = float(p->star_ratio * 100.0);
    if (labelled(ui, "star", "Star ratio", star, 1.0f, 100.0f, "%"))
      pending = json::Object{{"starRatio", number(double(star) / 100.0)}, {"coalesce", base + "star"}};
  } else if (const auto* l = std::get_if<LiveShape::Line>(&live.value)) {
    float weight = float(l->weight);
    if (labelled(ui, "weight", "Weight", weight, 1.0f, 10000.0f, "px"))
      pending = json::Object{{"weight", number(weight)}, {"coalesce", base + "weight"}};
  }
}

}  // namespace

// Document 3, layer 7 and "style" give "shape-Some(DocId(3))-7-style". An empty control leaves the
// trailing hyphen, which lets the caller build its keys by appending to that base.
std::string properties_key(const std::optional<DocId>& doc, LayerId layer, std::string_view control) {
  const std::string d = doc ? "Some(DocId(" + std::to_string(doc->value) + "))" : std::string("None");
  return "shape-" + d + "-" + std::to_string(layer.value) + "-" + std::string(control);
}

void shape_properties(BrevantoApp& app, ui::Ui& ui, LayerId id) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  // Sharing ownership keeps the document, and with it the layer pointer, alive while the snapshot
  // is taken.
  const std::shared_ptr<const Document> doc = st->doc;
  const Layer* layer = doc->layer(id);
  const ShapeLayer* found = layer != nullptr ? layer->content.get_if<LayerContent::Shape>() : nullptr;
  // The returns come before PushID and BeginDisabled, so they leave nothing to pop.
  if (found == nullptr) return;
  const ShapeLayer shape = *found;  // a snapshot: the commands below replace the document
  ui::Context& ctx = ui.ctx();
  const Locks locks = doc->effective_locks(id);
  const std::optional<DocId> doc_id = doc->id;
  ImGui::PushID("shape-properties");
  // Either lock disables all the rows, but they are still drawn and show the current values.
  ImGui::BeginDisabled(locks.pixels || locks.all);
  // The gesture slot: a press in a new pass starts a new undo step for the gesture-scoped keys.
  const ui::Id gesture_id = ui.make_id(properties_key(doc_id, id, "paint-gesture"));
  // The first time this layer is shown there is no entry, so counting starts from zero.
  Gesture g = ctx.memory().get_temp<Gesture>(gesture_id) ? *ctx.memory().get_temp<Gesture>(gesture_id) : Gesture{};
  if (any_pressed(ctx) && g.pass != ctx.pass_number()) {
    g.count += 1;
    g.pass = ctx.pass_number();
  }
  // Added to the fill and stroke keys, so that two separate drags on one control get different
  // keys. The Shape section's rows use `base` without it.
  const std::string gesture = ":" + std::to_string(gesture_id.value) + ":" + std::to_string(g.count);
  const std::string base = properties_key(doc_id, id, "");
  std::optional<json::Object> pending;
  if (widgets::section(ui, "appearance", i18n::t("Appearance"))) {
    const Tokens tk = Tokens::get(ctx);
    const std::array<float, 4>& fg = app.session->tool.foreground;
    widgets::text_item(ui, i18n::t("Fill"), 12.0f, tk.text_secondary);
    ImGui::SameLine(0.0f, 6.0f);
    const SwatchAnswer fill_answer = swatch(ui, shape.fill, fg, "Set shape fill type");
    ImGui::SameLine(0.0f, 12.0f);
    widgets::text_item(ui, i18n::t("Stroke"), 12.0f, tk.text_secondary);
    ImGui::SameLine(0.0f, 6.0f);
    const SwatchAnswer stroke_answer =
        swatch(ui, shape.stroke ? std::optional(shape.stroke->paint) : std::nullopt, fg, "Set shape stroke type");
    ImGui::SameLine(0.0f, 6.0f);
    float width = shape.stroke ? shape.stroke->width : 0.0f;
    const float shown_width = width;
    // A swatch answer of any other kind leaves `pending` as it is. Removing the fill is sent as a
    // null value.
    if (fill_answer.kind == SwatchAnswer::Kind::NoColor)
      pending = json::Object{{"fill", json::Value()}, {"coalesce", base + "fill" + gesture}};
    else if (fill_answer.kind == SwatchAnswer::Kind::Color)
      pending = json::Object{{"fill", colour_value(fill_answer.color)}, {"coalesce", base + "fill" + gesture}};
    // Choosing a colour for a shape whose stroke is missing or 0 wide also sets a width of 3, as
    // the colour would otherwise not show; a positive width is kept.
    if (stroke_answer.kind == SwatchAnswer::Kind::NoColor)
      pending = json::Object{{"stroke", json::Value()}, {"coalesce", base + "stroke" + gesture}};
    else if (stroke_answer.kind == SwatchAnswer::Kind::Color)
      pending = json::Object{
          {"stroke", json::Object{{"color", colour_value(stroke_answer.color)},
                                  {"width", std::isfinite(shown_width) && shown_width > 0.0f ? double(shown_width) : 3.0}}},
          {"coalesce", base + "stroke" + gesture}};
    const ui::Response width_field =
        widgets::value_field_box(ui, "stroke-width", width, {0.0f, 288.0f}, "px", std::nullopt, 60.0f, 24.0f, 0.0f);
    log_place(ui, "Stroke width", width_field.rect);
    // Width 0 is sent as a null stroke, not as a stroke 0 wide. A positive width is sent alone,
    // without a colour.
    if (width_field.changed)
      pending = width > 0.0f ? json::Object{{"stroke", json::Object{{"width", number(width)}}},
                                            {"coalesce", base + "stroke-w" + gesture}}
                             : json::Object{{"stroke", json::Value()}, {"coalesce", base + "stroke-w" + gesture}};
    // One open subpath is enough to make this false; a path with no subpaths counts as closed.
    bool closed = true;
    for (const vector::Subpath& sp : shape.path.subpaths) closed = closed && sp.closed;
    const bool ellipse = shape.live && std::holds_alternative<LiveShape::Ellipse>(shape.live->value);
    // A stroke that exists but is 0 wide counts as not visible, just like a missing one.
    const bool visible = shape.stroke && shape.stroke->width > 0.0f;
    const std::string style_key = properties_key(doc_id, id, "style");
    const shape_stroke_ui::ButtonArgs args{style_key,
                                           shape.stroke ? shape_stroke_ui::from(*shape.stroke) : StrokeOptions{},
                                           closed,
                                           !ellipse,
                                           std::optional(std::pair{doc->id, id}),
                                           visible};
    // The stroke options come with a coalesce key of their own, used in place of the gesture key.
    // For a stroke that is not visible the width is replaced by 3, so that the chosen options can
    // be seen.
    if (const auto change = shape_stroke_ui::button(ui, app.ui.stroke_editor, args)) {
      json::Value params = change->options.params();
      if (json::Object* p = params.if_object(); p != nullptr && !visible) p->insert_or_assign("width", json::Value(3.0));
      pending = json::Object{{"stroke", std::move(params)}, {"coalesce", json::Value(change->coalesce)}};
    }
  }
  // A shape without live data has no Shape section at all. An edit made here replaces one from the
  // Appearance section in the same pass.
  if (shape.live && widgets::section(ui, "liveShape", i18n::t("Shape"))) live_rows(ui, *shape.live, base, pending);
  ImGui::EndDisabled();
  // Run only after the last row is drawn, so no widget in this pass sees a half-updated document.
  if (pending) {
    pending->insert_or_assign("layer", json::Value(static_cast<unsigned long long>(id.value)));
    const CommandResult r = app.run("shape.edit", json::Value(std::move(*pending)));
    if (!r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    }
    // An edit made with no button held, such as a typed value, ends its gesture at once and the
    // next edit gets a new key. During a drag the count stays the same, so the drag's edits share
    // one key.
    if (!any_held(ctx)) g.count += 1;
  }
  // Stored after the command, so that the count raised above is the one the next pass reads.
  ctx.memory().insert_temp(gesture_id, g);
  ImGui::PopID();
}

}  // namespace brevanto::interface::vector_ui
