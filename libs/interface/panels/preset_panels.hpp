// The generic preset browser the Gradients, Patterns, Shapes, Styles and Swatches panels
// share: a scrolling tree of named groups, each a grid of square thumbnails (a list of rows
// at the smallest size), with a rename row above and a footer (size slider, new group, new
// item, delete) below. It owns no presets and runs no commands: each frame the panel hands
// it the groups and a thumbnail painter, and gets back the user's actions as events, which
// it turns into commands. `generic` carries out the edit events every panel treats alike as
// the panel's "<prefix>.edit" and "<prefix>.new" commands through BrevantoApp::run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/preset_ui.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
class Painter;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::preset_panels {

struct ItemView {
  std::string id, name;
};
struct GroupView {
  std::string name;
  std::vector<ItemView> items;
};
struct BrowserOpts {
  std::string new_tip;  // translated by the panel
  ui::Rect drop_rect;   // the canvas area: a drag released there is a DropAt
  float max_height = 300.0f;
};

// One user action; the members a tag does not use stay empty.
struct Ev {
  enum class Tag : std::uint8_t { Select, Activate, DropAt, Rename, Delete, Move, RenameGroup, DeleteGroup, NewGroup, New };
  Tag tag = Tag::Select;
  std::string item, name, group, to;
  ui::Vec2 pos;

  static Ev of(Tag tag, std::string item = {}, std::string name = {}, std::string group = {}, std::string to = {},
               ui::Vec2 pos = {}) {
    return {tag, std::move(item), std::move(name), std::move(group), std::move(to), pos};
  }
};

// Paints the thumbnail of item `i` of group `g` (indices into the groups handed in).
using PaintItem = std::function<void(ui::Painter&, ui::Rect, std::size_t g, std::size_t i)>;

// Draws the browser of `kind` into the current layout and answers this frame's events in
// the order they happened (rename row, tree top to bottom, drop, footer).
std::vector<Ev> browser(ui::Ui& ui, PresetUi& state, std::string_view kind, const std::vector<GroupView>& groups,
                        const BrowserOpts& opts, const PaintItem& paint_item);

// The browser's rename row for `state.rename` (of any kind), for panels that draw their own
// list: "Name:" and a field that takes the keyboard; Enter with a name that is not blank
// answers Rename (or RenameGroup), and Enter, Escape or a click elsewhere ends the rename.
std::vector<Ev> rename_field(ui::Ui& ui, PresetUi& state);
// Carries out Rename, Delete, Move, RenameGroup, DeleteGroup, NewGroup and New as the
// commands "<prefix>.edit" and "<prefix>.new" (`new_params` for New); ignores the rest.
void generic(BrevantoApp& app, std::string_view kind, std::string_view prefix, const Ev& ev, const json::Value& new_params);

// A failed command's text becomes the status error, except "cancelled" (a dismissed file
// dialog), which shows nothing; true on success.
bool report(BrevantoApp& app, const CommandResult& r);

// Paints resolved gradient stops (location, unmultiplied RGBA) left to right across `rect`,
// over the checkerboard when a stop is not opaque; the first and last colours run flat to
// the edges.
void paint_gradient(ui::Painter& p, ui::Rect rect, const std::vector<std::pair<float, std::array<float, 4>>>& stops);
// The Gradients panel body (the dock's Gradients tab): the current gradient's strip above
// the browser of the gradient presets; a click makes a preset the current gradient, a
// double click or a drop on the canvas makes a gradient fill layer of it.
void gradients_panel(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

// The Window menu's preset panel entries: "window.panel.gradients" and
// "window.panel.patterns" (tabs 2 and 3 of the Color dock group) and
// "window.panel.styles", "window.panel.shapes", "window.panel.toolPresets",
// "window.panel.cloneSource" (the floating windows' flags). `menu` sets the state given as
// {"show": bool}, else toggles, and answers {"visible"}; nothing for other ids.
bool handles(std::string_view id);
std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id, const json::Value& params);
std::optional<bool> checked(const BrevantoApp& app, std::string_view id);

// An unmultiplied RGBA colour (0..1) as the toolkit's premultiplied 8-bit colour.
ui::Color32 c32(float r, float g, float b, float a);

}  // namespace brevanto::interface::preset_panels
