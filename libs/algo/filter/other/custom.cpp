// Custom: its halo, its tile routine (other2::custom), its descriptor and the settings its record
// gives.
#include "algo/filter/other/custom.hpp"

#include <algorithm>
#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/other/kernels/other2.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The kernel custom() applies reaches two pixels from its centre, so a margin of 3 covers it with
// one pixel to spare; a larger kernel would need this raised too.
Halo custom_halo(const fk::Custom&) {
  return margin(3);
}

std::vector<float> custom_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::Custom>();
  return other2::custom(in, tile, cx.alpha, k.kernel, k.scale, k.offset);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Custom =
    describe<fk::Custom, custom_halo>("other2::custom", custom_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Custom CustomCmd::settings() const {
  const CustomCmd& p = *this;
  fk::Custom c;
  // An array shorter than 25 is kept short, and other2::custom then has no taps for the absent
  // entries.
  if (const json::Array* kernel = p.kernel.if_array()) {
    for (const json::Value& e : *kernel) {
      if (c.kernel.size() == 25) break;
      const json::Number* n = e.if_number();
      // An entry that is not a number still takes its place as 0, because the index of each later
      // entry decides its row and column.
      c.kernel.push_back(n != nullptr ? static_cast<float>(std::clamp(n->as_f64(), -999.0, 999.0)) : 0.0f);
    }
  } else {
    // Without an array the kernel is the identity: entry 12 is the centre, as 12 % 5 - 2 and 12 /
    // 5 - 2 are both 0.
    c.kernel.assign(25, 0.0f);
    c.kernel[12] = 1.0f;
  }
  c.scale = clamped(p.scale, 1, 9999);
  c.offset = clamped(p.offset, -9999, 9999);
  return c;
}

}  // namespace filters::ext_records

}  // namespace brevanto
