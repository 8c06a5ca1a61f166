// The pixels of a fill layer rendered for one fill.
#pragma once

#include "doc/model/fill.hpp"
#include "raster/surface.hpp"

namespace brevanto {

// The compositors use `surface` only while `fill` equals the layer's current fill.
struct FillCache {
  Fill fill;
  Surface surface;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // The fills, then the surfaces.
  bool operator==(const FillCache&) const = default;
};

}  // namespace brevanto
