// Pointillize: its halo, the name of its routine (pixelate::pointillize), its
// descriptor and the settings its record gives.
#include "algo/filter/pixelate/pointillize.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/pixelate/cell_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Twice the cell size, rounded up, plus one pixel: a size of 5 gives 11. A size below 1 counts as
// 1, so the default of 0 still gives 3.
Halo pointillize_halo(const fk::Pointillize& k) {
  return margin(ceil_i(nn(2.0f * max_c(k.cellSize, 1.0f))) + 1);
}

std::vector<float> pointillize_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                    const KernelContext& cx) {
  const auto& k = *p.get<fk::Pointillize>();
  return pixelate::pointillize(in, tile, cx, k.seed, k.background, k.cellSize);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Pointillize =
    describe<fk::Pointillize, pointillize_halo>("pixelate::pointillize", pointillize_tile);

namespace filters::ext_records {

using namespace ext_rules;

// Clamps the cell size to the range the record's field declares, so a record filled in directly
// obeys it too. White is passed as the fallback for the background.
fk::Pointillize PointillizeCmd::settings() const {
  const PointillizeCmd& p = *this;
  return fk::Pointillize{clamped(p.cellSize, 3, 300), p.seed, colour_of(p.background, kWhite)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
