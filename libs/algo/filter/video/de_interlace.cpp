// De-Interlace: its halo, its tile routine (video::deinterlace), its descriptor and the settings
// its record gives.
#include "algo/filter/video/de_interlace.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/video/video.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Turns a command record into two switches and passes them to the deinterlace kernel. That kernel
// reads at most one row above and one below, which the margin of 2 covers.
Halo de_interlace_halo(const fk::DeInterlace&) {
  return margin(2);
}

std::vector<float> deinterlace_tile(const FilterParams& p, const image::Image& in,
                                    const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::DeInterlace>();
  return video::deinterlace(in, tile, cx, k.eliminateEven, k.interpolate);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::DeInterlace =
    describe<fk::DeInterlace, de_interlace_halo>("video::deinterlace", deinterlace_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::DeInterlace DeInterlaceCmd::settings() const {
  const DeInterlaceCmd& p = *this;
  // The tests lean opposite ways so that empty strings give the declared fallbacks: odd fields
  // eliminated (false) and interpolation (true).
  return fk::DeInterlace{p.eliminate == "evenFields", p.createBy != "duplication"};
}

}  // namespace filters::ext_records

}  // namespace brevanto
