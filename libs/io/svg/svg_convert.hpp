// The parsed drawing with its rasterizer, and the conversion of its nodes into layers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "color/color.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/layer.hpp"
#include "geom/geom.hpp"
#include "io/svg/svg_render.hpp"
#include "io/svg/svg_tree.hpp"

namespace brevanto::io::svg {

struct Parsed {
  SvgTree tree;
  RenderDrawing drawing;
  bool no_fonts = false;
};

// Inflates, pre-scans and parses the bytes; the message of the first failure otherwise.
std::expected<Parsed, std::string> parse(std::span<const std::uint8_t> bytes);

// The conversion context of one import.
struct Conv {
  const RenderDrawing* drawing = nullptr;
  bool limit_depth = false;
  std::size_t max_depth = 1;
  std::vector<std::string> warnings;
  std::vector<std::string> noted;
  Rect clip;
  Affine scale;
  std::uint32_t shape_count = 0, group_count = 0, image_count = 0, text_count = 0;
  PixelFormat format;
  // Pixels the layers made so far cover; past the import's budget the conversion stops
  // and `over_budget` is set.
  std::uint64_t pixels_used = 0;
  std::uint64_t pixel_budget = 0;
  bool over_budget = false;
  // Only measures what the layers would cover: nothing is drawn and no layer is made.
  bool measure_only = false;

  LayerList convert_children(const std::vector<SvgNode>& nodes, std::size_t depth, std::size_t level,
                                      const Affine& parent);
  std::optional<Layer> shape_layer(const SvgNode& node, const Affine& parent);
  std::optional<Layer> raster_layer(const SvgNode& node, std::string name, const Affine& parent);
  // `box` is the shape's box in document pixels, which a radial gradient is placed in.
  Fill paint(const SvgPaint& paint, const Affine& t, double opacity, const std::optional<vector::Box>& box = std::nullopt);
  void note(std::string_view key, std::string_view message);

 private:
  bool spend(std::uint64_t pixels);
  // Notes why the node's paints are drawn by the rasterizer; whether any is.
  bool note_rasterized_paint(const SvgNode& node);
  // The warnings of what a use drawn whole holds.
  void note_drawn_inside(const SvgNode& node);
};

}  // namespace brevanto::io::svg
