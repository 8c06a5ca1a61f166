// The mask thumbnails of a Layers panel row: beside the layer's own thumbnail, one link
// button and one thumbnail per mask (the pixel mask, then the vector mask), a red cross over
// a disabled mask, the brackets around the thumbnail being edited, and the commands that
// modified clicks on a thumbnail send. The row places them and finds the thumbnail under
// the pointer; the commands go to its pending list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "ui/geometry.hpp"
#include "ui/keys.hpp"

namespace brevanto {
struct Document;
struct Layer;
}  // namespace brevanto
namespace brevanto::ui {
class Context;
class Painter;
class Ui;
}  // namespace brevanto::ui
namespace brevanto::interface {
class BrevantoApp;
struct Tokens;
}  // namespace brevanto::interface

namespace brevanto::interface::mask_thumbs_ui {

enum class MaskKind : std::uint8_t { Layer = 0, Vector = 1, None = 2 };

using Placed = std::vector<std::pair<MaskKind, ui::Rect>>;
using Pending = std::vector<std::pair<std::string, json::Value>>;

struct Painted {
  Placed thumbs;  // one per mask, left to right
  Placed links;
  bool link_clicked = false;
};

// Paints the masks' link buttons and thumbnails from `x` on (advanced past them), centred
// on `mid`, `size` points square; a link button's click appends its command.
Painted paint(BrevantoApp& app, ui::Ui& ui, ui::Painter& p, const ui::Rect& clip, const Document& doc,
              const Layer& layer, float& x, Pending& pending, float mid, float size, const Tokens& tk);
// The brackets around the thumbnail being edited: 6-point strokes at the corners of the
// rectangle widened by 3.
void paint_brackets(ui::Painter& p, const ui::Rect& r, ui::Color32 colour);
// The kind of the first thumbnail whose rectangle, widened by 2 points, holds the point.
MaskKind hit(const Placed& thumbs, ui::Vec2 at);
// The command of an Alt, Alt+Shift or Shift click on a thumbnail; none while the command
// modifier is held, for a plain click, or for a mask the layer does not have.
std::optional<std::pair<std::string, json::Value>> click_command(const Layer& layer, MaskKind kind, ui::Modifiers m);
// "select.loadSelection"'s parameters for a command-click on a thumbnail.
json::Value load_params(const Layer& layer, MaskKind kind, ui::Modifiers m);

}  // namespace brevanto::interface::mask_thumbs_ui
