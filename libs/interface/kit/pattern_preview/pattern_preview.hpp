// View › Pattern Preview: the document drawn repeatedly around itself as a seamless tile.
// `copies` lists the tile copies a view shows: the cells (kx, ky) whose copy, the document
// shifted by (kx × width, ky × height) pixels, meets the visible document rectangle; never
// the document itself (0, 0), and at most 31 columns and 31 rows around the view's middle
// however far the view is zoomed out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace brevanto::interface::pattern_preview {

std::vector<std::array<std::int32_t, 2>> copies(double x0, double y0, double x1, double y1, std::uint32_t width,
                                                std::uint32_t height);

}  // namespace brevanto::interface::pattern_preview
