// The right-hand side of the main window: the dock (the docking surface when one is held,
// else the fixed six-group dock in a resizable side panel) beside the icon rail, and the
// map from a dock group's tab to the body that draws it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "interface/core/state/dock_layout.hpp"
#include "ui/geometry.hpp"
#include "interface/core/registry/panels.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Panels;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::panels {

// Draws the dock and the rail at the trailing edge of `free` (the left edge in a
// right-to-left interface) and saves the dock state; returns the width taken.
float right_dock(BrevantoApp& app, ui::Ui& ui, ui::Rect free);
// Draws the fixed dock in its side panel at the trailing edge of `free`; returns its width
// (0 when no group is shown, and nothing is drawn).
float dock_panels(BrevantoApp& app, ui::Ui& ui, ui::Rect free, const Panels& panels, ui::Color32 fill,
                  bool pro);
// The bodies of the dock's tabs.
enum class Body : std::uint8_t {
  ColorField,   // the Color tab in the Pro look
  ColorPicker,  // the Color tab in the Studio look
  Swatches,
  Gradients,
  Patterns,
  Properties,
  Adjustments,
  Character,
  Paragraph,
  Navigator,
  Histogram,
  Info,
  History,
  Actions,
  LayerComps,
  Layers,
  Channels,
  Paths,
};
// The body of a group's tab (its default index); an index beyond the group's list falls
// back: in color, 4 and up count as 1; in properties, all but 0 are Adjustments; in
// character, all but 1 are Character; elsewhere 2 and up are the third body.
Body body_for(dock::Group g, std::uint32_t tab, bool pro);
// The folder's panel descriptors (core/registry/panels.hpp): every dock panel but the Histogram
// (tone/), the panels not built yet among them.
std::span<const ui_panels::PanelDescriptor> panel_descriptors();
// The panel id of a dock body.
std::string_view panel_of(Body b);
// Draws the body of a group's tab (its default index in the group's default tab list): the
// draw function of its panel's descriptor, or the "not available" line of a panel not built.
void dock_body(BrevantoApp& app, ui::Ui& ui, ui::Rect area, dock::Group g, std::uint32_t tab);
// Asks the next frame that draws the fixed dock to make it `width` points wide (250 when
// not finite, else clamped to 250..520).
void request_dock_width(ui::Context& ctx, float width);
// The width the fixed dock is drawn at, as the toolkit remembers it (none before the
// first frame that drew it).
std::optional<float> dock_width(ui::Context& ctx);
// Takes (reads and removes) the pending dock width request.
std::optional<float> take_dock_width_request(ui::Context& ctx);

// Installs the right dock and the tools bar in the drawing pass and the dock's restore in
// the start-up.
void install(Seams& seams);

}  // namespace brevanto::interface::panels
