/*
 * Builds the controls for one gradient fill layer, shared by the Properties panel and the Gradient
 * Editor window. Nothing here writes to the layer: each control shows the stored value, and a
 * change goes out through send() as a "gradient.fill.set" command holding just the changed
 * parameter and the layer id. The stop strip takes its own route through a sink bound to the
 * layer. Callers push ids for place, document and layer before calling layer_controls.
 */
#include "interface/tools/gradient/properties.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/gradient/live.hpp"
#include "interface/tools/gradient/rows.hpp"
#include "interface/tools/gradient/strip.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/fold.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::gradient_ui {

namespace {
namespace properties_impl {

// Adds the layer id to the parameters, replacing a "layer" entry if there is one, so the command
// names the layer the controls were drawn for. The result of the run is dropped.
void send(BrevantoApp& app, const Layer& layer, json::Object params) {
  params.insert_or_assign("layer", json::Value(layer.id.value));
  (void)run_logged(app, "gradient.fill.set", json::Value(std::move(params)));
}

// Blends channel by channel and cuts the fraction off: from 10 to 20 at t = 0.55 gives 15.5 and so
// 15. The alpha of both colours is ignored and the result is opaque.
ui::Color32 mix(ui::Color32 a, ui::Color32 b, float t) {
  auto ch = [t](std::uint8_t x, std::uint8_t y) {
    const float v = float(x) + (float(y) - float(x)) * t;
    return static_cast<std::uint8_t>(std::clamp(std::trunc(v), 0.0f, 255.0f));
  };
  return ui::Color32::opaque(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b));
}

}  // namespace properties_impl
}  // namespace

using namespace properties_impl;

// Samples the centre of column j, row i in a 16 x 16 grid, with x and y running from -1 to 1 and y
// pointing down. Column 0 gives u = 0.03125 and x = -0.9375. Radial and diamond are capped at 1,
// which the corner cells would exceed.
float style_preview_t(effects::GradientStyle style, int j, int i) {
  const float u = (float(j) + 0.5f) / 16.0f;
  const float x = (u - 0.5f) * 2.0f, y = ((float(i) + 0.5f) / 16.0f - 0.5f) * 2.0f;
  switch (style) {
    case effects::GradientStyle::Linear: return u;
    case effects::GradientStyle::Radial: return std::min(std::sqrt(x * x + y * y), 1.0f);
    case effects::GradientStyle::Angle: {
      // atan2 over a full turn lies in -0.5 to 0.5; adding 1 and dropping the whole part wraps it
      // to 0..1. Straight up gives -0.25, then 0.75.
      const float a = std::atan2(y, x) / (2.0f * std::numbers::pi_v<float>) + 1.0f;
      return a - std::floor(a);
    }
    case effects::GradientStyle::Reflected: return std::fabs(x);
    case effects::GradientStyle::Diamond: return std::min(std::fabs(x) + std::fabs(y), 1.0f);
  }
  return u;
}

// The outer id differs from the editor window's, so the same layer can be shown in both places
// without the widgets sharing ids.
void properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer) {
  ImGui::PushID("gradient-properties");
  const DocState* st = app.session->active_state();
  ImGui::PushID(st ? std::to_string(st->doc->id.value).c_str() : "no-document");
  ImGui::PushID(std::to_string(layer.id.value).c_str());
  properties_panel::layer_controls(app, ui, layer);
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
}

