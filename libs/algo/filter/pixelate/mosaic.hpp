// Mosaic: the kind's settings (filter_kinds::Mosaic) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in mosaic.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Mosaic {
  float cellSize = 0.0f;
  bool operator==(const Mosaic&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("cellSize", self.cellSize);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct MosaicCmd {
  static constexpr std::string_view kId = "filter.pixelate.mosaic";
  static constexpr std::string_view kLabel = "Mosaic…";
  static constexpr const auto& kMenu = kPixelate;
  static constexpr Param kCellSize{.key = "cellSize", .min = 2, .max = 200, .length = true};
  float cellSize = 10.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kCellSize, self.cellSize);
  }
  fk::Mosaic settings() const { return fk::Mosaic{clamp(cellSize, kCellSize)}; }
};

}  // namespace filters::records

}  // namespace brevanto
