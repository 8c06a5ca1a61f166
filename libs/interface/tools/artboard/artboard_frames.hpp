// The artboards on the canvas: the pasteboard (the canvas area outside every board, painted
// in the document area's backdrop colour) and each board's outline and name. The frame
// geometry and styles are worked out apart from the drawing, so that tests need no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "ui/geometry.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::artboard_ui {

// One board as the canvas draws it: its screen box, its name written with the bottom-left
// corner 4 points above the box's top-left corner, and whether it is the current board
// (the one holding the active layer, or the active layer itself).
struct Frame {
  ui::Rect box;
  std::string name;
  ui::Vec2 name_at;  // the name's bottom-left corner
  bool current = false;
};
// The frames of the document's boards, bottom to top.
std::vector<Frame> frames(const Document& doc, std::optional<LayerId> active, const canvas::ViewXform& x);
// The pasteboard pieces of the document as screen boxes (left, top, right, bottom), none for
// a document without boards.
std::vector<ui::Rect> pasteboard_rects(const canvas::ViewXform& x, const Document& doc);

// The dot pattern of the default pasteboard: one dot every kDotStep points, its tile anchored
// at `anchor` (the canvas area's top-left corner, so the dots stay put while the pieces
// change). A dot is four pixels about the tile's centre: (11, 11) opaque, (12, 11) and
// (11, 12) at alpha 110, (12, 12) at alpha 60. Answers the dot pixels (their top-left
// corners and alphas) that lie wholly inside `piece`.
inline constexpr float kDotStep = 22.0f;
struct DotPixel {
  ui::Vec2 at;
  std::uint8_t alpha = 255;
};
std::vector<DotPixel> dot_pixels(ui::Rect piece, ui::Vec2 anchor);

// The module that paints the pasteboard below the grid and guides, and the frames above them.
const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::artboard_ui
