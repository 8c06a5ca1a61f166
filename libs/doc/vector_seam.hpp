// The vector records that documents and layers hold: saved paths, the work path, the
// clipping-path setting, vector masks and shape-layer contents. The vector component
// gives paths their subpaths and shapes their strokes and live-shape settings; the
// document model only holds and copies these records and reads a shape's cached pixels.
// Each is a plain value: copies are complete and share the tiles of any surface and the
// block of any retained bytes.
#pragma once

#include <optional>
#include <string>

#include "doc/fill.hpp"
#include "doc/shared_bytes.hpp"
#include "raster/surface.hpp"

namespace brevanto {

// One vector path.
struct Path {
  bool inverted = false;  // the path's inside and outside are exchanged

  bool operator==(const Path&) const = default;
};

// A saved path of the document with its name.
struct NamedPath {
  std::string name;
  Path path;

  bool operator==(const NamedPath&) const = default;
};

// The clipping-path setting of a document: which saved path clips the image when it is
// placed elsewhere, and the flatness its curves are output with.
struct ClippingPath {
  std::string name;
  float flatness = 0.0f;

  bool operator==(const ClippingPath&) const = default;
};

// A layer's vector mask.
struct VectorMask {
  Path path;
  bool enabled = true;
  float density = 1.0f;  // 0..1
  float feather = 0.0f;  // pixels

  // Flags and floats (IEEE comparison), then the path.
  bool operator==(const VectorMask&) const = default;
};

// The content of a shape layer.
struct ShapeLayer {
  Path path;
  std::optional<Fill> fill;       // absent: the shape is not filled
  std::optional<Surface> cache;   // the shape's last rendered pixels, document coordinates
  SharedBytes psd_raw;            // retained PSD shape data; null when absent

  // Every field: `cache` by surface equality, `psd_raw` as the same block or equal bytes.
  bool operator==(const ShapeLayer& o) const {
    return path == o.path && fill == o.fill && cache == o.cache &&
           shared_bytes_equal(psd_raw, o.psd_raw);
  }
};

}  // namespace brevanto
