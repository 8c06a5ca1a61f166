// The parsed drawing: our own small tree of what the import turns into layers (groups,
// paths, embedded images, text) with styles, transforms and paints resolved, plus the
// document text handed to the rasterizer (every element the import may draw on its own
// carries an id there, and references outside the file are removed).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {
enum class BlendMode : std::uint8_t;
}

namespace brevanto::io::svg {

// The blend mode of a CSS mix-blend-mode keyword, matched exactly ("multiply",
// "color-dodge", ...: the sixteen of CSS compositing), or nothing for any other text.
std::optional<BlendMode> css_blend_mode(std::string_view name);

struct SvgStop {
  double offset = 0.0;
  std::uint8_t r = 0, g = 0, b = 0;
  double opacity = 1.0;
};

enum class SvgSpread : std::uint8_t { Pad, Reflect, Repeat };

struct SvgPaint {
  enum class Kind : std::uint8_t { Color, Linear, Radial, Pattern };
  Kind kind = Kind::Color;
  std::uint8_t r = 0, g = 0, b = 0;
  double x1 = 0.0, y1 = 0.0, x2 = 1.0, y2 = 0.0;  // linear: in the gradient's own space
  // Radial: the end circle, the focal point and the focal radius, in the gradient's own
  // space, and how the colours go on past the circle.
  double cx = 0.5, cy = 0.5, radius = 0.5, fx = 0.5, fy = 0.5, fr = 0.0;
  SvgSpread spread = SvgSpread::Pad;
  Affine transform;                                // the gradient's own transform
  std::vector<SvgStop> stops;
  // A radial gradient that a shape layer's gradient cannot hold (a focal point or radius,
  // a spread other than pad, or a circle that the transforms turn into an ellipse): the
  // shape is drawn by the rasterizer instead.
  bool raster = false;

  // Whether only the rasterizer draws this paint.
  bool rasterized() const { return kind == Kind::Pattern || raster; }
};

struct SvgFill {
  SvgPaint paint;
  double opacity = 1.0;
  bool even_odd = false;
};

enum class SvgCap : std::uint8_t { Butt, Round, Square };
enum class SvgJoin : std::uint8_t { Miter, MiterClip, Round, Bevel };

struct SvgStroke {
  SvgPaint paint;
  double width = 1.0;
  double opacity = 1.0;
  double miter_limit = 4.0;
  std::vector<double> dashes;  // empty: solid
  double dash_offset = 0.0;
  SvgCap cap = SvgCap::Butt;
  SvgJoin join = SvgJoin::Miter;
};

// One path segment: Move and Line use p; Quad uses c1 and p; Cubic c1, c2 and p.
struct SvgSeg {
  enum class Kind : std::uint8_t { Move, Line, Quad, Cubic, Close };
  Kind kind = Kind::Move;
  Point c1, c2, p;
};

struct SvgNode {
  enum class Kind : std::uint8_t { Group, Path, Image, Text };
  Kind kind = Kind::Group;
  std::string id;         // the element's id; may be empty
  std::string render_id;  // the id the rasterizer finds this node by
  Affine transform;       // absolute: element units to drawing units

  // Groups.
  double opacity = 1.0;
  std::string blend = "normal";  // a keyword css_blend_mode knows
  bool clip_path = false;
  bool mask = false;
  std::uint32_t filters = 0;
  std::vector<SvgNode> children;
  // A use of content that holds something only the rasterizer can draw: the rasterizer
  // finds that content only where it is defined, so the whole use is drawn as one.
  bool raster_whole = false;

  // Paths.
  bool visible = true;
  bool markers = false;  // it has start, mid or end markers, which only the rasterizer draws
  std::optional<SvgFill> fill;
  std::optional<SvgStroke> stroke;
  std::vector<SvgSeg> data;

  // Images: the box the picture is fitted into, in drawing units, when the element gives
  // its size (the rasterizer does not measure pictures).
  std::optional<std::array<double, 4>> image_box;  // left, top, right, bottom

  // Text: the text of each chunk.
  std::vector<std::string> chunks;
};

struct SvgTree {
  double width = 100.0;  // the drawing's size in drawing units
  double height = 100.0;
  SvgNode root;           // a group; its transform maps the root's units to drawing units
  std::string render_text;  // what the rasterizer parses
  std::vector<std::string> warnings;  // what the reader left out of the drawing
};

// Parses UTF-8 SVG text (already inflated and pre-scanned) into the tree, or the message
// of why it cannot: not UTF-8, malformed XML (the XML reader's text), a document type
// declaration with its own subset or an entity, too many elements, no svg root, an
// invalid size.
std::expected<SvgTree, std::string> parse_tree(std::span<const std::uint8_t> text);

}  // namespace brevanto::io::svg
