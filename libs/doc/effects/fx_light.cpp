/*
 * Writes and reads the global light through one list of two fields; the reader takes no options
 * and passes empty ones on.
 */
#include "doc/effects/fx_light.hpp"

#include "base/fields.hpp"

namespace brevanto::effects {

template <class Self, class V>
void GlobalLight::fields(Self& self, V& v) {
  v("angle", self.angle);
  v("altitude", self.altitude);
}

void GlobalLight::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<GlobalLight> GlobalLight::deserialize(const json::Value& v) {
  return record::read_fields<GlobalLight>(v, "GlobalLight", {});
}

}  // namespace brevanto::effects
