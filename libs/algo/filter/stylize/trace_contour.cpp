// Trace Contour: its halo, its tile routine (stylize2::trace_contour),
// its descriptor and the settings its record gives.
#include "algo/filter/stylize/trace_contour.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/stylize/stylize_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Hands the trace_contour kernel its inputs: a command record becomes settings, and the descriptor
// ties the halo and tile routine to them. The kernel compares a pixel with its four direct
// neighbours, so a margin of 2 covers its reach.
Halo trace_contour_halo(const fk::TraceContour&) {
  return margin(2);
}

std::vector<float> trace_contour_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                      const KernelContext& cx) {
  const auto& k = *p.get<fk::TraceContour>();
  return stylize2::trace_contour(in, tile, cx, k.level, k.upper);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::TraceContour =
    describe<fk::TraceContour, trace_contour_halo>("stylize2::trace_contour", trace_contour_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::TraceContour TraceContourCmd::settings() const {
  const TraceContourCmd& p = *this;
  // Only the exact word "upper" picks the upper side; any other text, including an empty string,
  // gives lower.
  return fk::TraceContour{clamped(p.level, 0, 255), p.edge == "upper"};
}

}  // namespace filters::ext_records

}  // namespace brevanto
