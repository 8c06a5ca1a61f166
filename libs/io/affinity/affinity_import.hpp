// The .af* design, photo and publisher documents placed on one canvas. The .af*
// reader itself (its file model, the embedded preview, and the conversion of each object
// into a layer) is another component; it is reached through the Reader slot below, which
// that component fills at start-up. Without it, the .af* documents cannot be opened.
//
// Placement: the spreads side by side, 64 pixels apart, top edges aligned; one artboard
// group "Page N" per spread when there are several spreads or facing pages; a white
// "Background" when the first spread is opaque and there are no artboards. An unreadable
// document falls back to its embedded PNG preview, with a warning that leads the list.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/stand_in.hpp"
#include "io/records.hpp"

namespace brevanto {
struct Affine;
struct Rect;
}  // namespace brevanto

namespace brevanto::io::affinity {

// A rectangle in document pixels.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Spread {
  Box bounds;
  std::vector<Box> pages;  // may be empty
  std::size_t nodes = 0;   // top-level nodes, converted one by one through Model::layer
  bool transparent_background = false;
};

// The conversion state of one import: the new document, the warnings recorded once each,
// the canvas size and the pixel format of new layers (RGB, 8-bit, alpha).
struct Builder {
  Document document;
  std::vector<std::string> warnings;
  std::uint32_t width = 0, height = 0;
  PixelFormat format;
  // Bytes of placed pixels so far: every image and mask placed counts, so that small
  // rasters scaled over the canvas cannot add up without bound.
  std::uint64_t placed = 0;

  // Records the text unless the same text was recorded before.
  void warn(std::string_view text);
  // The integer pixel rectangle covering the box mapped by `t`: floor of the smallest and
  // ceiling of the largest coordinates, clamped to the canvas; NaN coordinates are ignored.
  Rect bbox(const Affine& t, const Box& box) const;
};

// A document as the .af* reader understands it.
class Model {
 public:
  virtual ~Model() = default;
  virtual const std::vector<Spread>& spreads() const = 0;
  virtual double resolution() const = 0;  // pixels per inch
  virtual const std::vector<std::string>& not_imported() const = 0;  // features left out or approximated
  // The ICC profile the document's RGB colours and pixels are in, as stored; none when the
  // document names none (its colours are sRGB).
  virtual std::optional<std::vector<std::uint8_t>> rgb_profile() const { return std::nullopt; }
  // Node `node` of spread `spread` as zero or one layer, placed through `placement` at
  // nesting level `level`; approximations go to Builder::warn.
  virtual std::optional<Layer> layer(Builder& builder, std::size_t spread, std::size_t node, const Affine& placement,
                                     int level) const = 0;
  // The integer pixel rectangle covering the transformed box.
  virtual Rect bbox(const Builder& builder, const Affine& placement, const Box& box) const = 0;
};

struct Preview {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0, height = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // The model, or the reader's error text; the two numbers are its size limits.
  virtual std::expected<std::unique_ptr<Model>, std::string> read(std::span<const std::uint8_t> bytes,
                                                                  std::uint64_t limit, std::uint64_t total) const = 0;
  // The embedded PNG preview, or the reader's error text.
  virtual std::expected<Preview, std::string> preview(std::span<const std::uint8_t> bytes) const = 0;
};

// The reader of this build (null while the .af* reader library is not built), or on a thread
// inside a ReaderScope the scope's. affinity_import.cpp names it in one place.
const Reader* reader();

// For tests standing in for the .af* reader library: the reader (which must outlive the
// scope) replaces this build's on the calling thread while the scope lives
// (base/stand_in.hpp).
struct ReaderTag;
using ReaderScope = StandIn<const Reader*, ReaderTag>::Scope;

// The placement itself, through the given reader.
std::expected<ImportResult, IoError> place_with(const Reader& reader, std::string_view name,
                                                std::span<const std::uint8_t> bytes);

}  // namespace brevanto::io::affinity
