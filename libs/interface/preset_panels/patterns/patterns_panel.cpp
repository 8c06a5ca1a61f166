/*
 * Draws library patterns as thumbnails, in a grouped browser panel and in a popup picker. Both
 * work on a copy of the library taken for the frame and paint through paint_thumb, which asks
 * pattern_texture for a cached texture made from pattern_thumbnail's pixels. The panel first syncs
 * the groups, then matches their ids to patterns, runs the browser and only afterwards turns its
 * events into commands. The picker runs no command: it returns the chosen id and leaves the change
 * to its caller.
 */
#include "interface/preset_panels/patterns/patterns_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "color/pixel.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/presets/preset_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/theme/tokens.hpp"
#include "interface/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

namespace {

constexpr ui::Color32 kWhite = ui::Color32::opaque(255, 255, 255);

// An outline `width` wide just outside `r`, square corners.
void outline_outside(ui::Painter& p, ui::Rect r, float width, ui::Color32 c) {
  // Growing the rectangle by half the width puts a stroke centred on its edge wholly outside r: a
  // width of 2 moves each side out by 1.
  const float h = width / 2.0f;
  p.rect_stroke(ui::Rect{{r.min.x - h, r.min.y - h}, {r.max.x + h, r.max.y + h}}, 0.0f, width, c);
}

// A texture of 0 means there is no thumbnail, and the cell is then left unpainted.
void paint_thumb(ui::Painter& p, ui::Context& ctx, const pattern::Pattern& pat, ui::Rect r) {
  if (const std::uint64_t t = pattern_texture(ctx, pat); t != 0) p.image_rounded(t, r, {0.0f, 0.0f}, {1.0f, 1.0f}, kWhite, 0.0f);
}

}  // namespace

