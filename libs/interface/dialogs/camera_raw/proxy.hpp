// The raw development dialog's proxy: the source reduced so that its longer side is at most
// 900 pixels, by plain means of square cells (alpha averaged like colour, colour not weighted
// by alpha), and the per-cell weights of a selection or mask. Built once when the dialog
// opens, reading the source one row at a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto::interface::camera_raw_ui {

using Rgba = std::array<float, 4>;

inline constexpr std::uint64_t kProxySide = 900;
inline constexpr std::int64_t kMaxSourceSide = std::int64_t{1} << 20;
inline constexpr std::int64_t kMaxSourceArea = 512'000'000;

// The source's bounds: the canvas (0, 0, w, h) together with the content bounds (only the
// content bounds when the canvas is empty), refused with "Riveza Voz preview bounds are too
// large" when a side is outside 1..2^20 or the area exceeds 512,000,000 pixels.
std::expected<Rect, std::string> source_bounds(std::int32_t canvas_w, std::int32_t canvas_h, const Rect& content);

struct Proxy {
  std::uint64_t width = 0, height = 0;
  std::uint64_t scale = 1;  // source pixels per cell side
  std::vector<Rgba> pixels;  // row-major, straight alpha
};

// Reads one source row (a one-row rectangle) into the span, which has its width.
using RowReader = std::function<void(const Rect& row, std::span<Rgba> out)>;

// scale = max(1, ceil(max(w, h) / 900)); the proxy is ceil(w / scale) x ceil(h / scale).
// Each proxy row reads exactly `scale` source rows, min(h - 1, r * scale + k), so the last
// source row counts again where the last proxy row runs past it; the last column of cells
// may hold fewer pixels. `bounds` has passed source_bounds.
Proxy build_proxy(const Rect& bounds, const RowReader& read);

// The weight of each cell: the value at the source pixel (x0 + min(w - 1, cx * scale +
// scale / 2), y0 + min(h - 1, cy * scale + scale / 2)), row-major.
std::vector<float> coverage(const Rect& bounds, const Proxy& proxy, const std::function<float(std::int32_t, std::int32_t)>& value);

}  // namespace brevanto::interface::camera_raw_ui
