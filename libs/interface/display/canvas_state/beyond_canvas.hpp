// The canvas's record of the content drawn beyond the canvas while a crop box reaches past
// it: the textures of the layer content outside the canvas, kept per document and window
// (CanvasState::beyond) and dropped, with its textures, on the first frame the preview is
// inactive. The Crop tool builds and paints it (tools/crop/crop_beyond.hpp) through the
// canvas's beyond-canvas slot (slots.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::canvas {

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

}  // namespace brevanto::interface::canvas
