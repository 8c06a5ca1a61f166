// The vectorscope drawn under the tone histogram (or in the floating scope window), the
// scope context menu, and the floating scope window itself.
#pragma once

#include <functional>
#include <optional>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
struct Response;
}  // namespace brevanto::ui

namespace brevanto::interface {
struct Tokens;
struct CameraRawScopeState;
}  // namespace brevanto::interface

namespace brevanto::interface::camera_raw_ui {

struct CameraRawDialog;

// The hover sample's hue and saturation (through the sRGB conversion), when the pointer is
// over a readable pixel.
std::optional<std::array<float, 2>> hover_hue(const CameraRawDialog& d);

// Draws the vectorscope across `box`: the grid, the density squares of the previewed
// pixels, the six colour targets, the skin-tone line and the hover marker.
void vectorscope(ui::Ui& ui, CameraRawDialog& d, CameraRawScopeState& scope, ui::Rect box, const Tokens& t);

// Opens the scope context menu on a secondary click of `response` and draws it while open.
void context_menu(ui::Ui& ui, const ui::Response& response, bool has_selection, CameraRawScopeState& scope);

// The floating scope window, drawing the scopes through `body` (given the content width and
// height); docks back (switches `floating` off) when released over `side`.
void floating(ui::Ui& ui, CameraRawDialog& d, CameraRawScopeState& scope, ui::Rect content, ui::Rect side,
              const std::function<void(ui::Ui&, float, float)>& body);

}  // namespace brevanto::interface::camera_raw_ui
