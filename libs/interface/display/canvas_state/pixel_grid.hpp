// The pixel grid drawn over the CPU-painted document at high magnification: one line per
// pixel edge, each segment taking a gray and an opacity from the pixel beside it (light
// lines over dark pixels, dark over light), equal neighbours merged into longer segments.
// The segments come from the displayed document's composite over a 64-pixel-aligned
// rectangle and are kept in the canvas texture's cache record, so a still view or a small
// pan only draws the cached lines. (On the GPU road the shader draws the grid itself.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto::ui {
class Ui;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::canvas::pixel_grid {

// One segment: its ends in document pixels and its premultiplied RGBA colour, red first.
struct GridSeg {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::array<std::uint8_t, 4> color{};
  bool operator==(const GridSeg&) const = default;
};
inline constexpr std::size_t kMostSegments = 60'000;
// The grid shows when the view has more than this many points per document pixel.
inline constexpr float kLeastScale = 5.0f;

// The colour of the lines beside a pixel (float RGBA, 0..1): none for a transparent
// pixel or an opacity that rounds to 0.
std::optional<std::array<std::uint8_t, 4>> cell_color(const std::array<float, 4>& px);
// The segments of a rendered region `r` (pixels row by row, four floats each): vertical
// runs along each column's left edge, then horizontal runs along each row's top edge, at
// most kMostSegments. Empty when the buffer holds fewer than w x h pixels.
std::vector<GridSeg> segments(const std::array<float, 4>* pixels, std::size_t count, const Rect& r);
// Updates the cache record of (document, display) when the revision, the displayed key
// or the visible rectangle (outside the covered one) asks for it, then draws the segments
// 1 point wide. Nothing when the slot is closed, the canvas holds no record for it yet,
// or the visible part of the document is empty.
void paint(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot, std::optional<std::uint32_t> display,
           const Rect& visible);

}  // namespace brevanto::interface::canvas::pixel_grid
