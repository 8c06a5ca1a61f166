// Trace Contour: its halo, the name of its routine (stylize2::trace_contour, not in this build),
// its descriptor and the settings its record gives.
#include "algo/filter/stylize/trace_contour.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo trace_contour_halo(const fk::TraceContour&) {
  return margin(2);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::TraceContour =
    describe<fk::TraceContour, trace_contour_halo>("stylize2::trace_contour", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::TraceContour TraceContourCmd::settings() const {
  const TraceContourCmd& p = *this;
  return fk::TraceContour{clamped(p.level, 0, 255), p.edge == "upper"};
}

}  // namespace filters::ext_records

}  // namespace brevanto
