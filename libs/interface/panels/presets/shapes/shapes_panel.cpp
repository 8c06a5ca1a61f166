/*
 * Offers the custom shape presets in a browser panel and in a compact picker with a popup, and
 * places shapes through the "shape.presets.place" command. Both controls store the choice as a
 * name in app.ui.presets.custom_shape; chosen_shape reads it back, and finish_custom_shape places
 * that shape in the rectangle it is given. Shapes are identified by name throughout, so presets
 * that share a name cannot be told apart. The panel handles events only after the browser state is
 * back in the app.
 */
#include "interface/panels/presets/shapes/shapes_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/presets/shapes.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/thumbnails/shape_texture.hpp"
#include "interface/panels/type/target.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/thumb_picker.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

namespace {

using presets::shapes::ShapePreset;

// JSON has no form for NaN or infinity, so such a number becomes null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The order is x, y, width, height, as the drop handler fills it.
json::Value rect_value(const std::array<double, 4>& r) {
  return json::Value(json::Array{number_or_null(r[0]), number_or_null(r[1]), number_or_null(r[2]), number_or_null(r[3])});
}

// The first shape of that name in group order.
const ShapePreset* find_shape(const presets::Groups<ShapePreset>& groups, const std::string& name) {
  // The result points into `groups` and is valid only as long as that list: shape_picker keeps its
  // list for the whole call, and finish_custom_shape only tests the result for null.
  for (const auto& g : groups)
    for (const ShapePreset& s : g.items)
      if (s.name == name) return &s;
  return nullptr;
}

void paint_shape(ui::Painter& p, ui::Context& ctx, const ShapePreset& shape, ui::Rect r, ui::Color32 tint) {
  // A texture of 0 draws nothing and leaves the cell's background showing.
  if (const std::uint64_t t = shape_texture(ctx, shape); t != 0) p.image_rounded(t, r, {0.0f, 0.0f}, {1.0f, 1.0f}, tint, 0.0f);
}

// Moves all four sides inwards: (0, 0)-(36, 22) by 0.5 gives (0.5, 0.5)-(35.5, 21.5). Nothing
// stops a rectangle smaller than twice `by` from turning inside out.
ui::Rect shrunk(ui::Rect r, float by) { return {{r.min.x + by, r.min.y + by}, {r.max.x - by, r.max.y - by}}; }

// The accent at 18 % opacity, premultiplied.
ui::Color32 highlight(ui::Color32 accent) {
  // 46 of 255 is about 0.18; the accent's own alpha is not used.
  return ui::Color32::from_straight(accent.r, accent.g, accent.b, 46);
}

}  // namespace

json::Value shape_fill(const BrevantoApp& app) {
  // Null when the fill option is off, otherwise the foreground colour as hex text.
  if (!app.ui.tool_options.shape_fill) return json::Value();
  const auto& fg = app.session->tool.foreground;
  return json::Value(type_panels::hex_color({fg[0], fg[1], fg[2]}));
}

std::string chosen_shape(const BrevantoApp& app) {
  // Until a shape has been picked, the translated word for "Heart" serves as the name to look up.
  return app.ui.presets.custom_shape.empty() ? std::string(i18n::t("Heart")) : app.ui.presets.custom_shape;
}

void shapes_panel(BrevantoApp& app, ui::Ui& ui) {
  constexpr std::string_view kind = "shapes";
  // The painter below indexes this list with the browser's group and item numbers, so `groups`
  // must keep the same order and leave nothing out.
  const presets::Groups<ShapePreset> all = presets::shapes::all_groups(*app.session);
  std::vector<GroupView> groups;
  for (const auto& g : all) {
    GroupView& v = groups.emplace_back();
    v.name = g.name;
    // The name serves as both id and label, so the `item` of an event is a shape name.
    for (const ShapePreset& s : g.items) v.items.push_back({s.name, s.name});
  }
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  BrowserOpts opts;
  opts.new_tip = std::string(i18n::t("Create new shape from the current path"));
  opts.drop_rect = app.canvas_rect;
  if (app.ui.menu_facts.rulers) opts.drop_rect.min = opts.drop_rect.min + ui::Vec2{16.0f, 16.0f};
  opts.max_height = 300.0f;
  // The browser works on a moved-out state; the handlers below must write to app.ui.presets only
  // after it has been moved back, or their changes would be lost.
  PresetUi state = std::exchange(app.ui.presets, PresetUi{});
  const std::vector<Ev> events =
      browser(ui, state, kind, groups, opts, [&](ui::Painter& p, ui::Rect cell, std::size_t g, std::size_t i) {
        if (g < all.size() && i < all[g].items.size()) paint_shape(p, ctx, all[g].items[i], shrunk(cell, 2.0f), tk.text);
      });
  app.ui.presets = std::move(state);
  // Read once, so every shape placed by this frame's events gets the same fill.
  const json::Value fill = shape_fill(app);
  for (const Ev& e : events) {
    switch (e.tag) {
      case Ev::Tag::Select:
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        app.ui.presets.custom_shape = e.item;
        // A single click places nothing: it remembers the shape and switches to the custom shape
        // tool.
        app.ui.tool = Tool::CustomShape;
        break;
      case Ev::Tag::Activate:
        // Sends no "rect", unlike a drop over an open document.
        app.ui.presets.custom_shape = e.item;
        (void)report(app, app.run("shape.presets.place", json::Value(json::Object{{"preset", e.item}, {"fill", fill}})));
        break;
      case Ev::Tag::DropAt: {
        app.ui.presets.custom_shape = e.item;
        json::Object params{{"preset", e.item}, {"fill", fill}};
        const DocState* st = app.session->active_state();
        const std::optional<canvas::ViewXform> view = canvas::ViewXform::active(app);
        // Without an active document or a view the drop position cannot be turned into document
        // coordinates, and the command runs without a "rect".
        if (st != nullptr && view) {
          const Point at = view->to_doc({e.pos.x, e.pos.y});
          // The square's side is 30 % of the document's shorter side, at least 8, centred on the
          // drop point. In a 1000 x 600 document a drop at (500, 300) gives side 180 and the rect
          // (410, 210, 180, 180); a 20 x 20 document would give 6, so 8 is used.
          const double side = std::max(0.3 * std::min(double(st->doc->width), double(st->doc->height)), 8.0);
          params.insert_or_assign("rect", rect_value({at.x - side / 2.0, at.y - side / 2.0, side, side}));
        }
        (void)report(app, app.run("shape.presets.place", json::Value(std::move(params))));
        break;
      }
      // The "Shape" name is the parameter for New; generic does not use it for the other edits.
      default: generic(app, kind, "shape.presets", e, json::Value(json::Object{{"name", "Shape"}})); break;
    }
  }
}

