// The crop preview beyond the canvas: while the Crop tool edits a crop box that reaches
// past the canvas, the layer content lying outside the canvas is drawn from textures
// (rendered once per document state and display conversion, from a copy reduced so that
// the content's longer side is at most 4096 pixels) and the transparency background fills
// the rest of the area between the canvas and the crop box. Painted below the document
// image; the record (BeyondCanvas) is kept per document and window and dropped, with its
// textures, on the first frame the preview is inactive. The crop module puts the painting
// into the canvas's beyond-canvas slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::crop_ui {

// The record of the content drawn beyond the canvas: the textures of the layer content
// outside the canvas, with the document and key they were built for.
struct BeyondCanvas {
  struct Tile {
    Rect source;   // a piece of the area outside the canvas, document pixels
    Rect covered;  // what the texture covers: the piece rounded out to whole proxy pixels
    std::uint64_t texture = 0;
  };
  std::vector<Tile> tiles;
  std::weak_ptr<const Document> doc;
  std::uint64_t key = 0;  // preview key xor conversion key
  Rect bounds;            // all layer content when built
};
// The records by (document id, window number), kept in the canvas state's tool records.
struct BeyondRecords {
  std::map<std::pair<std::uint64_t, std::uint64_t>, BeyondCanvas> views;
};
inline std::map<std::pair<std::uint64_t, std::uint64_t>, BeyondCanvas>& beyond_of(canvas::ToolInput& tools) {
  return tools.states.get<BeyondRecords>().views;
}

}  // namespace brevanto::interface::crop_ui

namespace brevanto::interface::canvas {

struct ViewXform;

// The rectangle of all layer content, what lies outside the canvas included.
Rect reveal_all_bounds(const Document& doc);
// The crop angle reduced to (-180, 180]; a non-finite angle counts as 0.
double reduced_crop_angle(double degrees);
// The crop box turned by the angle about its centre, bounded, floored and ceiled.
Rect crop_rect(const std::array<double, 4>& box, double degrees);

// Paints the preview for the view of `slot`; true when something was painted outside the
// canvas (the canvas then gets no shadow).
bool crop_beyond_canvas(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);
// Drops the records of the documents `closed` answers for, handing each of their textures
// to `drop` (the canvas frees them now or with the next toolkit context).
void drop_closed_beyond(BrevantoApp& app, const std::function<bool(std::uint64_t doc)>& closed,
                        const std::function<void(std::uint64_t texture)>& drop);

}  // namespace brevanto::interface::canvas
