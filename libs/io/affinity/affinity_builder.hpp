// The .af* document builder: the reader's model (spreads whose layer trees are Nodes)
// turned into the document's own layers, groups, artboards, shapes and images with masks,
// approximating what the document model cannot hold and saying so through Builder::warn.
// Nothing here fails: unreadable or unsupported content is dropped or approximated.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "affinity/model.hpp"
#include "io/affinity/affinity_import.hpp"

namespace brevanto {
struct Affine;
struct Rect;
struct Color;
struct Fill;
class Surface;
struct Layer;
namespace vector {
struct Path;
}
}  // namespace brevanto

namespace brevanto::io::affinity {

namespace af = ::brevanto::affinity;

// True for a name whose last extension is af, afpub, afphoto or afdesign (any letter case).
bool has_extension(std::string_view path);

// A .af* colour record as an RGB colour, components clamped to 0..1.
Color color(const af::Colour& colour);

// The document path of a model path mapped by `t`.
vector::Path path(const af::Path& p, const Affine& t, bool even_odd);

// The document fill of a model paint laid over `bounds`.
std::optional<Fill> fill(Builder& b, const af::Paint& paint, const Rect& bounds, const Affine& t);

// The node and its children as at most one layer; `top` for the nodes listed directly in a spread.
std::optional<Layer> layer(Builder& b, const af::Node& node, const Affine& t, bool top);

struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// The RGBA pixels of a raster: its own, or its embedded image file decoded.
std::optional<Pixels> pixels(Builder& b, const af::Raster& raster);

// The source pixels (4 bytes per pixel for images, 1 for masks) resampled through
// `placement` onto a canvas-aligned surface; none when too large or not invertible.
std::optional<Surface> resample(Builder& b, std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> bytes, const Affine& placement, int bytes_per_pixel);

// The reader of this build: the .af* reader library's model and preview.
const Reader& built_reader();

}  // namespace brevanto::io::affinity
