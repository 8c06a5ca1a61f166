// The halo and label of a filter's settings: its kind's descriptor's (each kind's own file
// gives its halo, in the arithmetic of halo_rules.hpp).
#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/filter_params.hpp"

namespace brevanto {

Halo FilterParams::halo() const { return descriptor_of(kind()).halo(*this); }

Halo FilterParams::halo_for(const Rect& bounds) const {
  const FilterDescriptor& d = descriptor_of(kind());
  return d.halo_for != nullptr ? d.halo_for(*this, bounds) : d.halo(*this);
}

std::string_view FilterParams::label() const {
  const FilterDescriptor& d = descriptor_of(kind());
  return d.label != nullptr ? d.label(*this) : record::label_of(kind());
}

}  // namespace brevanto
