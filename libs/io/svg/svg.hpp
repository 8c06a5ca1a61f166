// SVG drawings opened as documents: recognised by their text, parsed under fixed limits
// (inflated size of compressed files, element nesting, element count), sized to a canvas
// of at most 16,384 pixels a side, and turned into layers: groups into layer groups,
// paths into editable shape layers, and what cannot stay editable (filters, clip paths,
// masks, deep groups, pattern paints, embedded images, text) into pixel layers drawn by
// the rasterizer. Nothing outside the given bytes is ever read: document type subsets and
// entities are refused, and references to other files or addresses are never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"
#include "io/records.hpp"

namespace brevanto::io::svg {

inline constexpr std::size_t kMaxInflatedBytes = 134'217'728;  // 128 MiB
inline constexpr std::size_t kMaxNesting = 512;
inline constexpr std::uint32_t kMaxCanvasSide = 16'384;
inline constexpr std::size_t kMaxLayerElements = 2'000;
inline constexpr std::uint64_t kMaxRenderPixels = 24'000'000;
// All the pixels the layers of one import may cover together (the codecs' default pixel
// limit, four full-size canvases): up to 2,000 layers could otherwise each hold a whole
// canvas.
inline constexpr std::uint64_t kImportPixelBudget = std::uint64_t{1} << 30;

struct Canvas {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  double scale = 1.0;  // drawing units to pixels; below 1 only when the drawing shrank
};

// The canvas of a drawing of `width` x `height` units; appends the shrink warning.
Canvas canvas(double width, double height, std::vector<std::string>& warnings);

// The deepest element nesting of the text, by the single-pass scan run before parsing.
std::size_t nesting_depth(std::span<const std::uint8_t> bytes);

// Opens the drawing as an 8-bit RGB document. A group depth of 0 converts groups to
// layer groups to any depth (up to the hard limits); other values, capped at 100, make
// groups deeper than that pixel layers.
std::expected<ImportResult, IoError> import_svg_with_group_depth(std::string_view name,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 std::size_t group_depth);

// The whole drawing at `scale` (clamped to 1/64..64, times the canvas scale) as straight
// RGBA floats 0..1, row by row, over (0, 0, W, H).
struct Pixels {
  std::vector<float> rgba;
  Rect rect;
};
std::expected<Pixels, IoError> rasterize(std::span<const std::uint8_t> bytes, float scale);

// Premultiplied 8-bit RGBA rows over `rect` as a surface of `format` (colours
// un-premultiplied, transparent tiles not stored).
Surface surface(std::span<const std::uint8_t> premultiplied, const Rect& rect, const PixelFormat& format);

// The fuzz entry point: imports the bytes (group depth 2) and reports whether a document
// came back. Never crashes, whatever the bytes.
bool fuzz_import(std::span<const std::uint8_t> bytes);

// Whether the system has any font for text (looked up once per process).
bool has_fonts();

}  // namespace brevanto::io::svg
