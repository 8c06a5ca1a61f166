#include "doc/effects/fx_light.hpp"

namespace brevanto::effects {

void GlobalLight::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "angle", angle);
  record::field(s, "altitude", altitude);
  s.end_object();
}

record::Result<GlobalLight> GlobalLight::deserialize(const json::Value& v) {
  GlobalLight g;
  record::StructReader r(v, "GlobalLight", 2);
  r.req("angle", g.angle).req("altitude", g.altitude);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return g;
}

}  // namespace brevanto::effects
