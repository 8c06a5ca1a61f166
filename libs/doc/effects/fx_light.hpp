// The document's global light, shared by the effects whose use_global_light is set.
#pragma once

#include "base/record.hpp"

namespace brevanto::effects {

struct GlobalLight {
  // Degrees, counter-clockwise from the positive x axis; a new document starts with 120.
  float angle = 120.0f;
  // Degrees above the layer plane (0 grazes it, 90 straight above); a new document
  // starts with 30.
  float altitude = 30.0f;

  // Both numbers by value.
  bool operator==(const GlobalLight&) const = default;

  // {"angle", "altitude"}. Only the manifest text writer and the finite check use it
  // (paths global_light.angle and global_light.altitude under the document record).
  void serialize(Sink& s) const;
  // From a JSON value tree only: an object with both keys required, or [angle, altitude].
  static record::Result<GlobalLight> deserialize(const json::Value& v);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::effects
