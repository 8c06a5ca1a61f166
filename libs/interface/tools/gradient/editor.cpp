/*
 * Draws gradients from live session state on every frame and keeps little of its own. The window
 * looks up the active layer each time: a gradient fill gets the same controls as the Properties
 * panel, and anything else falls back to the preset's stops and two buttons. What must outlast a
 * frame sits in the UI context's temporary memory, namely whether the window was already showing
 * and, per layer, the fill a thumbnail texture was rendered from. Swatch and thumbnail share one
 * rounding of channels to bytes.
 */
#include "interface/tools/gradient/editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "compose/content/gradient.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/presets/gradients.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/tools/gradient/live.hpp"
#include "interface/tools/gradient/properties.hpp"
#include "interface/tools/gradient/strip.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::gradient_ui {

namespace {
namespace editor_impl {

// A channel 0..1 as a byte, rounded half away from zero (NaN as 0).
std::uint8_t channel_byte(float v) {
  // Written as a negated test so that NaN, which fails every comparison, also takes this exit and
  // never reaches the cast. Above 1 the value is capped first: 0.5 gives 127.5 and so 128, while
  // 3.0 gives 255.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::round(std::min(v, 1.0f) * 255.0f));
}

// The texture of a layer's thumbnail together with the fill it was rendered from; comparing that
// fill with the current one decides whether the texture is still good.
struct ThumbEntry {
  Fill fill;
  std::uint64_t texture = 0;
};

ui::Id thumb_id(LayerId layer) { return ui::Id::from_salt("gradient-thumb").with(layer.value); }

}  // namespace editor_impl
}  // namespace

using namespace editor_impl;

void editor_window(BrevantoApp& app, ui::Ui& root) {
  bool& open = app.ui.panels.gradient_editor;
  if (!open) return;
  ui::Context& ctx = root.ctx();
  const ui::Rect area = app.canvas_area.value_or(app.canvas_rect);
  // The position is fixed only while `was` is false, so the user can move the window afterwards.
  // It starts 346 left of the area's right edge but at least 8 inside the left one: an area from x
  // = 1000 to 1300 gives max(954, 1008) = 1008.
  ui::AreaOptions o;
  // The first frame of each showing puts the window at the document area's top right.
  bool& was = ctx.memory().temp_or_default<bool>(ui::Id::from_salt("gradient-editor-shown"));
  if (!was) o.fixed_pos = ui::Vec2{std::max(area.max.x - 346.0f, area.min.x + 8.0f), area.min.y + 40.0f};
  was = true;
  o.movable = true;
  o.frame = true;
  o.focus_on_appearing = false;
  // In the foreground with the floating panels, so that a floating panel does not cover it.
  o.order = ui::Order::Foreground;
  // Set inside the window body and acted on only after root.area has returned, so the panel
  // command runs once the window is finished.
  bool show_gradients = false;
  const Tokens tk = Tokens::get(ctx);
  LiveGradient& lg = live(app);
  // Names the strip for the log while this window draws. It must be put back after root.area, or
  // strips drawn elsewhere would log under the editor's name.
  lg.strip_place = "gradient editor stops";
  (void)root.area(ui::Id::from_salt("gradient-editor-window"), o, [&](ui::Ui& ui) {
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(310.0f, 0.0f));
    const ImVec2 at = ImGui::GetCursorPos();
    const std::string title(i18n::t("Gradient Editor"));
    ImGui::TextUnformatted(title.c_str());
    ImGui::SameLine(at.x + 290.0f, 0.0f);
    if (icons::button_with_icon_size(ui, "x", false, "Close", 20.0f, 10.0f).clicked) open = false;
    widgets::hairline(ui);
    Session& s = *app.session;
    const DocState* st = s.active_state();
    // Null without a document, an active layer or a layer of that id; each of these cases leads to
    // the preset branch below.
    const Layer* layer = st && st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
    const Fill* fill = layer ? layer->content.get_if<Fill>() : nullptr;
    if (fill != nullptr && std::holds_alternative<Fill::Gradient>(fill->value)) {
      // The controls can run commands while they are being drawn, so they work on a copy and not
      // through a pointer into the document.
      const Layer copy = *layer;
      // The ids of document and layer keep the widget state of one layer apart from another's, and
      // the outer name keeps it apart from the same controls in the Properties panel.
      ImGui::PushID("gradient-editor-layer");
      ImGui::PushID(std::to_string(st->doc->id.value).c_str());
      ImGui::PushID(std::to_string(copy.id.value).c_str());
      properties_panel::layer_controls(app, ui, copy);
      ImGui::PopID();
      ImGui::PopID();
      ImGui::PopID();
    } else {
      const std::string label(i18n::t("The gradient the Gradient tool paints with"));
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(tk.text_muted.r / 255.0f, tk.text_muted.g / 255.0f,
                                                  tk.text_muted.b / 255.0f, 1.0f));
      ImGui::TextUnformatted(label.c_str());
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(1.0f, 6.0f));
      if (const std::optional<Fill> preset = Sink::preset().fill(app))
        stops_editor_for(app, ui, Sink::preset(), *preset);
      ImGui::Dummy(ImVec2(1.0f, 6.0f));
      const ui::Response save = widgets::button_impl_h(ui, "Save As Preset", 26.0f, tk.control, tk.text, false, 0.0f);
      if (save.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Adds the current gradient to the Gradients panel")).c_str());
      if (save.clicked) (void)app.run("gradient.presets.new", json::Object{});
      ImGui::SameLine();
      show_gradients = widgets::button_impl_h(ui, "Gradients", 26.0f, tk.control, tk.text, false, 0.0f).clicked;
    }
    ImGui::EndGroup();
  });
  lg.strip_place = "gradient stops";
  // After a click on the close button the next showing counts as a first frame again and is placed
  // anew.
  if (!open) was = false;
  if (show_gradients) (void)app.run("window.panel.gradients", json::Object{});
}