void shape_picker(BrevantoApp& app, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  widgets::text_item(ui, i18n::t("Shape:"), 12.0f, tk.text_secondary);
  ImGui::SameLine();
  const std::string name = chosen_shape(app);
  const presets::Groups<ShapePreset> all = presets::shapes::all_groups(*app.session);
  const ui::Response box = ui.allocate(ui::Vec2{36.0f, 22.0f}, ui::Sense::click_only());
  {
    ui::Painter p = ui.paint();
    p.rect_filled(box.rect, 3.0f, tk.control);
    p.rect_stroke(shrunk(box.rect, 0.5f), 3.0f, 1.0f, tk.control_border);
    if (const ShapePreset* s = find_shape(all, name)) {
      // The thumbnail sits 5 left of centre to make room for the chevron: in a 36 x 22 box at the
      // origin it covers x 4 to 22 and the chevron x 23 to 33.
      const ui::Vec2 c{box.rect.center().x - 5.0f, box.rect.center().y};
      paint_shape(p, ctx, *s, {{c.x - 9.0f, c.y - 9.0f}, {c.x + 9.0f, c.y + 9.0f}}, tk.text);
    }
    const ui::Vec2 chev{box.rect.max.x - 8.0f, box.rect.center().y};
    icons::paint(p, {{chev.x - 5.0f, chev.y - 5.0f}, {chev.x + 5.0f, chev.y + 5.0f}}, "chevron-down", tk.text_secondary, 9.0f);
  }
  // The name goes through "%s" because SetTooltip takes a format string, and a percent sign in a
  // name would otherwise be read as one.
  if (box.hovered) ImGui::SetTooltip("%s", name.c_str());
  ui.report(box, ui::Role::Button, i18n::t("Shape"));
  // The popup: every group's shapes under its name, the chosen name highlighted.
  std::vector<widgets::ThumbSection> sections;
  // Sections follow `all` one for one, so the section and index the popup answers can be used to
  // subscript `all` directly.
  for (const auto& g : all) {
    widgets::ThumbSection& sec = sections.emplace_back();
    sec.title = g.name;
    for (const ShapePreset& s : g.items) sec.names.push_back(s.name);
  }
  const widgets::ThumbGrid grid{.width = 232.0f, .cell = 32.0f, .gap = 3.0f, .max_height = 320.0f};
  const auto chosen = widgets::thumb_popup(
      ui, box, "shape-picker-scroll", sections, grid, [&](ui::Painter& p, ui::Rect cell, bool hovered, std::size_t g, std::size_t k) {
        const ShapePreset& s = all[g].items[k];
        // The chosen shape's highlight wins over the hover colour. The match is by name, so every
        // shape with that name lights up.
        p.rect_filled(cell, 2.0f, s.name == name ? highlight(tk.accent) : hovered ? tk.control_hover : tk.control);
        paint_shape(p, ctx, s, shrunk(cell, 4.0f), tk.text);
      });
  // Only the name is stored; the pick neither places a shape nor changes the tool.
  if (chosen) app.ui.presets.custom_shape = all[chosen->section].items[chosen->index].name;
}

void finish_custom_shape(BrevantoApp& app, const std::array<double, 4>& rect, bool keep_aspect,
                         const json::Value& fill, const json::Value& stroke) {
  const std::string name = chosen_shape(app);
  const CommandResult r = app.run("shape.presets.place", json::Value(json::Object{{"preset", name},
                                                                                  {"rect", rect_value(rect)},
                                                                                  {"keepAspect", keep_aspect},
                                                                                  {"fill", fill},
                                                                                  {"stroke", stroke}}));
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
  // The command's own error text stands unless no group holds the name; then the message tells the
  // user where to pick a shape.
  if (find_shape(presets::shapes::all_groups(*app.session), name) == nullptr)
    app.ui.status = i18n::fmt(i18n::t("No custom shape \"{name}\": pick one in the options bar or Window › Shapes"),
                              {{"name", name}});
}

}  // namespace brevanto::interface::preset_panels
