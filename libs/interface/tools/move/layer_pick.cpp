/*
 * Lists the layers under a document point in a popup and selects the one picked. open fills
 * popups.layer_menu from layers_at, show draws the menu from it on each call, and choose clears it
 * and runs the selection. Whether layer_menu holds a value decides whether show draws anything, so
 * every way of closing the menu resets it. The size measured in one frame is kept in the context's
 * temporary memory and used to place the menu in the next.
 */
#include "interface/tools/move/layer_pick.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::layer_pick_ui {

std::vector<std::pair<std::uint64_t, std::string>> layers_at(BrevantoApp& app, double x, double y) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  if (!std::isfinite(x) || !std::isfinite(y)) return out;
  Session& s = *app.session;
  json::Value params = json::Object{{"x", x}, {"y", y}, {"list", true}};
  const canvas::PathTools& pt = app.canvas.popups;
  // When pick_dispatch is set it takes the place of the session's own dispatch. Only one branch
  // runs, so `params` is moved from once.
  auto outcome = pt.pick_dispatch ? pt.pick_dispatch(s, "layer.pickAt", std::move(params))
                                  : s.dispatch("layer.pickAt", std::move(params), true);
  if (!outcome) return out;
  json::Value value = std::move(outcome->value);
  // A pending outcome carries a job rather than the final list; the job's result replaces the
  // value, and the call blocks until it is there.
  if (outcome->pending) {
    auto waited = s.wait_job(*outcome->pending);
    if (!waited) return out;
    value = std::move(*waited);
  }
  // Every step down checks the type, so an answer of another shape ends as an empty list.
  const json::Value* layers = value.is_object() ? value.find("layers") : nullptr;
  const json::Array* list = layers != nullptr ? layers->if_array() : nullptr;
  if (list == nullptr) return out;
  for (const json::Value& e : *list) {
    const json::Value* id = e.is_object() ? e.find("layer") : nullptr;
    const json::Number* n = id != nullptr ? id->if_number() : nullptr;
    // An entry without a whole-number id that fits 64 unsigned bits is skipped, because choose
    // could not name its layer.
    const std::optional<std::uint64_t> layer = n != nullptr && n->is_integer() ? n->as_u64() : std::nullopt;
    if (!layer) continue;
    const json::Value* name = e.find("name");
    const std::string* text = name != nullptr ? name->if_string() : nullptr;
    // A layer without a text name stays in the list with an empty one, so it can still be picked.
    out.emplace_back(*layer, text != nullptr ? *text : std::string());
  }
  return out;
}

bool open(BrevantoApp& app, ui::Context& ctx, std::array<float, 2> pos, double x, double y) {
  canvas::PathTools& pt = app.canvas.popups;
  // An empty list covers both a failed pick and a point with no layers; either way a menu left
  // from an earlier press is closed.
  auto items = layers_at(app, x, y);
  if (items.empty()) {
    pt.layer_menu.reset();
    return false;
  }
  pt.layer_menu = canvas::LayerMenu{std::move(items), pos};
  canvas_popup::mark_open(ctx, canvas_popup::layer_menu_id());
  return true;
}

// A name 200 wide with padding 8 gives 200 + 16 + 8 = 224; one 100 wide gives 124 and is raised to
// 140. The finite test comes first because std::clamp would let a NaN through.
float menu_width(float widest_name, float button_padding_x) {
  const float w = widest_name + 2.0f * button_padding_x + 8.0f;
  return std::isfinite(w) ? std::clamp(w, 140.0f, 360.0f) : 140.0f;
}

float first_height(std::size_t items) { return 24.0f * float(items) + 12.0f; }

void show(BrevantoApp& app, ui::Ui& ui) {
  canvas::PathTools& pt = app.canvas.popups;
  if (!pt.layer_menu) return;
  ui::Context& ctx = ui.ctx();
  // A copy, so the rows and the position stay valid when layer_menu is reset further down.
  const canvas::LayerMenu menu = *pt.layer_menu;
  if (ctx.input().key_pressed(ui::Key::Escape)) {
    pt.layer_menu.reset();
    return;
  }
  std::optional<std::uint64_t> active;
  if (const DocState* st = app.session->active_state(); st && st->active_layer) active = st->active_layer->value;
  const ui::Id id = canvas_popup::layer_menu_id();
  const ui::Id size_key = id.with("size");
  // Null until the menu has been laid out once; the estimate below stands in for that frame, for
  // three items 200 by 3 * 24 + 12 = 84.
  const ui::Vec2* remembered = ctx.memory().get_temp<ui::Vec2>(size_key);
  const float size_px = ImGui::GetFontSize();
  float widest = 0.0f;
  for (const auto& item : menu.items) widest = std::max(widest, ui::Painter::text_size(item.second, size_px).x);
  const float width = menu_width(widest, ImGui::GetStyle().FramePadding.x);
  const ui::Vec2 size = remembered ? *remembered : ui::Vec2{200.0f, first_height(menu.items.size())};
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = canvas_popup::place(menu.pos, size, {{0.0f, 0.0f}, {screen.x, screen.y}});
  options.frame = true;
  // The area's own constraining is off, so the menu stays where place put it, given the screen
  // rectangle.
  options.constrain = false;
  // Only noted while the rows are drawn and acted on after the area has ended, so the layer.select
  // command does not run in the middle of the layout.
  std::optional<std::uint64_t> chosen;
  const ui::Response area = ui.area(id, options, [&](ui::Ui& body) {
    // Rows touch without gaps. The push has to be matched by the pop after the loop, or the
    // spacing would leak into later widgets.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    for (const auto& [layer, name] : menu.items)
      if (canvas_popup::menu_row(body, name, width, 22.0f, true, active && *active == layer)) chosen = layer;
    ImGui::PopStyleVar();
  });
  ctx.memory().insert_temp<ui::Vec2>(size_key, area.rect.max - area.rect.min);
  // A chosen row goes first; the press is tested against the area's rectangle only when no row was
  // picked.
  if (chosen)
    choose(app, *chosen);
  else if (canvas_popup::outside_pressed(ctx, id, area.rect))
    pt.layer_menu.reset();
}

void choose(BrevantoApp& app, std::uint64_t layer) {
  // Closed before the command runs, so the menu goes away even when the selection fails and only
  // the status text tells of it.
  app.canvas.popups.layer_menu.reset();
  const CommandResult r =
      app.run("layer.select", json::Object{{"layer", json::Value(layer)}, {"mode", "replace"}});
  // The error mark is left as it was.
  if (!r) app.ui.status = r.error();
}

}  // namespace brevanto::interface::layer_pick_ui
