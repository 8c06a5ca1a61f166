// The transformed content drawn from the session's preview textures while the box or a
// control point of the warp mesh is dragged: a 25 × 25 grid through the box, or a triangle
// mesh over the warp's sample grid (warp_preview.hpp) with its cells in fold order, clipped
// to the canvas and textured with the layer's content as it was when the session began. The
// canvas meanwhile shows the document with the layer and the layers above it hidden, and
// those layers are drawn over the mesh from a texture of their own (layer_images.hpp), so a
// drag frame costs the mesh and no warp of the pixels; once the drag ends the canvas shows
// the engine's own transform again. Only a layer the textures stand for exactly takes this
// road: a top-level pixel layer without effects or vector mask (its travelling mask
// applied), or a type, shape or smart-object layer (as rendered), Normal, not clipped,
// without blend ranges or a mask that stays behind, every visible layer above it one the
// overlay draws, and no selection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/warp.hpp"
#include "interface/tools/transform/box.hpp"

namespace brevanto {
struct Document;
struct Layer;
}  // namespace brevanto

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct TransformSession;
namespace canvas {
struct ViewXform;
}
}  // namespace brevanto::interface

namespace brevanto::interface::transform_tool {

struct TransformPreview;

// Triangles in document pixels with texture coordinates, three indices each.
struct PreviewMesh {
  std::vector<std::array<float, 2>> pos, uv;
  std::vector<std::uint32_t> idx;
};

// The mesh of warp `w` over the session rectangle: the sample grid of the warp's one-patch
// grid mesh at view zoom `zoom`, uv scaled by `uv`, the triangles in fold order.
PreviewMesh warp_mesh(const Warp& w, const std::array<double, 4>& rect, double zoom, std::array<float, 2> uv);

// The mesh of the box `quad`: 25 × 25 vertices of the unit square carried by the box map,
// uv scaled by `uv`, two triangles a cell; empty for a degenerate box.
PreviewMesh box_mesh(const Quad& quad, std::array<float, 2> uv);
// The largest factor by which the box enlarges the session rectangle along its sides (1
// when it is not finite).
float box_stretch(const std::array<double, 4>& rect, const Quad& quad);

// The mesh cut to the canvas 0 … width × 0 … height: unchanged when every vertex lies on
// it; otherwise each triangle clipped against x ≥ 0, x ≤ width, y ≥ 0, y ≤ height in turn
// (new vertices interpolated in position and uv) and what remains drawn as a fan.
PreviewMesh clip_to_canvas(const PreviewMesh& m, double width, double height);

// The layer of a layer session when the textures stand for it exactly (see above); nothing
// otherwise.
const Layer* plain_warp_layer(const Document& doc, const TransformSession& t);

// Whether the canvas previews the drag in progress from the textures.
bool textured_drag(const BrevantoApp& app, const TransformSession& t, const TransformPreview& p);

// Draws the content of a textured drag (the textures made at its first frame).
void draw_content(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, const TransformSession& t,
                  TransformPreview& p);

}  // namespace brevanto::interface::transform_tool