std::optional<texture_cache::Image> pattern_thumbnail(const pattern::Pattern& p) {
  // A zero side is raised to 1 so that the remainders below never divide by zero.
  const std::uint32_t w = std::max<std::uint32_t>(p.width, 1), h = std::max<std::uint32_t>(p.height, 1);
  // Rect takes signed 32-bit coordinates, so a larger side would not survive the casts in the next
  // step.
  if (w > static_cast<std::uint32_t>(INT32_MAX) || h > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  const auto samples = p.surface.try_read_region(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
  if (!samples) return std::nullopt;
  const PixelFormat format = p.surface.format;
  const std::size_t n = format.channels();
  // A 256 x 128 pattern gets step 4: column 63 reads x = 252, and row 32 reaches y = 128, which
  // wraps to 0, so the picture repeats downwards. A 32 x 32 pattern keeps step 1, and column 40
  // reads x = 8.
  const float step = std::max(static_cast<float>(std::max(w, h)) / 64.0f, 1.0f);
  texture_cache::Image out{kPatternThumbSide, kPatternThumbSide, {}};
  out.rgba.resize(std::size_t{kPatternThumbSide} * kPatternThumbSide * 4);
  for (std::uint32_t i = 0; i < kPatternThumbSide; ++i) {
    const std::uint32_t sy = static_cast<std::uint32_t>(static_cast<float>(i) * step) % h;
    for (std::uint32_t j = 0; j < kPatternThumbSide; ++j) {
      const std::uint32_t sx = static_cast<std::uint32_t>(static_cast<float>(j) * step) % w;
      // The samples lie row by row, w pixels to a row and n floats to a pixel, so the pixel index
      // is scaled by n.
      const std::size_t at = (std::size_t{sy} * w + sx) * n;
      const std::array<float, 4> rgba = to_rgba(format, std::span<const float>(samples->data() + at, n));
      const ui::Color32 c = c32(rgba[0], rgba[1], rgba[2], rgba[3]);
      std::uint8_t* o = out.rgba.data() + (std::size_t{i} * kPatternThumbSide + j) * 4;
      o[0] = c.r;
      o[1] = c.g;
      o[2] = c.b;
      o[3] = c.a;
    }
  }
  return out;
}

std::string pattern_key(const pattern::Pattern& p) { return "preset-pattern-" + p.id; }

std::uint64_t pattern_texture(ui::Context& ctx, const pattern::Pattern& p) {
  // The lambda borrows p, so the thumbnail has to be made during this call. Nearest filtering
  // keeps the pixels hard-edged when a cell is not 64 points wide.
  const texture_cache::Handle t = texture_cache::get(ctx, pattern_key(p), [&] { return pattern_thumbnail(p); },
                                                     ui::TextureFilter::Nearest);
  return t ? t->id : 0;
}

void patterns_panel(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  constexpr std::string_view kind = "patterns";
  Session& s = *app.session;
  // This comes before the library and the groups are read, so that both reflect the state it
  // leaves.
  presets::patterns::sync(s);
  // Copies share the pixel tiles with the library.
  const std::vector<pattern::Pattern> library = pattern_library(s).patterns;
  const auto groups_copy = presets::patterns::groups_of(s);
  std::vector<GroupView> groups;
  // These pointers lead into `library`, which must stay unchanged until the browser has finished
  // painting.
  std::vector<std::vector<const pattern::Pattern*>> thumbs;
  for (const auto& g : groups_copy) {
    GroupView& v = groups.emplace_back();
    v.name = g.name;
    auto& row = thumbs.emplace_back();
    for (const std::string& id : g.items) {
      const auto it = std::ranges::find_if(library, [&](const pattern::Pattern& p) { return p.id == id; });
      // An id without a pattern is left out of both lists, so index i names one pattern.
      if (it == library.end()) continue;
      v.items.push_back({it->id, std::string(pattern::display_name(it->name))});
      row.push_back(&*it);
    }
  }
  ui::Context& ctx = outer.ctx();
  std::vector<Ev> events;
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("patterns-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    BrowserOpts opts;
    opts.new_tip = std::string(i18n::t("Create new pattern from the selection"));
    opts.drop_rect = app.canvas_rect;
    // With the rulers shown, the drop area starts 16 points further in from the left and the top,
    // so a drop on that strip does not count as one on the canvas.
    if (app.ui.menu_facts.rulers) opts.drop_rect.min = opts.drop_rect.min + ui::Vec2{16.0f, 16.0f};
    // The list gets the free height less 40 points, within 90 to 280: 200 free gives 160, 100
    // gives 90 and 500 gives 280.
    opts.max_height = std::clamp(ui.available_rect().height() - 40.0f, 90.0f, 280.0f);
    // The browser works on state moved out of the app, and until it is moved back app.ui.presets
    // is empty. Anything written there in between would be overwritten.
    PresetUi state = std::exchange(app.ui.presets, PresetUi{});
    events = browser(ui, state, kind, groups, opts, [&](ui::Painter& p, ui::Rect cell, std::size_t g, std::size_t i) {
      if (g < thumbs.size() && i < thumbs[g].size()) paint_thumb(p, ctx, *thumbs[g][i], cell);
    });
    app.ui.presets = std::move(state);
  }
  // Dear ImGui wants EndChild after every BeginChild, even one that returned false, so this stays
  // outside the condition.
  ImGui::EndChild();
  // The events wait until the child window is closed and the preset state is back in the app, so
  // the selection written below is kept.
  for (const Ev& e : events) {
    switch (e.tag) {
      case Ev::Tag::Select:
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        (void)report(app, app.run("pattern.presets.select", json::Value(json::Object{{"pattern", e.item}})));
        break;
      case Ev::Tag::Activate:
      case Ev::Tag::DropAt:
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        (void)report(app, app.run("pattern.presets.apply", json::Value(json::Object{{"pattern", e.item}})));
        break;
      default: generic(app, kind, "pattern.presets", e, json::Value(json::Object{})); break;
    }
  }
}

std::span<const ui_panels::PanelDescriptor> panel_descriptors() {
  // Static storage keeps the returned span valid after the call.
  static constexpr ui_panels::PanelDescriptor kPanels[] = {{"patterns", "Patterns", {}, patterns_panel}};
  return kPanels;
}

std::optional<std::string> pattern_picker(Session& session, ui::Ui& ui, std::string_view current_id) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const std::vector<pattern::Pattern> library = pattern_library(session).patterns;
  // An id that is not in the library gives end(): the swatch then shows only its border, and the
  // tooltip is empty.
  const auto current = std::ranges::find_if(library, [&](const pattern::Pattern& p) { return p.id == current_id; });
  const ui::Response box = ui.allocate(ui::Vec2{40.0f, 40.0f}, ui::Sense::click_only());
  {
    ui::Painter p = ui.paint();
    if (current != library.end()) paint_thumb(p, ctx, *current, box.rect);
    outline_outside(p, box.rect, 1.0f, tk.control_border);
  }
  if (box.hovered)
    ImGui::SetTooltip("%s", current != library.end() ? std::string(pattern::display_name(current->name)).c_str() : "");
  ui.report(box, ui::Role::Button, i18n::t("Patterns"));
  std::optional<std::string> chosen;
  if (widgets::begin_swatch_popup(ui, box)) {
    ui::Ui pop(ctx, ImGui::GetCurrentWindow());
    constexpr float kWidth = 264.0f, kCell = 40.0f, kGap = 4.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, kGap));
    // This item without height holds the popup's content at the full width even when the library
    // has too few patterns to fill a row.
    ImGui::Dummy(ImVec2(kWidth, 0.0f));
    // The last cell of a row needs no gap after it, hence the added kGap: 268 / 44 gives 6 cells,
    // which take 6 x 40 + 5 x 4 = 260 of the 264 points.
    const std::size_t per_row = static_cast<std::size_t>((kWidth + kGap) / (kCell + kGap));
    for (std::size_t k = 0; k < library.size(); ++k) {
      const pattern::Pattern& pat = library[k];
      if (k % per_row != 0) ImGui::SameLine();
      // The index keeps the ids of the cells apart, since they are all allocated by the same line.
      ImGui::PushID(static_cast<int>(k));
      const ui::Response cell = pop.allocate(ui::Vec2{kCell, kCell}, ui::Sense::click_only());
      ImGui::PopID();
      const std::string name(pattern::display_name(pat.name));
      ui::Painter p = pop.paint();
      paint_thumb(p, ctx, pat, cell.rect);
      if (pat.id == current_id)
        outline_outside(p, cell.rect, 2.0f, tk.accent);
      else
        outline_outside(p, cell.rect, 1.0f, tk.control_border);
      if (cell.hovered) ImGui::SetTooltip("%s", name.c_str());
      pop.report(cell, ui::Role::Button, name);
      if (cell.clicked) {
        chosen = pat.id;
        // The loop still runs to its end, so the remaining cells are drawn in this frame too.
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::PopStyleVar();
    widgets::end_swatch_popup();
  }
  // Picking the current pattern closes the popup but returns nothing, so a caller can treat a
  // returned id as a real change.
  if (chosen && *chosen == current_id) return std::nullopt;
  return chosen;
}

}  // namespace brevanto::interface::preset_panels
