// Mezzotint: the kind's settings (filter_kinds::Mezzotint) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in mezzotint.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Mezzotint {
  MezzotintType kind{};
  std::uint32_t seed = 0;
  bool operator==(const Mezzotint&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("kind", self.kind);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(MezzotintCmd, Mezzotint, "filter.pixelate.mezzotint", "Mezzotint…", kPixelate)
  std::string type;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "type", .words = "fineDots|mediumDots|grainyDots|coarseDots|shortLines|mediumLines|longLines|shortStrokes|mediumStrokes|longStrokes", .fallback = "fineDots"}, self.type)
        .opt("seed", self.seed);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