namespace properties_panel {

void options(BrevantoApp& app, ui::Ui& ui, const Layer& layer, const Fill& fill) {
  const auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (g == nullptr) return;
  const Tokens tk = Tokens::get(ui.ctx());
  row_label(ui, "Style");
  for (const StyleRow& row : kStyles) {
    ImGui::SameLine(0.0f, &row == kStyles.data() ? 0.0f : 3.0f);
    const ui::Response r = ui.allocate({25.0f, 25.0f}, ui::Sense::click_only());
    const bool selected = g->style == row.style;
    (void)icons::button_chrome(ui, r.rect, selected, r.hovered);
    const std::string tip(i18n::t(row.tip));
    ui.report(r, ui::Role::Button, tip, selected ? "selected" : "");
    ui::Painter p = ui.paint();
    const ui::Rect inner{{r.rect.min.x + 5.0f, r.rect.min.y + 5.0f}, {r.rect.max.x - 5.0f, r.rect.max.y - 5.0f}};
    // Each icon is a live drawing of its style: the 25-wide button less 5 on either side leaves
    // 15, so a cell is 0.9375 wide.
    const float cw = inner.width() / 16.0f, chh = inner.height() / 16.0f;
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        const ui::Rect cell{{inner.min.x + cw * float(j), inner.min.y + chh * float(i)},
                            {inner.min.x + cw * float(j + 1), inner.min.y + chh * float(i + 1)}};
        p.rect_filled(cell, 0.0f, mix(tk.control, tk.text, style_preview_t(row.style, j, i)));
      }
    p.rect_stroke(inner, 0.0f, 1.0f, tk.text_muted);
    if (r.hovered) ImGui::SetTooltip("%s", tip.c_str());
    if (r.clicked) send(app, layer, {{"style", row.value}});
  }
  if (const auto v = numeric_row(ui, "angle", "Angle", {-180.0f, 180.0f}, "°", g->angle))
    send(app, layer, {{"angle", number(*v)}});
  // The fill stores the scale as a factor and the row works in percent: a stored 0.5 shows as 50,
  // and the command gets the percent figure.
  if (const auto v = numeric_row(ui, "scale", "Scale", {10.0f, 150.0f}, "%", g->scale * 100.0f))
    send(app, layer, {{"scale", number(*v)}});
  // The checkboxes flip these copies; the fill changes only through the command, so a refused one
  // leaves the old state showing on the next frame.
  bool reverse = g->reverse, dither = g->dither, align = g->align;
  if (widgets::checkbox(ui, reverse, "Reverse").changed) send(app, layer, {{"reverse", reverse}});
  ImGui::SameLine();
  if (widgets::checkbox(ui, dither, "Dither").changed) send(app, layer, {{"dither", dither}});
  if (widgets::checkbox(ui, align, "Align with layer").changed) send(app, layer, {{"align", align}});
  const ui::Response reset = widgets::button_impl_h(ui, "Reset Alignment", 26.0f, tk.control, tk.text, false, 0.0f);
  if (reset.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Centre the gradient (offset 0, 0)")).c_str());
  if (reset.clicked) send(app, layer, {{"offset", json::Array{json::Value(0), json::Value(0)}}});
}

void layer_controls(BrevantoApp& app, ui::Ui& ui, const Layer& layer) {
  const Fill* fill = layer.content.get_if<Fill>();
  if (widgets::section(ui, "gradient-fill-stops", "Gradient")) {
    const DocState* st = app.session->active_state();
    // The stops are read from the active document as it is now and not from the argument; a layer
    // no longer found there leaves the section empty.
    const Layer* now = st ? st->doc->layer(layer.id) : nullptr;
    const Fill* stored = now ? now->content.get_if<Fill>() : nullptr;
    if (stored != nullptr && std::holds_alternative<Fill::Gradient>(stored->value)) {
      const Fill copy = *stored;
      stops_editor_for(app, ui, Sink::of_layer(layer.id), copy);
    }
  }
  // `fill` points into the caller's layer, which must therefore outlive any command the strip
  // above has run. The caller's values, not the ones looked up above, feed the options.
  if (fill == nullptr || !std::holds_alternative<Fill::Gradient>(fill->value)) return;
  if (widgets::section(ui, "gradient-fill-options", "Gradient Options")) options(app, ui, layer, *fill);
}

}  // namespace properties_panel

}  // namespace brevanto::interface::gradient_ui
