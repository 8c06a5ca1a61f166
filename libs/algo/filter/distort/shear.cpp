// Shear: its halo, the name of its routine (distort2::shear, not in this build), its descriptor
// and the settings its record gives.
#include "algo/filter/distort/shear.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo shear_halo(const fk::Shear&) {
  return kWhole;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Shear =
    describe<fk::Shear, shear_halo>("distort2::shear", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::Shear ShearCmd::settings() const {
  const ShearCmd& p = *this;
  fk::Shear s;
  if (const json::Array* points = p.points.if_array()) {
    for (const json::Value& e : *points) {
      const json::Array* pair = e.if_array();
      if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number()) continue;
      s.points.push_back({static_cast<float>((*pair)[0].if_number()->as_f64()),
                          static_cast<float>((*pair)[1].if_number()->as_f64())});
    }
  }
  if (s.points.empty()) {
    const float a = clamped(p.amount, -100, 100) / 100.0f;
    s.points = {{0.0f, 0.0f}, {0.5f, a}, {1.0f, 0.0f}};
  }
  s.undefined = undefined_of(p.undefinedAreas, "wrap");
  return s;
}

}  // namespace filters::ext_records

}  // namespace brevanto
