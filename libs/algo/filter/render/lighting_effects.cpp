// Lighting Effects: its halo, the name of its routine (render::lighting, not in this build), its
// descriptor and the settings its record gives.
#include "algo/filter/render/lighting_effects.hpp"

#include <utility>

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo lighting_effects_halo(const fk::LightingEffects&) {
  return margin(2);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::LightingEffects =
    describe<fk::LightingEffects, lighting_effects_halo>("render::lighting", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::LightingEffects LightingEffectsCmd::settings() const {
  const LightingEffectsCmd& p = *this;
  fk::LightingEffects l;
  if (auto lights = list_of<Light>(p.lights)) {
    l.lights = std::move(*lights);
  } else {
    Light one;
    one.kind = word(p.lightType, LightKind::Spot);
    one.x = num(p.lightX);
    one.y = num(p.lightY);
    one.z = clamped(p.lightZ, 0, 10);
    one.targetX = num(p.targetX);
    one.targetY = num(p.targetY);
    one.angle = num(p.angle);
    one.elevation = clamped(p.elevation, 0, 90);
    const Colour c = colour_of(p.color, kWhite);
    one.color = {c[0], c[1], c[2]};
    one.intensity = clamped(p.intensity, -100, 100);
    one.cone = clamped(p.cone, 1, 89);
    one.hotspot = clamped(p.hotspot, 0, 100);
    one.radius = clamped(p.radius, 0.01f, 10);
    l.lights = {one};
  }
  l.gloss = clamped(p.gloss, -100, 100);
  l.metallic = clamped(p.metallic, -100, 100);
  l.exposure = clamped(p.exposure, -100, 100);
  l.ambience = clamped(p.ambience, -100, 100);
  l.texture = word(p.texture, TextureChannel::None);
  l.height = clamped(p.height, 0, 100);
  l.whiteIsHigh = p.whiteIsHigh;
  return l;
}

}  // namespace filters::ext_records

}  // namespace brevanto
