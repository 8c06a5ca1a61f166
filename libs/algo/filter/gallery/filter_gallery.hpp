// Filter Gallery: the kind's settings (filter_kinds::FilterGallery) and the parameter records of
// the commands that run it (none yet). Its halo, tile routine and descriptor are in
// filter_gallery.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct FilterGallery {
  std::vector<GalleryEffect> effects{};
  bool operator==(const FilterGallery&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("effects", self.effects);
  }
};

}  // namespace filter_kinds

}  // namespace brevanto
