// The icon set and the small controls built on it. Every glyph of the interface outside the
// artwork is one of a fixed set of named line icons, shown from the white SVG icon set
// (icon_svg.hpp): rendered by librsvg into a texture at the size asked for and drawn
// tinted by the colour given (so the tint alone decides the colour an icon shows). A name
// outside the set shows the "square" icon.
#pragma once

#include <cstddef>
#include <string_view>

#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
class Ui;
struct Response;
}  // namespace brevanto::ui

namespace brevanto::interface::icons {

// Paints the named icon as a `size` × `size` square centred on `rect`'s centre (the
// rectangle only positions it, neither clips nor scales it), tinted with `tint`
// (premultiplied): the icon's texture of the painter's context at `size` points rounded to
// whole pixels, its top-left corner on the pixel grid. Nothing for a size that is not a
// positive finite number up to 4096, a painter without a context or an icon librsvg cannot
// draw.
void paint(ui::Painter& area, ui::Rect rect, std::string_view name, ui::Color32 tint, float size);

// The frame of a caller-drawn icon button (selected: the soft accent fill with its outline;
// hovered: the hover fill; else nothing); returns the colour to draw its icon in.
ui::Color32 button_chrome(ui::Ui& ui, ui::Rect rect, bool selected, bool hovered);

// A square icon button of `size` points showing the icon at `icon_size`, with the tooltip
// (English, translated here; may be empty) as hover text and accessible name (the icon name
// when empty). A size not in (0, 4096] takes no space and paints nothing.
ui::Response button_with_icon_size(ui::Ui& ui, std::string_view icon, bool selected,
                                   std::string_view tooltip, float size, float icon_size);
// The same button whose tooltip the caller shows (with `button_tooltip`), for a caller that
// must place the tooltip by what it decides after the button's response.
ui::Response button_with_icon_size_untipped(ui::Ui& ui, std::string_view icon, bool selected,
                                            std::string_view tooltip, float size, float icon_size);
// Shows the tooltip (English, translated here) of a button whose response is `r`, when the
// pointer rests on it long enough; true when it shows in this frame.
bool button_tooltip(ui::Ui& ui, const ui::Response& r, std::string_view tooltip);

// A square button of the collapsed panel rail; its icon is 0.52 of its size.
ui::Response rail_button(ui::Ui& ui, std::string_view icon, bool selected, std::string_view tooltip,
                         float size);

// A 12-point badge below and right of the pointer, in front of the panels, for this frame;
// `doubled` stacks it on a shadow copy.
void badge(ui::Context& ctx, std::string_view icon, bool doubled, ui::Vec2 pointer);

// The icon as the pointer's cursor for this frame: a picture of the `size`-point icon in
// white with a one-point dark halo (the picture one point larger on every side), whose hot
// spot (fractions of the size from the icon's top-left corner) lies on the pointer. The
// window system shows it in place of the system cursor (the toolkit's cursor picture), so
// it follows the pointer between frames; `pointer` is where it shows now.
void cursor(ui::Context& ctx, std::string_view icon, ui::Vec2 pointer, ui::Vec2 hot_spot, float size);

// The icon of a tool.
std::string_view tool_icon(Tool tool);

}  // namespace brevanto::interface::icons