std::vector<std::array<std::uint8_t, 4>> swatch_colors(BrevantoApp& app) {
  Session& s = *app.session;
  const auto& fg = s.tool.foreground;
  const auto& bg = s.tool.background;
  const presets::gradients::Resolved stops =
      presets::state_of(s).gradient.resolve({fg[0], fg[1], fg[2]}, {bg[0], bg[1], bg[2]});
  std::vector<std::array<std::uint8_t, 4>> out;
  // Both ends are included: 65 samples bound the 64 strips that preset_swatch draws.
  for (int k = 0; k <= 64; ++k) {
    const auto v = presets::gradients::sample(stops, float(k) / 64.0f);
    if (!v) {
      // A position without a colour becomes a transparent entry and is not skipped, because
      // preset_swatch takes the index as the position.
      out.push_back({0, 0, 0, 0});
      continue;
    }
    out.push_back({channel_byte((*v)[0]), channel_byte((*v)[1]), channel_byte((*v)[2]), channel_byte((*v)[3])});
  }
  return out;
}

bool preset_swatch(BrevantoApp& app, ui::Ui& ui) {
  const ui::Response r = ui.allocate({96.0f, 20.0f}, ui::Sense::click_only());
  color_dialogs::log_place(ui.ctx(), "gradient picker", r.rect);
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter p = ui.paint();
  widgets::checker(p, r.rect, 5.0f);
  const auto colours = swatch_colors(app);
  auto at = [&](std::size_t k) {
    const auto& c = colours[k];
    return ui::Color32::from_straight(c[0], c[1], c[2], c[3]);
  };
  // Each quad blends from one sample to the next, with corners running top left, top right, bottom
  // right, bottom left. At a width of 96 a strip is 1.5 wide, so k = 1 covers 0 to 1.5.
  for (std::size_t k = 1; k < colours.size(); ++k) {
    const float x0 = r.rect.min.x + r.rect.width() * float(k - 1) / 64.0f;
    const float x1 = r.rect.min.x + r.rect.width() * float(k) / 64.0f;
    p.quad({{x0, r.rect.min.y}, {x1, r.rect.max.y}}, {at(k - 1), at(k), at(k), at(k - 1)});
  }
  p.rect_stroke(r.rect, 0.0f, 1.0f, tk.control_border);
  ui.report(r, ui::Role::Button, i18n::t("Gradient picker"));
  if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Click to edit the gradient")).c_str());
  return r.clicked;
}

