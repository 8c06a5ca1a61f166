/*
 * Draws the current pattern's swatch and, through a popup grid, reports the pattern the user
 * picks. The box is painted first and its response opens the popup, whose cells are painted by a
 * callback that finds each pattern by its position in the library. No state is kept here: the
 * caller holds the current id and gets an id back just when it should change.
 */
#include "interface/dialogs/colors/pattern_choice.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "doc/model/pattern.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/thumbnails/pattern_texture.hpp"
#include "interface/kit/widgets/thumb_picker.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::pattern_choice {

namespace {

// An outline `width` wide just outside `r`, square corners.
void outline_outside(ui::Painter& p, ui::Rect r, float width, ui::Color32 c) {
  // The stroke straddles the path it follows, so the path moves out by half the width: at width 2
  // a cell from 0 to 40 is stroked along -1 to 41, leaving the image uncovered.
  const float h = width / 2.0f;
  p.rect_stroke(ui::Rect{{r.min.x - h, r.min.y - h}, {r.max.x + h, r.max.y + h}}, 0.0f, width, c);
}

}  // namespace

std::optional<std::string> picker(ui::Ui& ui, std::string_view id, const PatternLibrary& lib, const std::string& current_id) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const std::vector<pattern::Pattern>& library = lib.patterns;
  const std::string salt(id);
  ImGui::PushID(salt.c_str());
  // This is end() when the id names no pattern, so it has to be tested before it is dereferenced.
  const auto current = std::ranges::find_if(library, [&](const pattern::Pattern& p) { return p.id == current_id; });
  const ui::Response box = ui.allocate(ui::Vec2{40.0f, 40.0f}, ui::Sense::click_only());
  {
    ui::Painter p = ui.paint();
    if (current != library.end()) preset_panels::paint_pattern(p, ctx, *current, box.rect);
    outline_outside(p, box.rect, 1.0f, tk.control_border);
  }
  if (box.hovered)
    ImGui::SetTooltip("%s", current != library.end() ? std::string(pattern::display_name(current->name)).c_str() : "");
  ui.report(box, ui::Role::Button, i18n::t("Patterns"));
  // The popup: every pattern of the library in library order, the current one outlined.
  widgets::ThumbSection all;
  // One name per pattern, in library order: a cell's position serves as the library index both in
  // painting and in picking.
  for (const pattern::Pattern& pat : library) all.names.emplace_back(pattern::display_name(pat.name));
  const auto picked = widgets::thumb_popup(ui, box, salt, {all}, widgets::ThumbGrid{},
                                           [&](ui::Painter& p, ui::Rect cell, bool, std::size_t, std::size_t k) {
                                             preset_panels::paint_pattern(p, ctx, library[k], cell);
                                             if (library[k].id == current_id)
                                               outline_outside(p, cell, 2.0f, tk.accent);
                                             else
                                               outline_outside(p, cell, 1.0f, tk.control_border);
                                           });
  std::optional<std::string> chosen;
  if (picked) chosen = library[picked->index].id;
  // Has to run before either return, or the pushed id would carry over to later widgets.
  ImGui::PopID();
  if (chosen && *chosen == current_id) return std::nullopt;
  return chosen;
}

}  // namespace brevanto::interface::pattern_choice
