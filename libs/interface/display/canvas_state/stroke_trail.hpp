// The stroke trail: where a painting or retouching drag that is not shown live has gone,
// as a reduced one-byte coverage grid of the document (at most 1024 cells on its longer
// side) drawn tinted over the document. Made by the first frame of such a drag, dropped by
// the first frame without a drag.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
}  // namespace brevanto::ui

namespace brevanto::paint::render {
struct StrokeRenderer;
}

namespace brevanto::interface::canvas::stroke_trail {

struct Trail {
  std::vector<std::uint8_t> grid;  // cols x rows, row-major; 0 none, 255 full
  std::uint32_t width = 0, height = 0;  // the document's size in pixels
  std::uint32_t cols = 0, rows = 0;
  float scale = 1.0f;                   // document pixels per cell, a whole number
  std::size_t fed = 0;                  // drag points consumed so far
  std::array<std::uint32_t, 4> dirty{};  // changed cells x0, y0, x1, y1 (half-open)
  bool is_dirty = false;
  std::optional<std::uint64_t> texture;  // the "stroke-trail" texture once drawn
  // A Spot Healing drag's stroke, rendered by the brush engine for its coverage; made by
  // its first frame, dropped with the trail.
  std::shared_ptr<paint::render::StrokeRenderer> healing;

  // An empty trail of a w x h document: scale ceil(max(w, h) / 1024), at least 1.
  static Trail create(std::uint32_t w, std::uint32_t h);
  // Stamps points[fed .. count) as discs of radius max(size, 1) / 2 document pixels: a
  // cell is covered when its centre lies within the disc. Non-finite points are skipped.
  void feed(const std::vector<std::array<double, 3>>& points, std::size_t count, float size);
  // Uploads the changed cells (all of them the first time) and draws the grid over the
  // document's screen box `rect` (x0, y0, x1, y1), mirrored when `flip`, tinted.
  void draw(ui::Context& ctx, ui::Painter& painter, std::array<float, 4> rect, bool flip, ui::Color32 tint);
};

}  // namespace brevanto::interface::canvas::stroke_trail
