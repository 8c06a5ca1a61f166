// NTSC Colors: its halo, its tile routine (video::ntsc), its descriptor and the settings its
// record gives.
#include "algo/filter/video/ntsc_colors.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/video/video.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo ntsc_colors_halo(const fk::NtscColors&) {
  return margin(0);
}

std::vector<float> ntsc_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  return video::ntsc(in, tile, cx.mode, cx.alpha);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::NtscColors =
    describe<fk::NtscColors, ntsc_colors_halo>("video::ntsc", ntsc_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::NtscColors NtscColorsCmd::settings() const { return fk::NtscColors{}; }

}  // namespace filters::ext_records

}  // namespace brevanto
