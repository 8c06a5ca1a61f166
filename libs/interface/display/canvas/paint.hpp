// The small painting routines of a canvas view's display step: textured quads and document
// quads in screen space, the document rectangle mapped through the view transform, the CPU
// paint of a composited document texture over its transparency background, the GPU view
// paint, the document rectangle visible in a view, the cached checkerboard texture and the
// ring of rectangles left when one rectangle is cut out of another.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"
#include "interface/files/prefs_sync/checker.hpp"
#include "interface/display/canvas_state/view_xform.hpp"

struct ImDrawList;

namespace brevanto::gpu_canvas {
class GpuCanvas;
struct ViewParams;
}  // namespace brevanto::gpu_canvas

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

using Quad = std::array<std::array<float, 2>, 4>;  // top-left, top-right, bottom-right, bottom-left
using Uv = std::array<float, 4>;                    // left, top, right, bottom

// One textured mesh with white tint; nothing unless all coordinates and UVs are finite.
void textured_quad(ImDrawList& painter, std::uint64_t texture, const Quad& quad, const Quad& uv);
Quad doc_quad(const ViewXform& x, const Rect& r);
void paint_mapped_image(ImDrawList& painter, const ViewXform& x, std::uint64_t texture, const Uv& uv,
                        std::array<float, 2> doc_size);

struct Checker {
  std::optional<std::uint64_t> texture;
  float size = 8.0f;  // units per square
};
// The checker (or white) under the document's rectangle, then `texture` over it; `uv` is
// the document rectangle's place in the texture (all of it unless a preview says otherwise).
void paint_cpu_document(ImDrawList& painter, const ViewXform& x, const Rect& doc, bool rotated,
                        const Checker& checker, std::optional<std::uint64_t> texture,
                        const Uv& uv = {0.0f, 0.0f, 1.0f, 1.0f});

// A soft shadow 8 points below the canvas, under the opaque canvas painted next. Without a
// rotation that canvas covers every device pixel lying wholly inside its rectangle, so the
// shadow's layers are clipped to the four strips around those pixels: the same pixels,
// without shading the hidden middle six times (on a software renderer most of a frame's
// cost). The strips meet on whole device pixels only when the pixel ratio is a whole
// number (the scissor is then exact); otherwise the layers are drawn whole.
// `whole` draws the layers whole, without the strips.
void paint_cpu_shadow(ImDrawList& painter, const std::array<float, 4>& canvas, bool whole);
// The same shadow under a turned canvas, whose corners on the screen are `quad`: its layers
// follow the canvas's edges, so that no shadow shows in the corners of the upright box
// around it.
void paint_cpu_turned_shadow(ImDrawList& painter, const Quad& quad);

// GpuCanvas::paint for the view, then once per pattern copy without the shadow, each copy
// with a view-state identifier of its own.
void paint_gpu_view(ui::Ui& ui, const gpu_canvas::GpuCanvas& canvas, const ui::Rect& clip,
                    const gpu_canvas::ViewParams& params,
                    const std::vector<std::array<std::int32_t, 2>>& copies);

// The document pixels covering the view's screen rectangle, grown by 2 on every side.
Rect visible_doc_rect(const ViewXform& x);

// The 2 x 2 checkerboard texture in the current grid colours (cached; rebuilt when they
// change).
std::optional<std::uint64_t> checker(BrevantoApp& app, ui::Context& ctx);

// Up to four rectangles covering `outer` minus `inner`: top, bottom, left, right.
std::vector<Rect> ring(const Rect& outer, const Rect& inner);

}  // namespace brevanto::interface::canvas
