// Extrude: its halo, its tile routine (stylize2::extrude), its
// descriptor and the settings its record gives.
#include "algo/filter/stylize/extrude.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/stylize/extrude_kernel.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo extrude_halo(const fk::Extrude& k) {
  // Three block sizes plus a quarter of the depth: size 30 and depth 30 give 90 + 7.5 + 1 = 98.5,
  // rounded up to 99, then 100. Both inputs are limited first, which caps the margin at 831.
  return margin(ceil_i(nn(3.0f * clamp_f(k.size, 2.0f, 255.0f) +
                          0.25f * clamp_f(k.depth, 2.0f, 255.0f) + 1.0f)) + 1);
}

std::vector<float> extrude_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  return stylize2::extrude(in, tile, cx, *p.get<fk::Extrude>());
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Extrude =
    describe<fk::Extrude, extrude_halo>("stylize2::extrude", extrude_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Extrude ExtrudeCmd::settings() const {
  const ExtrudeCmd& p = *this;
  // Only the exact word "pyramids" selects pyramids; an empty or unknown type falls back to
  // blocks. Values are positional and must follow the member order of fk::Extrude.
  return fk::Extrude{p.type == "pyramids" ? ExtrudeType::Pyramids : ExtrudeType::Blocks,
                     clamped(p.size, 2, 255),
                     clamped(p.depth, 1, 255),
                     p.depthMode == "levelBased",
                     p.solidFrontFaces.value_or(false),
                     p.maskIncompleteBlocks.value_or(false),
                     p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
