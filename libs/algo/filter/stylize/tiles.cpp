// Tiles: its halo, its tile routine (stylize2::tiles), its descriptor
// and the settings its record gives.
#include "algo/filter/stylize/tiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/stylize/stylize2_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo tiles_halo(const fk::Tiles&) {
  return kWhole;
}

std::vector<float> tiles_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  return stylize2::tiles(in, tile, cx, *p.get<fk::Tiles>());
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Tiles =
    describe<fk::Tiles, tiles_halo>("stylize2::tiles", tiles_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Tiles TilesCmd::settings() const {
  const TilesCmd& p = *this;
  // The count by the integer rule: rounded halves away from zero, then clamped.
  const auto count = static_cast<std::uint32_t>(std::clamp(std::round(p.count), 1.0, 99.0));
  return fk::Tiles{count, clamped(p.maxOffset, 1, 99), word(p.fill, TileFill::Background),
                   colour_of(p.foreground, kBlack), colour_of(p.background, kWhite), p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