std::optional<std::vector<std::uint8_t>> thumbnail_image(const Fill& fill) {
  if (!std::holds_alternative<Fill::Gradient>(fill.value)) return std::nullopt;
  // Dithering is switched off on a copy; the caller's fill stays as it is.
  Fill plain = fill;
  std::get<Fill::Gradient>(plain.value).dither = false;
  const Rect frame{0, 0, 64, 64};
  const auto px = render_quantized(plain, frame, frame, std::nullopt);
  if (!px) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(64 * 64 * 4);
  for (const auto& v : *px) {
    const std::uint8_t a = channel_byte(v[3]);
    // Keeps the image at 64 x 64 pixels of four bytes, which the texture upload relies on.
    if (a == 0) {
      out.insert(out.end(), {0, 0, 0, 0});
      continue;
    }
    const ui::Color32 c = ui::Color32::from_straight(channel_byte(v[0]), channel_byte(v[1]), channel_byte(v[2]), a);
    out.insert(out.end(), {c.r, c.g, c.b, c.a});
  }
  return out;
}

bool paint_thumbnail(ui::Context& ctx, ui::Painter& p, LayerId layer, const Fill& fill, ui::Rect rect) {
  if (!std::holds_alternative<Fill::Gradient>(fill.value)) return false;
  ui::Memory& memory = ctx.memory();
  const ui::Id id = thumb_id(layer);
  ThumbEntry* entry = memory.get_temp<ThumbEntry>(id);
  // The whole fill is compared, so any difference in it renders the image again. On a failed
  // render or upload the entry is left alone, and the next call tries again.
  if (entry == nullptr || !(entry->fill == fill)) {
    auto image = thumbnail_image(fill);
    if (!image) return false;
    const std::string name = "gradient-thumb-" + std::to_string(layer.value);
    auto texture = ctx.textures().load(name, 64, 64, std::move(*image));
    if (!texture) return false;
    memory.insert_temp<ThumbEntry>(id, ThumbEntry{fill, *texture});
    // Fetched again because `entry` was null or pointed at the entry just replaced.
    entry = memory.get_temp<ThumbEntry>(id);
  }
  // A thumbnail clipped away entirely still returns true, since the result tells whether there is
  // a gradient to show. Its texture has been brought up to date by then.
  const ui::Rect shown = rect.intersect(p.clip());
  if (!(shown.width() > 0.0f && shown.height() > 0.0f)) return true;
  const Tokens tk = Tokens::get(ctx);
  p.rect_filled(rect, tk.radius_control, tk.control);
  // The picture is a small frame with a slider band below the gradient. For a 40 x 40 rect at the
  // origin the frame is 28 x 28 and centred at y = 17.76, the band is 4.76 high, and the gradient
  // fills y = 3.76 to 27.
  const float w = 0.7f * rect.width(), h = 0.7f * rect.height();
  const float cx = rect.center().x, cy = rect.center().y - 0.08f * h;
  const ui::Rect frame{{cx - w / 2.0f, cy - h / 2.0f}, {cx + w / 2.0f, cy + h / 2.0f}};
  const float band = std::max(0.17f * h, 2.0f);
  const ui::Rect image{frame.min, {frame.max.x, frame.max.y - band}};
  widgets::checker(p, image, 3.0f);
  p.image_rounded(entry->texture, image, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
  p.rect_stroke(frame, 0.0f, 1.0f, tk.text);
  p.line({frame.min.x, image.max.y}, {frame.max.x, image.max.y}, 1.0f, tk.text);
  p.triangle({cx, image.max.y + 1.0f}, {cx - 0.6f * band, frame.max.y}, {cx + 0.6f * band, frame.max.y}, tk.text);
  return true;
}

// Appends without looking for an earlier entry, so a second call would list the window twice.
void install(Seams& seams) { seams.floating_panels.push_back(editor_window); }

}  // namespace brevanto::interface::gradient_ui
